// ZRVOCFG's command-line mode: switches of the running sensor set or cleared by
// options such as /1- or /EL+, without touching ZRVOVT.CFG.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zrvocfg {

// Entry j belongs to bit j of the settings word; a bit without an option holds a
// single space, which no argument from the DOS command line can match.
extern const std::array<const char*, 16> kOptionTable;

// The arguments of a DOS command tail, split at blanks and tabs.
std::vector<std::string> SplitArguments(std::string_view commandTail);

// Applies the arguments to word in order; false at the first argument that no
// option matches (the word then holds the changes made so far).
bool ApplyOptions(const std::vector<std::string>& arguments, uint16_t& word);

// Clears the screen and prints the usage text.
void ShowUsage();

// The whole mode; the caller ends with exit code 0.
void RunCommandLine(const std::vector<std::string>& arguments);

}  // namespace zrvocfg
