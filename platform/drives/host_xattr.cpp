// getxattrat, which the C library does not wrap yet.
#include "platform/drives/host_xattr.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform {

// Tries the raw system call until one failure counts as the kernel lacking it, then answers ENOSYS
// at once for the rest of the process, on every thread.
ssize_t GetXattrAt(int dirFd, const char* name, const char* attribute, char* value, size_t size) {
    static std::atomic<bool> haveAt{true};
    if (haveAt) {
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        constexpr long kGetxattrat = 464;
        long n =
            syscall(kGetxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
        // Other errors, such as ENODATA for an absent attribute, are real answers: they go back
        // with errno untouched and the call stays in use.
        if (n >= 0 || (errno != ENOSYS && errno != EINVAL && errno != EBADF))
            return n;
        haveAt = false;
    }
    errno = ENOSYS;
    return -1;
}

}  // namespace platform
