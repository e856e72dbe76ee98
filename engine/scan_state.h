// The state of one ScanFile call, shared by the tracer, the packed-file scans
// and the built-in detections.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/virus_name.h"
#include "platform/dos.h"

namespace engine {

inline constexpr size_t kScanBufferSize = 1024;

struct ScanState {
    platform::dos::Handle file = 0;
    std::string_view path;
    uint32_t position = 0;          // file offset of the current byte (carried along in an image)
    uint16_t headerParagraphs = 0;  // EXE-type only
    int16_t validCount = 0;         // bytes held from the current byte on
    // The bytes the current byte points into: the scan buffer, or the image of a packed file.
    std::span<uint8_t> held;
    // Index of the current byte in `held`. Hops in an image may carry it before the
    // image's start, where it wraps around: read as signed it is then negative.
    size_t current = 0;
    std::array<uint8_t, kScanBufferSize> buffer{};
    bool inImage = false;
    uint32_t imageEntryOffset = 0;
    uint16_t virusNumber = 0;
    VirusName* name = nullptr;
    uint8_t packerKind = kPlain;
    uint8_t exeType = 0;
};

// Traces from the current byte and matches the file signature table, then the
// built-in detections. 1: found (virusNumber and name set), 0: not.
int TraceAndMatch(ScanState& state);

}  // namespace engine
