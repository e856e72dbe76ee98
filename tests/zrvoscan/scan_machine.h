// A test machine for whole runs of ZRVOSCAN: folder drives in a temporary
// directory, a fixed clock, a pattern file compiled from source, captured
// standard output and console, and key scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace zrvoscan_test {

struct RunResult {
    int status = -1;
    std::string out;      // standard output, byte for byte
    std::string console;  // direct console output
};

// A COM file infected by "Test.Alpha" (number 1001).
std::vector<uint8_t> AlphaInfectedCom();
// A clean COM file.
std::vector<uint8_t> CleanCom();
// The bytes of "Test.Resident" as they stand in memory.
std::vector<uint8_t> ResidentSignature();

// The memory-block chain the memory tests lay out from the first block the
// machine names: a system block, a program of 0x800 paragraphs, a block too
// small to be examined and the 'Z' block up to the top of kb KB; the BIOS
// memory size set to kb, and the resident signature at signatureAt if given.
namespace test_memory {
inline constexpr uint16_t kFirst = 0x0253;
inline constexpr uint16_t kProgram = 0x0324;  // 0x0800 paragraphs
inline constexpr uint16_t kSmall = 0x0B25;    // 0x0010 paragraphs: not examined
inline constexpr uint16_t kLast = 0x0B36;     // the 'Z' block
}  // namespace test_memory
void LayOutMemory(uint16_t kb, std::optional<uint32_t> signatureAt);
// A 512-byte boot sector carrying "Boot.Test" (number 2001) at offset 0x3E.
std::vector<uint8_t> BootInfectedSector();

// Reads a golden file beside the tests: "\r", "\a" and "\t" stand for CR, BEL and
// TAB (DOS names are upper case, so they never clash), a line break for LF.
std::string Golden(std::string_view name);
// A record file as it lies on disk: every LF of the text as CR LF.
std::string CrLf(std::string_view text);

class ScanMachine {
  public:
    ScanMachine();
    ~ScanMachine();

    platform::MachineConfig config;

    // The host folder behind a folder drive (made a folder drive if it is none yet).
    std::filesystem::path Folder(char drive);
    void WriteFile(char drive, std::string_view dosPath, const std::vector<uint8_t>& bytes);
    // Host-side DOS attributes (hidden, system) and read-only.
    void SetAttributes(char drive, std::string_view dosPath, uint8_t attributes);
    bool Exists(char drive, std::string_view dosPath);
    std::string ReadFile(char drive, std::string_view dosPath);
    void WritePatterns(std::string_view toml);
    // A disk image as drive `drive` (partition 0: a diskette; N: primary partition N).
    void AttachImage(char drive, const std::vector<uint8_t>& image, int partition);
    // A host folder as a network drive.
    void AttachRemoteFolder(char drive);

    // Runs ZRVOSCAN with the command tail; `before` runs on the machine first
    // (memory set-up), `after` once the program has returned.
    RunResult Run(std::string_view tail, std::string_view keys = "",
                  const std::function<void()>& before = {},
                  const std::function<void()>& after = {});

  private:
    std::filesystem::path root_;
    std::filesystem::path HostPath(char drive, std::string_view dosPath);
};

}  // namespace zrvoscan_test
