// The physical limit of an entry-point scan of a host folder: walk the tree with
// plain system calls and, for every file, open it, read its first 1024 bytes,
// read 1024 bytes at its entry point and close it. Nothing else.
//
//   bench_host_floor [--find | --confined] FOLDER
//
// --find adds, for every file, the two calls a DOS find record of a host folder
// cannot do without: its size, stamp and mode (a stat) and its hidden and system
// bits (the user.DOSATTRIB attribute), each asked of the directory by name as the
// folder drive asks them. --confined opens each file as a folder drive that keeps
// to its folder must: by its path beneath the folder with no link followed
// (openat2), and sees that what it opened is a regular file (fstat) before it
// reads. Prints the number of files and the bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/entry_point.h"
#include "platform/drives/host_xattr.h"

namespace {

struct Totals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
    unsigned long attributes = 0;  // files with a user.DOSATTRIB value
};

bool withFind = false;
bool confined = false;
int rootFd = -1;

// The attribute by name from the directory's descriptor, as the folder drive
// asks it; older kernels are asked through /proc/self/fd, a path of its own.
void ReadDosAttrib(int dir, const char* name, Totals& totals) {
    char value[32];
    ssize_t n = platform::GetXattrAt(dir, name, "user.DOSATTRIB", value, sizeof value - 1);
    if (n < 0 && errno == ENOSYS) {
        char path[4200];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir, name);
        n = lgetxattr(path, "user.DOSATTRIB", value, sizeof value - 1);
    }
    if (n > 0)
        ++totals.attributes;
}

// relative: the file's path beneath the folder, for --confined.
void ScanFileAt(int dir, const char* name, const std::string& relative, Totals& totals) {
    if (withFind) {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        ReadDosAttrib(dir, name, totals);
    }
    int fd = -1;
    if (confined) {
        open_how how{};
        how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        fd = static_cast<int>(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            return;
        }
    } else {
        fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return;
    uint8_t buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        totals.bytes += static_cast<unsigned long long>(n);
        uint32_t entry = bench::EntryOffset({buffer, static_cast<size_t>(n)});
        ssize_t m = pread(fd, buffer, sizeof buffer, entry);
        if (m > 0)
            totals.bytes += static_cast<unsigned long long>(m);
    }
    close(fd);
    ++totals.files;
}

// relative: the directory's path beneath the folder, with its closing '/' ("" at
// the top); names are put after it and taken off again.
void Walk(int dir, std::string& relative, Totals& totals) {
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' &&
            (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        const size_t at = relative.size();
        if (confined)
            relative += e->d_name;
        if (type == DT_DIR) {
            int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (confined)
                relative += '/';
            if (sub >= 0)
                Walk(sub, relative, totals);
        } else if (type == DT_REG) {
            ScanFileAt(dirfd(d), e->d_name, relative, totals);
        }
        relative.resize(at);
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::string_view(argv[1]) == "--find" || std::string_view(argv[1]) == "--confined")) {
        withFind = true;
        confined = std::string_view(argv[1]) == "--confined";
        --argc;
        ++argv;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_host_floor [--find | --confined] FOLDER\n");
        return 2;
    }
    int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    rootFd = confined ? dup(root) : -1;
    Totals totals;
    std::string relative;
    Walk(root, relative, totals);
    std::printf("%lu files, %llu bytes read", totals.files, totals.bytes);
    if (withFind)
        std::printf(", %lu with DOS attributes", totals.attributes);
    std::printf("\n");
    return 0;
}
