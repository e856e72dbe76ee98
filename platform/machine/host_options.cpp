// --help, --version and the usage status, shared by every host program.
#include "platform/host_options.h"

#include <cstdio>

#ifndef ZORVO_SUITE_VERSION
// Both fallbacks must stay quoted strings: HostVersionText joins them to the literals beside them
// at compile time, and a bare number there would not compile.
#define ZORVO_SUITE_VERSION "unknown"
#endif
#ifndef ZORVO_PATTERN_VERSION
#define ZORVO_PATTERN_VERSION "unknown"
#endif

namespace platform {

std::string HostVersionText(std::string_view program) {
    return std::string(program) + " (Zorvo " ZORVO_SUITE_VERSION
                                  "), pattern set " ZORVO_PATTERN_VERSION "\n";
}

// An empty result tells the caller to go on with the program; a number is the status to exit with.
// The first match wins, and "--" ends the search, so "-- --help" leaves --help to the program.
std::optional<int> AnswerHostOptions(int argc, const char* const* argv, std::string_view program,
                                     std::string_view help) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help") {
            std::fwrite(help.data(), 1, help.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
        if (argument == "--version") {
            const std::string text = HostVersionText(program);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
    }
    return std::nullopt;
}

int HostUsageError(std::string_view program, std::string_view fault) {
    // A string_view need not end in a zero byte, so each is printed with its length, which "%.*s"
    // takes as an int.
    std::fprintf(stderr, "%.*s: %.*s\nTry '%.*s --help'.\n", static_cast<int>(program.size()),
                 program.data(), static_cast<int>(fault.size()), fault.data(),
                 static_cast<int>(program.size()), program.data());
    return kHostUsageStatus;
}

}  // namespace platform
