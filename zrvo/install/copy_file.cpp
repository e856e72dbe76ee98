// CopyFile: open, note the stamp, create, copy, stamp, close.
#include "zrvo/install/copy_file.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "zrvo/shell/display.h"

namespace zrvo::install {

using namespace platform;

namespace {

// Copies one file to another through a heap buffer and carries the source's date and time across.
// CopyKeepingStamp opens and closes both handles and owns the buffer, while CopyPieces only moves
// bytes between the handles lent to it. CopyFile adds the screen output and folds the three
// results into 0 or -1.
constexpr size_t kPiece = 4096;
constexpr std::string_view kCannotCopy = "CANNOT OPEN/CREATE FILE,";

bool CopyPieces(dos::Handle from, dos::Handle to, heap::Block& buffer) {
    // A 10000-byte file goes as 4096, 4096 and 1808 bytes; the fourth read gets 0 and ends the
    // loop.
    for (;;) {
        uint16_t got = 0;
        if (Failed(dos::Read(from, buffer.span(), got)))
            return false;
        if (got == 0)
            return true;
        uint16_t put = 0;
        // DOS reports a full disk as a successful write with a short count, so the count is
        // compared too.
        if (Failed(dos::Write(to, buffer.span().first(got), put)) || put != got)
            return false;
    }
}

}  // namespace

CopyResult CopyKeepingStamp(std::string_view destination, std::string_view source) {
    dos::Handle from = 0;
    if (Failed(dos::Open(source, dos::kOpenRead, from)))
        return CopyResult::NoSource;
    DosStamp stamp;
    const bool stamped = !Failed(dos::GetFileStamp(from, stamp));
    dos::Handle to = 0;
    if (Failed(dos::Create(destination, 0, to))) {
        static_cast<void>(dos::Close(from));
        return CopyResult::Failed;
    }
    heap::Block buffer = heap::Allocate(kPiece);
    const bool copied = buffer && CopyPieces(from, to, buffer);
    // Set after the last write, which would otherwise renew the time, and while the handle is
    // still open.
    if (stamped)
        static_cast<void>(dos::SetFileStamp(to, stamp));
    static_cast<void>(dos::Close(from));
    static_cast<void>(dos::Close(to));
    return copied ? CopyResult::Copied : CopyResult::Failed;
}

int CopyFile(ScreenState& s, std::string_view destination, std::string_view source) {
    const std::string name(source);
    console::ConsolePrintf("\n\r%s %s", "Copying", name.c_str());
    const CopyResult result = CopyKeepingStamp(destination, source);
    if (result != CopyResult::Copied)
        ShowErrorLine(s, kCannotCopy, kPressKeyToContinue);
    // A source that cannot be opened counts as copied.
    return result == CopyResult::Failed ? -1 : 0;
}

}  // namespace zrvo::install
