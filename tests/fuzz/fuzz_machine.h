// The virtual DOS machine the fuzz harnesses run on: scratch folders in memory
// (under /dev/shm where there is one), A: a distribution folder with the shipped
// pattern file compiled from its source, output captured, no waiting.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/machine.h"

namespace fuzz {

// A scratch folder of this process, made on first use: <scratch>/<name>.
std::filesystem::path Scratch(const std::string& name);

// Writes bytes to a host file, replacing it.
void WriteHostFile(const std::filesystem::path& file, std::span<const uint8_t> bytes);

// A machine config with A: the distribution folder and start A:\.
platform::MachineConfig BaseConfig();

// Runs body as a program on machine; a MachineError from inside counts as a
// refused input (false).
bool RunOn(platform::Machine& machine, const std::function<void()>& body);

// Loads the shipped pattern set (A:\HVX$PTN.*) unless the file table is loaded.
void EnsureShippedSet();

}  // namespace fuzz
