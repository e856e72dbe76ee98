// Replacing a file by one written under a temporary name.
#include "scan-common/replace_file.h"

#include <cstdint>

#include "platform/dos.h"

namespace scan_common {

namespace dos = platform::dos;
using platform::Failed;

namespace {

bool Exists(std::string_view path) {
    uint8_t attributes = 0;
    return !Failed(dos::GetAttributes(path, attributes));
}

}  // namespace

void RemoveIfPresent(std::string_view path) {
    if (Exists(path))
        (void)dos::Delete(path);
}

bool ReplaceFile(std::string_view newPath, std::string_view path, std::string_view asidePath) {
    // An aside name without the file's own is a replacement that was cut off
    // between its renames: it holds the old file, which is put back first.
    if (!Exists(path) && Exists(asidePath) && Failed(dos::Rename(asidePath, path))) {
        (void)dos::Delete(newPath);
        return false;
    }
    RemoveIfPresent(asidePath);
    const bool hadOld = Exists(path);
    if (hadOld && Failed(dos::Rename(path, asidePath))) {
        (void)dos::Delete(newPath);
        return false;
    }
    if (Failed(dos::Rename(newPath, path))) {
        if (hadOld)
            (void)dos::Rename(asidePath, path);
        (void)dos::Delete(newPath);
        return false;
    }
    if (hadOld)
        (void)dos::Delete(asidePath);
    return true;
}

}  // namespace scan_common
