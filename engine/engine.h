// The scanning engine's entry points, as the front ends call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/virus_name.h"

namespace engine {

// mode 1: version only; mode 0: load the sections in `sections` (selection bits).
// Load mode replaces the '*' extension of pattern with the three digits chosen.
int16_t ReadPatternFile(int mode, std::string& pattern, uint8_t sections);
void FreePatternTables();

// Returns the virus number (0: nothing found); name receives the name, packerKind the kind.
uint16_t ScanFile(std::string_view path, VirusName& name, uint8_t& packerKind);
uint16_t ScanBootSector(std::span<const uint8_t, 512> sector, VirusName& name);
uint16_t ScanMemory(uint16_t segment, uint16_t offset, uint32_t length, VirusName& name);

}  // namespace engine
