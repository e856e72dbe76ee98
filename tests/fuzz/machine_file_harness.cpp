// Fuzz harness of the machine file parser: the input is a machine file. It is
// read as a user's file would be; a fault must come back as one MachineError,
// never as a crash or any other exception. Nothing it names is opened.
#include "platform/machine.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/harness.h"

namespace fuzz {

int FuzzMachineFile(const uint8_t* data, size_t size) {
    static const auto folder = Scratch("machines");
    auto file = folder / "fuzz.toml";
    WriteHostFile(file, {data, size});
    try {
        platform::MachineConfig config = platform::LoadMachineFile(file);
        (void)config;
    } catch (const platform::MachineError& e) {
        if (std::string_view(e.what()).empty())
            Fail("a machine file was refused without a message");
    }
    return 0;
}

}  // namespace fuzz
