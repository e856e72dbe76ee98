// The fuzz harnesses' machine and scratch space.
#include "tests/fuzz/fuzz_machine.h"

#include <unistd.h>
#include <fstream>

#include "engine/engine.h"
#include "engine/pattern_tables.h"
#include "tests/fuzz/harness.h"
#include "tools/zrvoptn/pattern_source.h"

namespace fs = std::filesystem;

namespace fuzz {

fs::path Scratch(const std::string& name) {
    // The lambda runs once, on the first call, so every folder of the process shares one root. The
    // process id in its name keeps fuzzers running side by side out of each other's files.
    static const fs::path root = [] {
        fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path r = base / ("zorvo-fuzz-" + std::to_string(getpid()));
        fs::create_directories(r);
        return r;
    }();
    fs::path p = root / name;
    fs::create_directories(p);
    return p;
}

void WriteHostFile(const fs::path& file, std::span<const uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // One check after the write also covers a file that could not be opened, since writing to such
    // a stream leaves it failed.
    if (!out)
        Fail("cannot write the scratch file");
}

// The distribution folder: the shipped pattern file, compiled from its source.
static fs::path Distribution() {
    static const fs::path dist = [] {
        fs::path d = Scratch("dist");
        std::ifstream in(ZORVO_FUZZ_PATTERN_SOURCE);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            auto compiled = zrvoptn::CompilePattern(source, ZORVO_FUZZ_PATTERN_SOURCE);
            WriteHostFile(d / zrvoptn::PatternFileName(compiled.version), compiled.bytes);
        } catch (const zrvoptn::PatternSourceError& e) {
            // The compiler's own message has to go out first, because Fail aborts and does not
            // return.
            std::fprintf(stderr, "%s\n", e.what());
            Fail("the shipped pattern source does not compile");
        }
        return d;
    }();
    return dist;
}

platform::MachineConfig BaseConfig() {
    platform::MachineConfig config;
    config.start = "A:\\";
    config.waiting = false;
    config.drives[0].kind = platform::DriveConfig::Kind::Folder;
    config.drives[0].path = Distribution();
    return config;
}

// Only a MachineError is turned into false here; this function catches no other exception type, so
// a harness must not read true or false as a verdict on those.
bool RunOn(platform::Machine& machine, const std::function<void()>& body) {
    try {
        machine.Run(
            [&](std::string_view) {
                body();
                return 0;
            },
            "");
    } catch (const platform::MachineError&) {
        return false;
    }
    machine.ClearOutput();
    return true;
}

void EnsureShippedSet() {
    // The file signature slot stands for the whole set: once it is filled, later calls return
    // without reading anything.
    if (!engine::Tables().slots[engine::kFileSignatures].Empty())
        return;
    // The count is cleared before the load, so that nothing from an earlier state is carried into
    // it.
    engine::MutableTables().installedTotal = 0;
    // The wildcard is needed because Distribution names the file after the version compiled into
    // it.
    std::string pattern = "A:\\HVX$PTN.*";
    if (engine::ReadPatternFile(0, pattern, 0x0F) != 0)
        Fail("the shipped pattern file does not load");
}

}  // namespace fuzz
