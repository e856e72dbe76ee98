// CleanInfectedFile and CopyForRepair. The infected file is never opened for
// writing here: it is read into the working copy, and is only deleted once a
// repaired copy is complete beside it.
#include "zrvo/removal/clean_infected_file.h"

#include "platform/dos.h"
#include "platform/heap.h"
#include "zrvo/removal/repair_infected_copy.h"

namespace zrvo::removal {

using namespace platform;

namespace {
constexpr size_t kCopyBuffer = 4096;
constexpr size_t kPathBuffer = 128;  // 127 characters and the terminator

bool Exists(std::string_view path) {
    uint8_t attributes = 0;
    return !Failed(dos::GetAttributes(path, attributes));
}
}  // namespace

std::string WorkingCopyName(std::string_view path) {
    const size_t dot = path.find('.');
    std::string name(path.substr(0, dot));
    name += ".@";
    // Cut to the buffer, the name could end in a bare '.', which DOS reads as
    // the infected file itself: such a name is not given at all.
    if (name.size() > kPathBuffer - 1)
        return {};
    return name;
}

int16_t CopyForRepair(std::string_view source, std::string_view destination) {
    dos::Handle from = 0, to = 0;
    if (Failed(dos::Open(source, dos::kOpenReadWrite, from)))
        return kNoWorkingCopy;
    DosStamp stamp;
    heap::Block buffer = heap::Allocate(kCopyBuffer);
    if (Failed(dos::GetFileStamp(from, stamp)) || !buffer ||
        Failed(dos::Create(destination, 0, to))) {
        static_cast<void>(dos::Close(from));
        return kNoWorkingCopy;
    }
    int16_t rc = kRemoved;
    for (;;) {
        uint16_t got = 0, put = 0;
        if (Failed(dos::Read(from, buffer.span(), got))) {
            rc = kNoWorkingCopy;  // a copy cut short by a read error is no copy
            break;
        }
        if (got > 0 && (Failed(dos::Write(to, buffer.span().first(got), put)) || put != got)) {
            rc = kShortWrite;
            break;
        }
        if (got < kCopyBuffer)
            break;
    }
    static_cast<void>(dos::Close(from));
    // The copy keeps the source's date and time: a repaired program must not
    // look newly changed. A copy that could not be dated, or whose close lost
    // data, is not complete.
    if (rc == kRemoved && Failed(dos::SetFileStamp(to, stamp)))
        rc = kShortWrite;
    if (Failed(dos::Close(to)) && rc == kRemoved)
        rc = kShortWrite;
    return rc;
}

int16_t CleanInfectedFile(std::string_view path, std::string_view virusName, uint16_t virusNumber,
                          const Notifier& notifier) {
    const std::string work = WorkingCopyName(path);
    // A file already named NAME.@ would be its own working copy, and creating
    // the copy would empty it.
    std::string fullPath, fullWork;
    if (work.empty() || Failed(dos::Truename(path, fullPath)) ||
        Failed(dos::Truename(work, fullWork)) || fullPath == fullWork)
        return kNoWorkingCopy;
    if (CopyForRepair(path, work) != kRemoved) {
        // A partial working copy is of no use to anyone: it goes too.
        static_cast<void>(dos::Delete(work));
        return kNoWorkingCopy;
    }
    int16_t rc = RepairInfectedCopy(work, virusNumber);
    if (rc == kRemoved && Failed(dos::Delete(path)))
        rc = kShortWrite;  // the infected file stays; the repaired copy is not wanted
    if (rc != kRemoved) {
        static_cast<void>(dos::Delete(work));
        if (notifier && rc == kNoRepairRecord)
            notifier(kNotifyNoRecord, path, virusName);
        else if (notifier && rc == kAlreadyDamaged)
            notifier(kNotifyDamaged, path, virusName);
        return rc;
    }
    if (!Failed(dos::Rename(work, path)))
        return kRemoved;
    // The infected file is gone and the repaired copy could not take its name:
    // put the repaired bytes there by copying, so the user's program keeps its
    // name. Should that fail too, the repaired copy is all there is of the
    // cleaned program, and it is kept under the working name.
    if (CopyForRepair(work, path) == kRemoved) {
        static_cast<void>(dos::Delete(work));
        return kRemoved;
    }
    if (Exists(work))
        static_cast<void>(dos::Delete(path));  // not a cut copy at the program's name
    return kShortWrite;
}

}  // namespace zrvo::removal
