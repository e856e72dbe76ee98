// What the batch scanner learns about one input: its kind, the files checked, each
// find, and why it could not be scanned (wholly or in part).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrvobatch {

struct Find {
    enum class Type : uint8_t { File, Boot };
    Type type = Type::File;
    std::string member;    // the image or folder inside an archive; empty otherwise
    std::string dosPath;   // file: the DOS path; boot: "C:" for the disk of that drive
    std::string hostPath;  // file on a folder drive: the host path behind the DOS name
    std::string sector;    // boot: "partition record" or "boot sector"
    std::string virus;
    std::string packer;  // file: "PKLITE", "LZEXE", "Z1", "Z2" or empty
};

struct InputResult {
    std::string input;  // as given on the command line
    std::string kind;   // "floppy image", "hard-disk image", "folder", "zip archive", ...
    uint32_t filesChecked = 0;
    int scanStatus = -1;  // ZRVOSCAN's exit status, the highest of the input's runs; -1: none ran
    std::vector<Find> finds;
    std::vector<std::string> unreadable;  // DOS paths of files that could not be opened
    std::vector<std::string> notes;       // parts left out that are not faults (a Linux partition)
    std::vector<std::string> problems;    // why the input, or part of it, was not scanned

    bool Failed() const { return !problems.empty() || !unreadable.empty(); }
    const char* Status() const { return Failed() ? "error" : finds.empty() ? "clean" : "infected"; }
};

// The record as bytes and back, for the pipe from a worker process.
std::string Serialize(const InputResult& result);
bool Deserialize(std::string_view bytes, InputResult& result);

}  // namespace zrvobatch
