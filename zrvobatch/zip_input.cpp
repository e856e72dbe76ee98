// ZIP archives through libarchive (loaded with the first archive). Entries go below the temporary
// folder only: each path is checked before anything is created, every file is created anew without
// following links, and links in the archive are not unpacked at all.
#include "zrvobatch/zip_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "zrvobatch/archive_library.h"
#include "zrvobatch/lower_ascii.h"

namespace zrvobatch {

namespace {

// Unpacks a ZIP archive in one pass from front to back: UnpackZip reads a header, sorts the entry
// by type and name, and has WriteEntry stream its data before asking for the next header. Disk
// images go to one subfolder and other files to a second, where SafeComponents and MakeDirectories
// rebuild the entry's folders one component at a time. A refused or failed entry adds a line to
// problems and the loop goes on; the end of the archive or an unreadable header stops it.
// ArchiveFree releases the archive handle when UnpackZip returns.
struct ArchiveFree {
    const ArchiveLibrary* library;
    void operator()(archive* a) const { library->readFree(a); }
};

// The entry's path as relative components; empty when it climbs out or is absolute.
std::vector<std::string> SafeComponents(std::string_view path) {
    // The path is cut at both kinds of slash. Empty and "." components drop out, so "a/./b//c.txt"
    // gives a, b and c.txt; a ".." refuses the whole path, even "a/../b", which would have stayed
    // inside.
    std::vector<std::string> parts;
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return {};
    std::string part;
    auto finish = [&]() -> bool {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!finish())
                return {};
        } else if (c == '\0') {
            // The components are later passed on as C strings, which would end at the NUL and name
            // a different file.
            return {};
        } else {
            part += c;
        }
    }
    // No slash follows the last component, so it is finished here.
    if (!finish())
        return {};
    return parts;
}

// Makes the directories of parts[0 .. count) below root, refusing links on the way.
bool MakeDirectories(int rootFd, const std::vector<std::string>& parts, size_t count, int& dirFd) {
    // A duplicate of rootFd is walked, so the caller's descriptor stays open and dirFd is its own
    // to close even when count is 0. For "a/b/c.txt" with count 2 the loop makes a, then b inside
    // it, and leaves dirFd open on b. After a failure dirFd is -1.
    dirFd = dup(rootFd);
    for (size_t i = 0; i < count && dirFd >= 0; ++i) {
        // The result is not looked at: the directory may be there from an earlier entry, and the
        // openat below decides, failing when the name is a link or a plain file.
        mkdirat(dirFd, parts[i].c_str(), 0700);
        const int next = openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(dirFd);
        dirFd = next;
    }
    return dirFd >= 0;
}

bool WriteEntry(const ArchiveLibrary& lib, archive* a, int dirFd, const std::string& name) {
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first. dirFd
    // remains the caller's to close.
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = lib.dataBlock(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        // A warning from libarchive still delivers data; results worse than ARCHIVE_WARN end the
        // entry.
        if (r < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        const char* bytes = static_cast<const char*>(block);
        while (size > 0) {
            // pwrite may take less than it is given: when 4096 of 10000 bytes go out, the next
            // turn writes the other 5904 at offset + 4096.
            const ssize_t written = pwrite(fd, bytes, size, offset);
            if (written <= 0) {
                ok = false;
                break;
            }
            bytes += written;
            size -= static_cast<size_t>(written);
            offset += written;
        }
        if (!ok)
            break;
    }
    // Some write errors show up only at close, so its result counts too.
    if (close(fd) != 0)
        ok = false;
    return ok;
}

std::string ErrorText(const ArchiveLibrary& lib, archive* a) {
    const char* text = lib.errorString(a);
    return text ? text : "unreadable";
}

}  // namespace

bool IsImageName(std::string_view member) {
    const std::string name = LowerAscii(member);
    for (const char* extension : {".img", ".ima", ".dsk", ".vfd", ".flp", ".hdd"})
        if (name.ends_with(extension))
            return true;
    return false;
}

UnpackedArchive UnpackZip(const std::filesystem::path& archivePath,
                          const std::filesystem::path& folder) {
    UnpackedArchive result;
    result.files = folder / "files";
    const std::filesystem::path imageFolder = folder / "images";
    std::error_code error;
    std::filesystem::create_directory(result.files, error);
    std::filesystem::create_directory(imageFolder, error);

    std::string fault;
    const ArchiveLibrary* library = LoadArchiveLibrary(fault);
    if (library == nullptr) {
        result.problems.push_back("ZIP archives cannot be read: " + fault);
        return result;
    }
    const ArchiveLibrary& lib = *library;
    std::unique_ptr<archive, ArchiveFree> a(lib.readNew(), ArchiveFree{library});
    lib.supportFormatZip(a.get());
    if (lib.openFilename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        result.problems.push_back("damaged archive: " + ErrorText(lib, a.get()));
        return result;
    }
    const int filesFd = open(result.files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const int imagesFd = open(imageFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = lib.nextHeader(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            result.problems.push_back("damaged archive: " + ErrorText(lib, a.get()));
            break;
        }
        // A null name becomes an empty member, which has no components and is refused below.
        const char* rawName = lib.entryPathname(entry);
        const std::string member = rawName ? rawName : "";
        const mode_t type = lib.entryFiletype(entry);
        if (type == AE_IFDIR)
            continue;  // folders are made as their files need them
        // A hard link entry can carry the type of a regular file, so its link target is tested as
        // well.
        if (type != AE_IFREG || lib.entryHardlink(entry) != nullptr) {
            result.problems.push_back("entry '" + member + "' is a link: not unpacked");
            continue;
        }
        const std::vector<std::string> parts = SafeComponents(member);
        if (parts.empty()) {
            result.problems.push_back("entry '" + member +
                                      "' climbs out of the archive's folder: not unpacked");
            continue;
        }
        const bool image = IsImageName(member);
        int dirFd = -1;
        bool ok = false;
        std::string name = parts.back();
        if (image) {
            name = std::to_string(result.images.size());
            dirFd = dup(imagesFd);
            ok = dirFd >= 0 && WriteEntry(lib, a.get(), dirFd, name);
        } else {
            // parts is not empty here, so size() - 1 cannot wrap; for a file at the archive's top
            // it is 0 and the file lands directly in the files folder.
            ok = MakeDirectories(filesFd, parts, parts.size() - 1, dirFd) &&
                 WriteEntry(lib, a.get(), dirFd, name);
        }
        if (dirFd >= 0)
            close(dirFd);
        if (!ok) {
            result.problems.push_back(
                "entry '" + member + "' could not be unpacked" +
                (lib.errorNumber(a.get()) != 0 ? ": " + ErrorText(lib, a.get()) : std::string()));
            continue;
        }
        if (image)
            result.images.push_back({member, imageFolder / name});
        else
            result.haveFiles = true;
    }
    if (filesFd >= 0)
        close(filesFd);
    if (imagesFd >= 0)
        close(imagesFd);
    return result;
}

}  // namespace zrvobatch
