// Test machines.
#include "tests/support/test_machine.h"

#include <stdexcept>

#include "platform/dos.h"

namespace zorvo::testing {

// Prepares the config a test machine runs on and passes the tests' calls to the platform machine.
// Both constructors apply these settings before the machine is built and turn on capture before a
// program can run. The one that takes drive letters also fills folders_, which outlives machine_
// because members are destroyed in reverse order. ReadDosFile looks at files from the other side,
// through the DOS services of the current machine.
void MakeTestConfig(platform::MachineConfig& config) {
    config.waiting = false;
    if (!config.clockDate)
        config.clockDate = platform::DosDate{1992, 3, 7, 6};
    if (!config.clockTime)
        config.clockTime = platform::DosTime{9, 5, 3, 0};
}

namespace {

platform::MachineConfig FolderConfig(std::string_view drives, std::string_view keys,
                                     std::array<std::unique_ptr<TempDir>, 26>& folders) {
    platform::MachineConfig config;
    for (char letter : drives) {
        if (letter < 'A' || letter > 'Z')
            throw std::invalid_argument("drive letters are A to Z");
        // The letter indexes both arrays, so C is entry 2 in each. A repeated letter replaces the
        // earlier folder and points the drive at the new one.
        auto& folder = folders[letter - 'A'];
        folder = std::make_unique<TempDir>();
        platform::DriveConfig& drive = config.drives[letter - 'A'];
        drive.kind = platform::DriveConfig::Kind::Folder;
        drive.path = folder->path();
    }
    config.start = drives.empty() ? "A:\\" : std::string(1, drives[0]) + ":\\";
    config.keyScript = std::string(keys);
    MakeTestConfig(config);
    return config;
}

}  // namespace

TestMachine::TestMachine(std::string_view drives, std::string_view keys) {
    platform::MachineConfig config = FolderConfig(drives, keys, folders_);
    machine_ = std::make_unique<platform::Machine>(config);
    machine_->CaptureOutput(true);
}

TestMachine::TestMachine(platform::MachineConfig config) {
    MakeTestConfig(config);
    machine_ = std::make_unique<platform::Machine>(config);
    machine_->CaptureOutput(true);
}

const TempDir& TestMachine::folder(char drive) const {
    // A character outside A to Z, a lower-case letter included, falls outside the 26 entries and
    // makes at() throw out_of_range. A machine made from a config has no folders, so each valid
    // letter ends in the exception below.
    const auto& folder = folders_.at(static_cast<size_t>(drive - 'A'));
    if (!folder)
        throw std::invalid_argument("no temporary folder behind that drive");
    return *folder;
}

int TestMachine::Run(const platform::ProgramMain& main, std::string_view tail) {
    return machine_->Run(main, tail);
}

std::string ReadDosFile(std::string_view path) {
    namespace dos = platform::dos;
    dos::Handle h = 0;
    if (platform::Failed(dos::Open(path, dos::kOpenRead, h)))
        return "<none>";
    uint8_t buffer[256];
    uint16_t count = 0;
    static_cast<void>(dos::Read(h, buffer, count));
    static_cast<void>(dos::Close(h));
    // The length comes from count, since the buffer has no closing zero and the file may contain
    // zero bytes.
    return std::string(reinterpret_cast<char*>(buffer), count);
}

}  // namespace zorvo::testing
