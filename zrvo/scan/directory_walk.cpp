// SplitTargetPath, WalkDirectory and BreakKeyPressed. The walk changes into each
// directory by its full name and back with "..", takes one find record and one
// work buffer per level, and hands the engine every file by its full name.
#include "zrvo/scan/directory_walk.h"

#include <cstring>

#include "engine/engine.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "zrvo/scan/infection_dialogue.h"

namespace zrvo {

using namespace platform;

namespace {

constexpr uint8_t kFilesMask = kReadOnly | kHidden | kSystem | kArchive;
constexpr uint8_t kEverythingMask =
    kReadOnly | kHidden | kSystem | kVolumeLabel | kDirectory | kArchive;
constexpr uint8_t kOpenReadShared = dos::kOpenRead | 0x40;  // deny none

// Names the walk never scans: the network's and the disk tools' own files, and
// backup and renamed copies of infected files (NAME.VR0 to NAME.VR9).
bool IsSkippedName(std::string_view name) {
    return name == "DIRSTAMP.SYS" || name.starts_with("NET$") || name.starts_with("Q$") ||
           name.find(".VR") != std::string_view::npos;
}

bool IsExecutableName(std::string_view name) {
    for (const char* extension : {".COM", ".EXE", ".BIN", ".OVL", ".SYS"}) {
        if (name.find(extension) != std::string_view::npos)
            return true;
    }
    return false;
}

// The current directory of a drive (0 = the current one) as a path to change back
// to, or empty when the drive has none.
std::string CurrentDirectoryOf(uint8_t drive) {
    std::string directory;
    if (Failed(dos::GetCurrentDirectory(drive, directory)))
        return {};
    if (drive == 0)
        return "\\" + directory;
    return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + directory;
}

// One level's work buffer, where the names of its subdirectories are built.
class WorkBuffer {
  public:
    explicit WorkBuffer(size_t size) : block_(heap::Allocate(size)) {}
    explicit operator bool() const { return static_cast<bool>(block_); }
    // directory, '\' and name, within the buffer (a longer name is cut).
    std::string_view Join(std::string_view directory, std::string_view name) {
        char* out = reinterpret_cast<char*>(block_.data());
        const size_t room = block_.size() - 1;
        size_t length = 0;
        for (std::string_view part : {directory, std::string_view("\\"), name}) {
            const size_t n = std::min(part.size(), room - length);
            std::memcpy(out + length, part.data(), n);
            length += n;
        }
        out[length] = '\0';
        return {out, length};
    }

  private:
    heap::Block block_;
};

// The full names of the files of the current directory: drive, ':', '\' and the
// DOS current directory, then the entry's name.
std::string FullNamePrefix() {
    std::string prefix(1, static_cast<char>('A' + dos::GetCurrentDrive()));
    prefix += ':';
    prefix += CurrentDirectoryOf(0);
    if (prefix.back() != '\\')
        prefix += '\\';
    return prefix;
}

// The files of the current directory. Returns −1 after a break key, else 0.
int ScanFiles(ScanState& state) {
    int result = 0;
    const std::string prefix = FullNamePrefix();
    std::string fullName;
    dos::FindRecord entry;
    for (DosError e = dos::FindFirst(state.fileSpec, kFilesMask, entry); !Failed(e);
         e = dos::FindNext(entry)) {
        const std::string_view name = entry.name;
        if (IsSkippedName(name))
            continue;
        if (!state.allFiles && !IsExecutableName(name))
            continue;
        fullName.assign(prefix).append(name);

        dos::Handle handle = 0;
        if (Failed(dos::Open(fullName, kOpenReadShared, handle))) {
            console::ConsolePrintf("%s%s\n\r", "ERROR : failed to open ", fullName.c_str());
            break;  // the rest of this directory is not scanned
        }
        static_cast<void>(dos::Close(handle));
        if (BreakKeyPressed()) {
            result = -1;
            break;
        }

        ++state.counters.filesChecked;
        unsigned infections = 0;
        console::ConsolePrintf("\n\r%s%s", "Scanning ", fullName.c_str());
        for (;;) {
            const uint16_t virus = engine::ScanFile(fullName, state.virusName, state.packerKind);
            if (virus == 0)
                break;
            ++infections;
            const char action =
                InfectionDialogue(state, state.virusName.data(), fullName, state.packerKind, virus);
            if (BreakKeyPressed()) {
                result = -1;
                break;
            }
            if (action != 'C')
                break;
        }
        if (infections > 1)
            ++state.counters.multipleInfections;
    }
    return result;
}

}  // namespace

void SplitTargetPath(ScanState& state, std::string& path) {
    // The path's drive may not be the current one; changing into the path as a
    // test must leave that drive's current directory as it was too.
    const std::string currentDirectory = CurrentDirectoryOf(0);
    std::string pathDirectory;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = static_cast<char>(path[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z')
            pathDirectory = CurrentDirectoryOf(static_cast<uint8_t>(letter - 'A' + 1));
    }

    state.fileSpec = "*.*";
    if (!path.empty() && (path.back() == '\\' || path.back() == ':')) {
        if (path.back() == '\\')
            path.pop_back();
    } else if (Failed(dos::ChangeDirectory(path))) {
        size_t cut = path.rfind('\\');
        size_t specStart = cut + 1;
        if (cut == std::string::npos) {
            // No '\' at all: the file spec follows the drive ('C:FORMAT.COM').
            cut = path.size() >= 2 && path[1] == ':' ? 2 : 0;
            specStart = cut;
        }
        state.fileSpec = path.substr(specStart);
        path.resize(cut);
    }

    if (!pathDirectory.empty())
        static_cast<void>(dos::ChangeDirectory(pathDirectory));
    if (!currentDirectory.empty())
        static_cast<void>(dos::ChangeDirectory(currentDirectory));
}

int WalkDirectory(ScanState& state, std::string_view directory, bool includeSubdirectories) {
    WorkBuffer buffer(directory.size() + 15);
    if (!buffer) {
        console::ConsolePrintf("\n\r%s\r\n", "Invalid drive/path specified.");
        static_cast<void>(dos::ChangeDirectory(".."));
        return -1;
    }
    if (Failed(dos::ChangeDirectory(directory))) {
        if (directory.size() != 2)
            return -1;
        // 'C:' stands for the root of the drive.
        static_cast<void>(dos::ChangeDirectory("\\"));
    }

    if (includeSubdirectories) {
        dos::FindRecord entry;
        for (DosError e = dos::FindFirst("*.*", kEverythingMask, entry); !Failed(e);
             e = dos::FindNext(entry)) {
            if ((entry.attribute & kDirectory) == 0 || entry.name[0] == '.')
                continue;
            if (WalkDirectory(state, buffer.Join(directory, entry.name), true) == -1) {
                static_cast<void>(dos::ChangeDirectory(".."));
                return -1;
            }
        }
    }

    const int result = ScanFiles(state);
    static_cast<void>(dos::ChangeDirectory(".."));
    return result;
}

bool BreakKeyPressed() {
    if (!bios::KeyWaiting())
        return false;
    const uint16_t key = bios::ReadKey();
    return (key & 0xFF) == 0x03 || key == keys::kCtrlBreak;
}

}  // namespace zrvo
