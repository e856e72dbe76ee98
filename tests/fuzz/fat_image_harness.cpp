// Fuzz harness of the FAT image drive: the input is a disk image (its first
// byte chooses a whole-image floppy volume or the first partition of a hard
// disk). The harness mounts it, walks every directory, reads every file, then
// makes a few writes: create, grow, truncate, rename, make and remove a
// directory, delete. A refused image is fine; a crash, a hang or a leak is not.
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/fat_drive.h"
#include "platform/machine/machine_state.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/harness.h"

namespace fuzz {
namespace {

using namespace platform;

struct Budget {
    int entries = 1024;      // a cyclic or huge directory tree ends here
    size_t bytes = 4 << 20;  // and so does reading a long cluster chain
};

void ReadWhole(const std::string& path, Budget& budget) {
    dos::Handle h = 0;
    if (Failed(dos::Open(path, dos::kOpenRead, h)))
        return;
    std::vector<uint8_t> buffer(4096);
    uint16_t count = 0;
    while (budget.bytes > 0 && !Failed(dos::Read(h, buffer, count)) && count > 0)
        budget.bytes -= std::min<size_t>(budget.bytes, count);
    static_cast<void>(dos::Close(h));
}

void Walk(const std::string& dir, int depth, Budget& budget) {
    if (depth > 16)
        return;
    dos::FindRecord r;
    constexpr uint8_t kAll = kReadOnly | kHidden | kSystem | kDirectory | kArchive;
    for (DosError e = dos::FindFirst(dir + "*.*", kAll, r); !Failed(e) && --budget.entries > 0;
         e = dos::FindNext(r)) {
        std::string name = r.name;
        if (r.attribute & kDirectory) {
            if (name != "." && name != "..")
                Walk(dir + name + "\\", depth + 1, budget);
        } else {
            ReadWhole(dir + name, budget);
        }
    }
}

void Write(const std::string& path, size_t length) {
    dos::Handle h = 0;
    if (Failed(dos::Create(path, kArchive, h)))
        return;
    std::vector<uint8_t> bytes(length, 0x5A);
    uint16_t count = 0;
    static_cast<void>(dos::Write(h, bytes, count));
    static_cast<void>(dos::Close(h));
}

void Writes() {
    Write("C:\\FUZZ.TXT", 3000);
    static_cast<void>(dos::MakeDirectory("C:\\FUZZDIR"));
    Write("C:\\FUZZDIR\\GROW.DAT", 9000);
    dos::Handle h = 0;
    if (!Failed(dos::Open("C:\\FUZZ.TXT", dos::kOpenReadWrite, h))) {
        static_cast<void>(dos::SetLength(h, 100));
        static_cast<void>(dos::Close(h));
    }
    static_cast<void>(dos::Rename("C:\\FUZZ.TXT", "C:\\FUZZDIR\\MOVED.TXT"));
    static_cast<void>(dos::SetAttributes("C:\\FUZZDIR\\MOVED.TXT", kReadOnly | kHidden));
    static_cast<void>(dos::SetAttributes("C:\\FUZZDIR\\MOVED.TXT", kArchive));
    static_cast<void>(dos::Delete("C:\\FUZZDIR\\MOVED.TXT"));
    static_cast<void>(dos::Delete("C:\\FUZZDIR\\GROW.DAT"));
    static_cast<void>(dos::RemoveDirectory("C:\\FUZZDIR"));
    uint8_t attributes = 0;
    static_cast<void>(dos::GetAttributes("C:\\", attributes));
    dos::FreeSpace space;
    static_cast<void>(dos::GetFreeSpace(3, space));
}

}  // namespace

int FuzzFatImage(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const auto folder = Scratch("images");
    auto image = folder / "FUZZ.IMG";
    WriteHostFile(image, {data + 1, size - 1});
    auto config = BaseConfig();
    config.drives[2].kind = DriveConfig::Kind::Image;
    config.drives[2].path = image;
    config.drives[2].partition = data[0] & 1;
    // Critical errors are failed, not asked about: there is nobody to answer.
    try {
        Machine machine(config);
        machine.CaptureOutput(true);
        RunOn(machine, [&] {
            SetCriticalErrorHandler([](const CriticalError&) { return CriticalAction::Fail; });
            // The drive keeps its invariants whatever the image held. A file the
            // walk closed is let go of first: the machine keeps the last one for
            // a moment, and the checks of open files are for what a program holds.
            auto check = [&] {
                machine.State().lastRead.closed.reset();
                auto* fat = dynamic_cast<FatDrive*>(machine.State().drives[2].get());
                if (fat && !fat->CheckInvariants(false).empty())
                    Fail(("FAT drive invariant: " + fat->CheckInvariants(false)).c_str());
            };
            Budget budget;
            Walk("C:\\", 0, budget);
            check();
            Writes();
            check();
            Walk("C:\\", 0, budget);
            check();
        });
    } catch (const MachineError&) {
        // An image the drive refuses (not FAT, FAT32, damaged BPB): the expected answer.
    }
    return 0;
}

}  // namespace fuzz
