// The option grammar of ZRVOSCAN's command line and its usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrvoscan {

inline constexpr size_t kMaxTargets = 24;

struct CommandOptions {
    bool allFiles = false;
    bool deleteInfected = false;
    bool includeSubdirectories = false;
    bool reportMode = false;
    std::string reportFileName = "ZORIDUZ.RPT";
    bool skipMemory = false;
    bool skipBoot = false;
};

struct CommandLine {
    CommandOptions options;
    std::vector<std::string> targets;  // as typed, cut at their first switch character
};

// Splits the tail into blank-separated arguments and applies them. false: the usage
// text is due (unknown option, no target, more than kMaxTargets targets).
bool ParseCommandLine(std::string_view tail, CommandLine& line);

// The usage text on standard output.
void ShowUsage();

}  // namespace zrvoscan
