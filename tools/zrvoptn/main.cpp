// zrvoptn: the pattern compiler on the host. Builds a pattern file from its
// TOML source, dumps any pattern file back as source, and checks one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_options.h"
#include "tools/zrvoptn/pattern_check.h"
#include "tools/zrvoptn/pattern_source.h"

namespace {

// Dispatches one of three commands on pattern files and turns the outcome into an exit status.
// main lets the host options answer first, then splits the arguments and calls Build, Dump or
// Check. These read their input whole through ReadWhole and leave compiling, dumping and checking
// to the zrvoptn library functions. Results go to standard output, faults to standard error.
// Exceptions that a command does not handle itself end in main with status 1.
constexpr const char* kUsage =
    "Usage: zrvoptn build SOURCE.toml -o DIR   compile SOURCE.toml to DIR/HVX$PTN.NNN\n"
    "       zrvoptn dump FILE                  print a pattern file as pattern source\n"
    "       zrvoptn check FILE                 verify every section header and CRC and\n"
    "                                          show what ReadPatternFile returns\n"
    "       zrvoptn --help                     show this text\n"
    "       zrvoptn --version                  show the suite's and the pattern set's versions\n"
    "\n"
    "NNN is the pattern version given in the source. Compiling the output of dump\n"
    "gives the dumped file again, byte for byte. The source format is described in\n"
    "tools/zrvoptn/README.md.\n"
    "\n"
    "Exit status: 0 done (check: the file is sound), 1 a bad source, an unreadable\n"
    "file or a damaged pattern file, 64 a wrong command line.\n";

// Returns the status for a wrong command line, so a caller can report and leave in one statement.
int Usage(const std::string& fault) {
    std::cerr << "zrvoptn: " << fault << "\n" << kUsage;
    return platform::kHostUsageStatus;
}

// False means the file could not be opened or a read failed badly; an empty file is a success with
// empty bytes. Binary mode keeps pattern files unchanged.
bool ReadWhole(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A view, not a copy: the string must stay alive and unmodified while the span is in use.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

int Build(const std::string& source, const std::filesystem::path& folder) {
    std::string text;
    if (!ReadWhole(source, text)) {
        std::cerr << "zrvoptn: cannot read " << source << "\n";
        return 1;
    }
    zrvoptn::CompiledPatternFile compiled;
    try {
        compiled = zrvoptn::CompilePattern(text, source);
    } catch (const zrvoptn::PatternSourceError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    // The error code is not looked at: if the folder cannot be made, opening the target fails and
    // is reported below.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // The file name comes from the version in the source, so the user chooses just the folder.
    const std::filesystem::path target = folder / zrvoptn::PatternFileName(compiled.version);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(compiled.bytes.data()),
              static_cast<std::streamsize>(compiled.bytes.size()));
    // Closing flushes the buffer, so the test after it also catches a disk that fills up at the
    // end. A failed open shows there too, as the stream stays in its failed state.
    out.close();
    if (!out) {
        std::cerr << "zrvoptn: cannot write " << target.string() << "\n";
        return 1;
    }
    std::cout << "zrvoptn: wrote " << target.string() << ": " << compiled.sections << " sections, "
              << compiled.records << " records, " << compiled.bytes.size() << " bytes\n";
    return 0;
}

int Dump(const std::string& file) {
    std::string bytes;
    if (!ReadWhole(file, bytes)) {
        std::cerr << "zrvoptn: cannot read " << file << "\n";
        return 1;
    }
    // The version in the file's extension goes along with the bytes, so renaming a pattern file
    // can change what is passed to the dump.
    std::cout << zrvoptn::DumpPatternFile(Bytes(bytes), zrvoptn::ExtensionVersion(file));
    return 0;
}

int Check(const std::string& file) {
    std::string bytes;
    if (!ReadWhole(file, bytes)) {
        std::cerr << "zrvoptn: cannot read " << file << "\n";
        return 1;
    }
    // CheckPatternFile gets the bare name, without folders, as it reads the version from the
    // extension.
    std::string name = std::filesystem::path(file).filename().string();
    zrvoptn::PatternCheck check = zrvoptn::CheckPatternFile(Bytes(bytes), name);
    std::cout << check.report;
    return check.damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A value means the call has dealt with the command line, and it is the exit status. Otherwise
    // the commands below are tried, with -h and help as further ways to the usage text.
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvoptn", kUsage))
        return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    if (args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return 0;
    }
    // Catches what the library calls throw, as well as filesystem errors, so that they end as a
    // message and status 1.
    try {
        if (args[0] == "build") {
            std::string source, folder;
            for (size_t i = 1; i < args.size(); ++i) {
                // -o takes the next argument as the folder, so "build a.toml -o out" and "build -o
                // out a.toml" mean the same, and a repeated -o replaces the folder. A final -o
                // without a value or a second source falls through to the usage fault.
                if (args[i] == "-o" && i + 1 < args.size())
                    folder = args[++i];
                else if (source.empty() && args[i] != "-o")
                    source = args[i];
                else
                    return Usage("build: unexpected argument '" + args[i] + "'");
            }
            if (source.empty() || folder.empty())
                return Usage("build needs SOURCE.toml and -o DIR");
            return Build(source, folder);
        }
        if (args[0] == "dump" || args[0] == "check") {
            if (args.size() != 2)
                return Usage(args[0] + " needs exactly one FILE");
            return args[0] == "dump" ? Dump(args[1]) : Check(args[1]);
        }
    } catch (const std::exception& error) {
        std::cerr << "zrvoptn: " << error.what() << "\n";
        return 1;
    }
    return Usage("unknown command '" + args[0] + "'");
}
