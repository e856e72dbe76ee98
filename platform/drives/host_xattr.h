// An extended attribute of a name in a host directory, asked of the directory's
// descriptor (one lookup of the name, not of the whole path).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

// The value of attribute for name in the directory dirFd, a final link not
// followed, as getxattr returns it: its length, or -1 with errno set. errno is
// ENOSYS when the kernel has no getxattrat (before Linux 6.13); the caller then
// asks by path.
ssize_t GetXattrAt(int dirFd, const char* name, const char* attribute, char* value, size_t size);

}  // namespace platform
