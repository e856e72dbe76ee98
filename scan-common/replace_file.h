// Puts a file that was written whole under a temporary name in the place of
// another, so that a write that fails never leaves a cut file behind: the old
// file steps aside under a third name, the new one takes its name, and only
// then is the old one deleted. DOS's rename does not replace a file, hence the
// three steps.
#pragma once

#include <string_view>

namespace scan_common {

// False (the old file back under its name, the new file deleted) when the
// names could not be changed. A file found only under the aside name, left by a
// replacement that was cut off, is put back under its name before anything else.
bool ReplaceFile(std::string_view newPath, std::string_view path, std::string_view asidePath);

// Deletes a file when it exists; a disk that can only be read is not asked to
// write when there is nothing to delete.
void RemoveIfPresent(std::string_view path);

}  // namespace scan_common
