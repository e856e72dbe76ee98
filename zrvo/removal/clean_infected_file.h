// The cleaner's driver: the infected file is copied to a working copy beside
// it, the copy is repaired, and only a repaired copy ever takes the infected
// file's place. On every failure the infected file stays as it was found.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zrvo/removal/removal_results.h"

namespace zrvo::removal {

// Called at most once per clean: code 3 (no repair record) or 4 (already damaged),
// the infected file's path and the virus name.
using Notifier = std::function<void(int code, std::string_view path, std::string_view virusName)>;

// Removes the virus: 0 when the infected file was replaced by its repaired copy,
// else a negative code of removal_results.h.
int16_t CleanInfectedFile(std::string_view path, std::string_view virusName, uint16_t virusNumber,
                          const Notifier& notifier);

// Copies source to destination with the source's date and time: 0, -5 when a
// file cannot be opened, created or read, -9 when a write falls short.
int16_t CopyForRepair(std::string_view source, std::string_view destination);

// The working copy's name: everything from the path's first '.' on becomes ".@"
// (C:\DIR.X\PROG.COM gives C:\DIR.@), a path without '.' gets ".@" appended;
// held to 127 characters.
std::string WorkingCopyName(std::string_view path);

}  // namespace zrvo::removal
