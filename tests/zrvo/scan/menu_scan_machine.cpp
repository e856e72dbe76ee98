// The menu program's scan test machine.
#include "menu_scan_machine.h"

#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/program.h"

namespace zrvo_scan_test {

using namespace zrvoscan_test::test_memory;

// Runs scan code inside an emulated DOS machine and hands its captured output back for comparison.
// Each run builds a new machine from config, loads the test patterns, lays out the memory chain,
// calls the body and then frees the pattern tables, so the body can rely on both being in place.
// MemoryProgress composes the text a memory scan over that chain should print, and Options
// prepares runs that need no typed answers.
void LayOutMemory(std::optional<uint32_t> signatureAt) {
    zrvoscan_test::LayOutMemory(640, signatureAt);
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
        // The leading carriage return makes each figure overwrite the one before it; 0 prints as
        // 000K.
        std::snprintf(line, sizeof line, "\rScanning memory  %03uK ", kb);
        text += line;
    }
    return text;
}

MenuScanMachine::MenuScanMachine() {
    // Index 2 is drive C, counting from A as 0.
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
            // Zero means loaded; on failure the load is repeated so that its result code can go
            // into the message.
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
