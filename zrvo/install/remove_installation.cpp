// RemoveInstallation: the lists of files an installation leaves, in the order
// they go, and the AUTOEXEC.BAT clean-up. The clean-up writes the cleaned text
// to X:\AUTOEXEC.HVX first and puts it in place only when all of it was written,
// so a full or failing disk never leaves AUTOEXEC.BAT cut or empty.
#include "zrvo/install/remove_installation.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/text_stream.h"
#include "scan-common/replace_file.h"
#include "zrvo/install/startup_block.h"

namespace zrvo::install {

using namespace platform;

namespace {

constexpr std::array<std::string_view, 11> kRootFiles = {
    "ZRVOVT.IMG",   "ZRVOVT.COM",         "ZRVOVT.FON",          "ZRVO.EXE",
    "ZRVOSCAN.EXE", "ZRVOCFG.EXE",        "CHKLIST.DOC",         "VRSLIST.DOC",
    "README.DOC",   "ZRVOUTIL\\PART.EXE", "ZRVOUTIL\\README.DOC"};

constexpr std::array<std::string_view, 11> kProgramFiles = {
    "ZRVOVT.IMG",          "ZRVOVT.COM",  "ZRVO.EXE",    "ZRVOVT.CFG", "ZRVOSCAN.EXE",
    "ZRVOCFG.EXE",         "CHKLIST.DOC", "VRSLIST.DOC", "README.DOC", "ZRVOUTIL\\PART.EXE",
    "ZRVOUTIL\\README.DOC"};

// The text is read in pieces of this size, each searched for a block on its own.
constexpr size_t kChunk = 4095;

std::string OnDrive(char letter, std::string_view rest) {
    std::string path{letter, ':', '\\'};
    path += rest;
    return path;
}

void RemoveDirectoryOnce(char letter, const std::string& path) {
    if (!Failed(dos::RemoveDirectory(path)))
        return;
    // A directory that is its drive's current one cannot be removed.
    static_cast<void>(dos::ChangeDirectory(OnDrive(letter, "")));
    static_cast<void>(dos::RemoveDirectory(path));
}

// Reads the whole text through the stream, as the chunks it is searched in.
bool WriteCleanedText(TextStream& in, TextStream& out, bool& hadContent,
                      const std::string& autoexec) {
    const std::string text = in.ReadAll();
    std::string cleaned;
    for (size_t at = 0; at < text.size(); at += kChunk) {
        const std::string_view chunk = std::string_view(text).substr(at, kChunk);
        hadContent = true;
        if (RemoveStartupBlock(chunk, cleaned) != std::string_view::npos)
            console::ConsolePrintf("\n\r%s %s", "Uninstall Zorvo in", autoexec.c_str());
        if (!out.Write(cleaned))
            return false;
    }
    return true;
}

}  // namespace

void DeleteAndReport(std::string_view path) {
    if (Failed(dos::Delete(path)))
        return;
    const std::string name(path);
    console::ConsolePrintf("\n\r%s %s", "Delete", name.c_str());
}

char FirstFixedDrive() {
    for (uint8_t drive = 1; drive <= 26; ++drive) {
        // AL as the call leaves it: 1 for a fixed medium, else 0 or, when the call
        // fails, the low byte of the error code. A drive that answers "invalid
        // function" (1), as a network drive does, is taken for fixed as well.
        bool removable = true;
        const DosError e = dos::IsRemovable(drive, removable);
        const uint8_t al = Failed(e) ? static_cast<uint8_t>(e) : (removable ? 0 : 1);
        if (al == 1)
            return static_cast<char>('A' + drive - 1);
    }
    return 'B';
}

void RemoveStartupBlocks(char letter) {
    const std::string autoexec = OnDrive(letter, "AUTOEXEC.BAT");
    const std::string backup = OnDrive(letter, "AUTOEXEC.HVX");
    heap::Block work = heap::Allocate(kChunk + 1);
    if (!work)
        return;
    uint8_t attributes = 0;
    if (Failed(dos::GetAttributes(autoexec, attributes)))
        return;
    static_cast<void>(dos::SetAttributes(
        autoexec, static_cast<uint8_t>(attributes & ~(kReadOnly | kHidden | kSystem))));

    bool hadContent = false;
    bool written = false;
    if (auto in = TextStream::Open(autoexec, "r")) {
        static_cast<void>(dos::Delete(backup));
        if (auto out = TextStream::Open(backup, "w")) {
            written = WriteCleanedText(*in, *out, hadContent, autoexec);
            out->Close();
        }
        in->Close();
    }
    if (hadContent && written) {
        uint16_t count = 0;
        dos::Handle handle = 0;
        bool readBack = false;
        if (!Failed(dos::Open(backup, dos::kOpenRead, handle))) {
            readBack = !Failed(dos::Read(handle, work.span().first(kChunk), count));
            static_cast<void>(dos::Close(handle));
        }
        if (!readBack) {
            // What was written cannot be read back: nothing is put in the file's place.
        } else if (count == 0) {
            // The file held nothing but the block: the drive is left without one.
            static_cast<void>(dos::Delete(autoexec));
            static_cast<void>(dos::Delete(backup));
        } else {
            static_cast<void>(
                scan_common::ReplaceFile(backup, autoexec, OnDrive(letter, "ZRVOAUTO.OLD")));
        }
    } else if (hadContent) {
        // The cleaned text did not wholly reach the disk: the file stays as it is.
        static_cast<void>(dos::Delete(backup));
    }
    static_cast<void>(dos::SetAttributes(autoexec, attributes));
}

void RemoveInstallation(char letter, RemovalMode mode) {
    for (std::string_view file : kRootFiles)
        DeleteAndReport(OnDrive(letter, file));
    if (mode == RemovalMode::Uninstall)
        DeleteAndReport(OnDrive(letter, "ZRVO.RPT"));

    const std::string folder = OnDrive(letter, "ZRVO\\");
    for (std::string_view file : kProgramFiles)
        DeleteAndReport(folder + std::string(file));
    dos::FindRecord found;
    for (DosError e = dos::FindFirst(folder + "hvx$ptn.*", 0, found); !Failed(e);
         e = dos::FindNext(found))
        DeleteAndReport(folder + found.name);

    RemoveDirectoryOnce(letter, OnDrive(letter, "ZRVO\\ZRVOUTIL"));
    RemoveDirectoryOnce(letter, OnDrive(letter, "ZRVO"));
    RemoveStartupBlocks(letter);
}

}  // namespace zrvo::install
