// ZRVOSCAN's command line. An argument is scanned for switch characters the way the
// scanner always has: the first '/' of the text not yet looked at, else the first
// '-'. So '-A/S' gives only S, and a target ends at its first switch character.
#include "zrvoscan/command_line.h"

#include "platform/console.h"

namespace zrvoscan {

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where the next option starts in text[from..], or npos.
size_t NextSwitch(const std::string& text, size_t from) {
    size_t at = text.find('/', from);
    if (at == std::string::npos)
        at = text.find('-', from);
    return at;
}

// Applies the option named at text[at..] (just after a switch character).
bool ApplyOption(const std::string& text, size_t at, CommandOptions& options) {
    const char letter = at < text.size() ? Upper(text[at]) : '\0';
    switch (letter) {
        case 'A':
            options.allFiles = true;
            return true;
        case 'D':
            options.deleteInfected = true;
            return true;
        case 'S':
            options.includeSubdirectories = true;
            return true;
        case 'R':
            options.reportMode = true;
            if (at + 1 < text.size())
                options.reportFileName = text.substr(at + 1);
            return true;
        case 'N': {
            const char second = at + 1 < text.size() ? Upper(text[at + 1]) : '\0';
            if (second == 'M') {
                options.skipMemory = true;
                return true;
            }
            if (second == 'B') {
                options.skipBoot = true;
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// Applies every option of the argument. A target's text ends at its first switch
// character; since the search never looks back, what follows reads as options.
bool ApplyOptions(std::string& text, bool isTarget, CommandOptions& options) {
    const size_t firstSwitch = NextSwitch(text, 0);
    for (size_t at = firstSwitch; at != std::string::npos; at = NextSwitch(text, at + 1)) {
        if (!ApplyOption(text, at + 1, options))
            return false;
    }
    if (isTarget && firstSwitch != std::string::npos)
        text.resize(firstSwitch);
    return true;
}

}  // namespace

bool ParseCommandLine(std::string_view tail, CommandLine& line) {
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t'))
            ++i;
        if (i == tail.size())
            break;
        const size_t start = i;
        while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t')
            ++i;
        std::string argument(tail.substr(start, i - start));
        const bool isTarget = argument[0] != '/' && argument[0] != '-';
        // The target table has 24 slots; a 25th target is refused rather than lost.
        if (isTarget && line.targets.size() == kMaxTargets)
            return false;
        if (!ApplyOptions(argument, isTarget, line.options))
            return false;
        if (isTarget)
            line.targets.push_back(std::move(argument));
    }
    return !line.targets.empty();
}

void ShowUsage() {
    static constexpr const char* kUsage[] = {
        "\nZRVOSCAN usage :",
        "\nZRVOSCAN [-option | /option] Drive:[path[filename]]",
        "\n\toption : -A(or /A)   = Scan all files.(same as *.* wildcard)",
        "\n\toption : -D(or /D)   = Delete files in which a virus is detected.",
        "\n\toption : -S(or /S)   = Include subdirectories.",
        "\n\toption : -Rfilename(or /Rfilename) = Write the scan results to a",
        "\n\t           file, with the file name as filename.",
        "\n\toption : -NM(or /NM) = Do not scan memory.",
        "\n\toption : -NB(or /NB) = Do not scan Boot sector/Partition area of disk.",
        "\n\n\tZRVOSCAN Default settings are :",
        "\n\t    - Scan only executable file (i.e. .EXE, .COM, .SYS).",
        "\n\t    - Display the virus name, but do not delete the file.",
        "\n\t    - Only scan user provided path, do not include subdirectories.",
        "\n\t    - Memory scan ON.",
        "\n\t    - Scan of the disk's Boot Sector/Partition Area ON.",
        "\n\t    If only the drive is specified (e.g. ZRVOSCAN A:) then all",
        "\n\t\t  directories will be scanned.",
    };
    for (const char* line : kUsage)
        platform::console::WriteStdout(line);
}

}  // namespace zrvoscan
