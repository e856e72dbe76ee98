// Fuzz harness of the pattern loader: the input is a pattern file, loaded with
// every section asked for, then released; the version-only call looks at it too.
#include <string>

#include "engine/engine.h"
#include "engine/pattern_tables.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/harness.h"

namespace fuzz {

int FuzzPatternLoader(const uint8_t* data, size_t size) {
    static const auto folder = Scratch("patterns");
    static platform::Machine machine = [] {
        auto config = BaseConfig();
        config.drives[15].kind = platform::DriveConfig::Kind::Folder;  // P:
        config.drives[15].path = folder;
        return platform::Machine(config);
    }();
    WriteHostFile(folder / "HVX$PTN.101", {data, size});
    RunOn(machine, [] {
        // Each input is a first load: the record-total check against an earlier
        // set would otherwise stop most inputs before the key index is built.
        engine::FreePatternTables();
        engine::MutableTables().installedTotal = 0;
        std::string pattern = "P:\\HVX$PTN.*";
        if (engine::ReadPatternFile(1, pattern, 0) != 101)
            Fail("the version-only call does not see the file");
        int16_t result = engine::ReadPatternFile(0, pattern, 0x7F);
        if (result != 0 && result != -1 && result != -2 && result != -3 && result != -98 &&
            result != -99)
            Fail("the loader returned a code outside its set");
        if (result != 0 && !engine::Tables().slots[engine::kFileSignatures].Empty())
            Fail("a failed load left tables installed");
        engine::FreePatternTables();
    });
    return 0;
}

}  // namespace fuzz
