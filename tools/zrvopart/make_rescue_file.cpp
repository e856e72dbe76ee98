// The rescue file: read both records from BIOS unit 80h, write the 1026 bytes
// to A:\ZRVO.$$$ and only when all of them are on the diskette give the file
// its name ZRVO.RES, so a cut file never passes for a good one.
#include <array>
#include <cstdint>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "scan-common/partition_start.h"
#include "scan-common/replace_file.h"
#include "tools/zrvopart/zrvopart.h"

namespace zrvopart {

namespace bios = platform::bios;
namespace dos = platform::dos;
using platform::Failed;

namespace {

// Collects 1026 bytes in memory, 512 for each record and two from the CMOS, before it touches the
// diskette, so a hard disk fault leaves drive A: unchanged. Main then creates the new file, writes
// and closes it, and hands it to ReplaceFile with the final name and a name for setting the old
// file aside. Faults on A: reach Main in two ways: as failed DOS calls, and through the
// critical-error handler, which records the code that DisketteMessage turns into text.
constexpr uint8_t kHardDisk = 0x80;
constexpr char kRescueFile[] = "A:\\ZRVO.RES";
constexpr char kNewFile[] = "A:\\ZRVO.$$$";
constexpr char kAsideFile[] = "A:\\ZRVO.OLD";

// DOS text output needs CR before LF, so "\n" goes out as "\r\n".
void Say(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    platform::console::WriteStdout(out);
}

void ShowUsage() {
    Say("ZRVOPART makes the rescue file A:\\ZRVO.RES for the hard disk of this machine.\n"
        "\n"
        "Usage : ZRVOPART\n"
        "\n"
        "  It saves the partition record of the first hard disk, the boot record of\n"
        "  its first partition and the hard disk types of the CMOS. Keep the diskette\n"
        "  in a safe place: ZRVO's Rescue Disk item writes both records back when a\n"
        "  virus has damaged them.\n"
        "\n"
        "  Exit status: 0 written, 1 this text, 2 hard disk not readable,\n"
        "  4 diskette in A: not ready, write-protected or full.\n");
}

// What went wrong on drive A:, as the critical-error handler saw it.
struct DisketteFault {
    // Kept apart from the code because code 0 is itself a fault, write protection.
    bool seen = false;
    uint8_t code = 0;
};

std::string DisketteMessage(const DisketteFault& fault) {
    if (fault.seen && fault.code == 0)
        return "The diskette in drive A: is write-protected.";
    if (fault.seen && fault.code == 2)
        return "Drive A: is not ready: insert a diskette.";
    return "The rescue file cannot be written to drive A:.";
}

// DOS reports a full disk as a successful write with a smaller count, so the count has to be
// compared too.
bool WriteAll(dos::Handle handle, std::span<const uint8_t> bytes) {
    uint16_t written = 0;
    return !Failed(dos::Write(handle, bytes, written)) && written == bytes.size();
}

}  // namespace

int Main(std::string_view commandTail) {
    // A tail of blanks and tabs counts as no argument.
    if (commandTail.find_first_not_of(" \t") != std::string_view::npos) {
        ShowUsage();
        return kUsageShown;
    }

    std::array<uint8_t, 1026> rescue{};
    // Both spans are windows into rescue, so the disk reads fill the file image in place: bytes 0
    // to 511 and 512 to 1023.
    std::span<uint8_t> partitionRecord(rescue.data(), 512);
    std::span<uint8_t> bootRecord(rescue.data() + 512, 512);
    if (bios::DiskRead(kHardDisk, 0, 0, 1, 1, partitionRecord) != bios::kDiskOk) {
        Say("\nNo hard disk: the partition record of drive 80h cannot be read.\n");
        return kHardDiskError;
    }
    platform::DiskGeometry geometry;
    scan_common::ChsAddress start;
    // The geometry must be filled in before FirstPartitionStart uses it; the || makes sure of that
    // order and skips the second call if the first fails.
    if (bios::GetDriveParameters(kHardDisk, geometry) != bios::kDiskOk ||
        !scan_common::FirstPartitionStart(std::span<const uint8_t, 512>(partitionRecord), geometry,
                                          start)) {
        Say("\nThe hard disk has no first partition whose start can be read.\n");
        return kHardDiskError;
    }
    if (bios::DiskRead(kHardDisk, start.cylinder, start.head, start.sector, 1, bootRecord) !=
        bios::kDiskOk) {
        Say("\nThe boot record of the first partition cannot be read.\n");
        return kHardDiskError;
    }
    rescue[1024] = bios::ReadCmos(0x19);
    rescue[1025] = bios::ReadCmos(0x1A);

    // Faults on A: fail the call quietly; the message below says what happened.
    DisketteFault fault;
    // The handler holds a reference to the local fault, so it has to be taken out again before
    // Main returns; both ways out below do so.
    platform::SetCriticalErrorHandler([&](const platform::CriticalError& error) {
        fault = {true, error.code};
        return platform::CriticalAction::Fail;
    });
    bool done = false;
    dos::Handle out = 0;
    if (!Failed(dos::Create(kNewFile, 0, out))) {
        bool written = WriteAll(out, rescue);
        // Close stands left of && so that the handle is closed even after a failed write. A
        // failing Close counts as a failed write.
        written = !Failed(dos::Close(out)) && written;
        if (written)
            done = scan_common::ReplaceFile(kNewFile, kRescueFile, kAsideFile);
        else
            scan_common::RemoveIfPresent(kNewFile);
        // A write that falls short without a critical error is taken as a full diskette. With one,
        // the recorded code chooses the message further down.
        if (!written && !fault.seen) {
            Say("\nThe diskette in drive A: is full: ZRVO.RES was not written.\n");
            platform::SetCriticalErrorHandler({});
            return kDisketteError;
        }
    }
    platform::SetCriticalErrorHandler({});
    // Reached with done false when Create failed, when a write failed with a critical error, or
    // when ReplaceFile did not succeed.
    if (!done) {
        Say("\n" + DisketteMessage(fault) + " ZRVO.RES was not written.\n");
        return kDisketteError;
    }
    Say("\nRescue file A:\\ZRVO.RES written: partition record, boot record of the first\n"
        "partition (cylinder " +
        std::to_string(start.cylinder) + ", head " + std::to_string(start.head) + ", sector " +
        std::to_string(start.sector) + ") and hard disk types.\n");
    return kWritten;
}

}  // namespace zrvopart
