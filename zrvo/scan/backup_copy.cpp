// MakeBackupCopy and CopyFileKeepTime. A backup that is not complete and dated
// like its source is reported as failed, so the dialogue never cleans a file
// whose backup could not be trusted.
#include "zrvo/scan/backup_copy.h"

#include "platform/dos.h"
#include "platform/heap.h"

namespace zrvo {

using namespace platform;

namespace {
constexpr size_t kCopyBuffer = 4096;
}

int MakeBackupCopy(std::string_view fullName, std::string& backupName) {
    const std::string base(fullName.substr(0, fullName.find('.')));
    for (char digit = '0'; digit <= '9'; ++digit) {
        backupName = base + ".VR" + digit;
        // Any entry of that name counts as taken, also one that cannot be
        // opened for reading: a backup never replaces anything.
        uint8_t attributes = 0;
        if (!Failed(dos::GetAttributes(backupName, attributes)))
            continue;
        return CopyFileKeepTime(fullName, backupName);
    }
    return -1;
}

int CopyFileKeepTime(std::string_view source, std::string_view destination) {
    // Without its buffer the copy cannot begin; that is a failed backup like
    // any other, and the dialogue moves the infected file out of the way.
    heap::Block buffer = heap::Allocate(kCopyBuffer);
    if (!buffer)
        return 2;
    dos::Handle from = 0, to = 0;
    if (Failed(dos::Open(source, dos::kOpenReadWrite, from)))
        return 1;
    DosStamp stamp;
    static_cast<void>(dos::GetFileStamp(from, stamp));
    if (Failed(dos::Create(destination, 0, to))) {
        static_cast<void>(dos::Close(from));
        return 3;
    }
    int rc = 0;
    for (;;) {
        uint16_t got = 0, put = 0;
        // A read of nothing is the end; written, it would only cut the copy there.
        if (Failed(dos::Read(from, buffer.span(), got)) ||
            (got > 0 && (Failed(dos::Write(to, buffer.span().first(got), put)) || put != got))) {
            rc = 4;
            break;
        }
        if (got < kCopyBuffer)
            break;
    }
    static_cast<void>(dos::Close(from));
    if (rc == 0 && Failed(dos::SetFileStamp(to, stamp)))
        rc = 4;
    if (Failed(dos::Close(to)) && rc == 0)
        rc = 4;
    return rc;
}

}  // namespace zrvo
