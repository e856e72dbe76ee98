// What every host program of the suite answers before its machine starts: --help
// and --version, which no DOS command line of the suite uses, and the one exit
// status the host tools give for a wrong command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The exit status of every host tool (zrvobatch, zrvoptn, zrvospec, zrvoimg, ...)
// for a command line it cannot use.
inline constexpr int kHostUsageStatus = 64;

// "NAME (Zorvo 2.5), pattern set 101\n": the suite's version and the shipped
// pattern set's.
std::string HostVersionText(std::string_view program);

// When an argument is exactly --help or --version (before a "--"): prints help or
// the version text on standard output and returns 0; otherwise nullopt, and the
// program goes on. help is the whole text, ending with a line break.
std::optional<int> AnswerHostOptions(int argc, const char* const* argv, std::string_view program,
                                     std::string_view help);

// "NAME: fault" and "Try 'NAME --help'." on standard error; returns kHostUsageStatus.
int HostUsageError(std::string_view program, std::string_view fault);

}  // namespace platform
