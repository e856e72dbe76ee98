// The menu program's scan test machine.
#include "menu_scan_machine.h"

#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/program.h"

namespace zrvo_scan_test {

namespace {

constexpr uint16_t kFirst = 0x0253;
constexpr uint16_t kProgram = 0x0324;  // 0x0800 paragraphs
constexpr uint16_t kSmall = 0x0B25;    // 0x0010 paragraphs: not examined
constexpr uint16_t kLast = 0x0B36;     // the 'Z' block

void PutByte(uint32_t at, uint8_t v) {
    platform::memory::MutableView()[at] = v;
}
void PutWord(uint32_t at, uint16_t v) {
    PutByte(at, static_cast<uint8_t>(v));
    PutByte(at + 1, static_cast<uint8_t>(v >> 8));
}
void PutBlock(uint16_t segment, char type, uint16_t size) {
    const uint32_t at = uint32_t{segment} << 4;
    PutByte(at, static_cast<uint8_t>(type));
    PutWord(at + 1, static_cast<uint16_t>(segment + 1));
    PutWord(at + 3, size);
}

}  // namespace

void LayOutMemory(std::optional<uint32_t> signatureAt) {
    const platform::FarPointer lists = platform::memory::ListOfLists();
    PutWord(lists.Linear() - 2, kFirst);
    PutBlock(kFirst, 'M', 0x00D0);
    PutBlock(kProgram, 'M', 0x0800);
    PutBlock(kSmall, 'M', 0x0010);
    PutBlock(kLast, 'Z', static_cast<uint16_t>(640 * 64 - kLast - 1));
    PutWord(0x413, 640);
    if (signatureAt) {
        const std::vector<uint8_t> signature = zrvoscan_test::ResidentSignature();
        for (size_t i = 0; i < signature.size(); ++i)
            PutByte(*signatureAt + static_cast<uint32_t>(i), signature[i]);
    }
}

std::string MemoryProgress(unsigned to) {
    // 0 first, each block's position in KB, then the top 80 KB: its start and each
    // 1 KB window's end.
    std::vector<unsigned> figures = {0, kFirst / 64u, kProgram / 64u, kSmall / 64u, 560};
    for (unsigned kb = 561; kb <= 640; ++kb)
        figures.push_back(kb);
    std::string text;
    char line[32];
    for (unsigned kb : figures) {
        if (kb > to)
            break;
        std::snprintf(line, sizeof line, "\rScanning memory  %03uK ", kb);
        text += line;
    }
    return text;
}

MenuScanMachine::MenuScanMachine() {
    config.drives[2].label = "MYDISK";
    config.drives[2].serial = 0x1A2B3C4D;
}

MenuRun MenuScanMachine::Run(const std::function<void()>& body, std::string_view keys) {
    platform::Machine machine(config);
    machine.CaptureOutput(true);
    if (!keys.empty())
        machine.TypeKeys(keys);
    machine.Run(
        [&](std::string_view) {
            platform::SetCriticalErrorHandler(
                [](const platform::CriticalError&) { return platform::CriticalAction::Fail; });
            platform::dos::SetBreakChecking(false);
            std::string patterns = "hvx$ptn.*";
            if (engine::ReadPatternFile(0, patterns, 0x6F) != 0)
                throw std::runtime_error(
                    "the test patterns did not load: " +
                    std::to_string(engine::ReadPatternFile(0, patterns, 0x6F)));
            LayOutMemory();
            body();
            engine::FreePatternTables();
            return 0;
        },
        "");
    return {machine.ConsoleBytes(), machine.StdoutBytes()};
}

zrvo::ScanOptions Options(std::string target, bool subdirectories, bool report) {
    zrvo::ScanOptions options;
    options.targetPath = std::move(target);
    options.includeSubdirectories = subdirectories;
    options.createReport = report;
    options.promptWhenFound = false;
    options.presetAction = 'N';
    return options;
}

}  // namespace zrvo_scan_test
