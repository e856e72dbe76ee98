// InstallStartupBlock: copy the old file to its backup, then write the block and
// the backup's text after it into a new file that takes AUTOEXEC.BAT's place.
#include "zrvo/install/install_startup_block.h"

#include <string>

#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/text_stream.h"
#include "scan-common/replace_file.h"
#include "zrvo/install/startup_block.h"

namespace zrvo::install {

using namespace platform;

namespace {

constexpr size_t kCopyBuffer = 4096;

std::string OnDrive(char letter, std::string_view rest) {
    std::string path{letter, ':', '\\'};
    path += rest;
    return path;
}

// Copies the whole text of from into to in pieces of the buffer's size.
bool CopyText(TextStream& from, TextStream& to) {
    const std::string text = from.ReadAll();
    for (size_t at = 0; at < text.size(); at += kCopyBuffer) {
        if (!to.Write(std::string_view(text).substr(at, kCopyBuffer)))
            return false;
    }
    return true;
}

}  // namespace

StartupBlockResult InstallStartupBlock(char letter) {
    const std::string autoexec = OnDrive(letter, "AUTOEXEC.BAT");
    const std::string backup = OnDrive(letter, "AUTOEXEC.HVX");
    const std::string fresh = OnDrive(letter, "ZRVOAUTO.NEW");
    uint8_t attributes = 0;
    if (!Failed(dos::GetAttributes(autoexec, attributes)))
        static_cast<void>(
            dos::SetAttributes(autoexec, static_cast<uint8_t>(attributes & ~kReadOnly)));

    if (!TextStream::Open(autoexec, "r")) {
        auto out = TextStream::Open(autoexec, "w");
        if (!out)
            return StartupBlockResult::CannotCreate;
        const bool whole = out->Write(kStartupBlock);
        out->Close();
        if (!whole) {
            // A block cut short would start DOS on half a line: no file rather than that.
            static_cast<void>(dos::Delete(autoexec));
            return StartupBlockResult::NotWritten;
        }
        return StartupBlockResult::Written;
    }

    heap::Block buffer = heap::Allocate(kCopyBuffer);
    if (!buffer)
        return StartupBlockResult::NotWritten;
    auto in = TextStream::Open(autoexec, "r");
    if (!in)
        return StartupBlockResult::CannotOpen;
    static_cast<void>(dos::Delete(backup));
    auto saved = TextStream::Open(backup, "w");
    if (!saved)
        return StartupBlockResult::CannotCreate;
    const bool backedUp = CopyText(*in, *saved);
    in->Close();
    saved->Close();
    if (!backedUp) {
        static_cast<void>(dos::Delete(backup));
        return StartupBlockResult::NotWritten;
    }

    auto old = TextStream::Open(backup, "r");
    auto out = TextStream::Open(fresh, "w");
    if (!old || !out) {
        if (out) {
            out->Close();
            static_cast<void>(dos::Delete(fresh));
        }
        return StartupBlockResult::NotWritten;
    }
    const bool whole = out->Write(kStartupBlock) && CopyText(*old, *out);
    out->Close();
    old->Close();
    if (!whole) {
        static_cast<void>(dos::Delete(fresh));
        return StartupBlockResult::NotWritten;
    }
    if (!scan_common::ReplaceFile(fresh, autoexec, OnDrive(letter, "ZRVOAUTO.OLD")))
        return StartupBlockResult::NotWritten;
    return StartupBlockResult::Written;
}

}  // namespace zrvo::install
