// The checks the scan setup form makes before it starts a run: is the drive one
// that DOS knows, and is the directory or file text a DOS name.
#pragma once

#include <string_view>

namespace zrvo {

// DOS knows the drive (letter 'A'-'Z'): IOCTL "is the drive remote" does not fail.
bool IsDriveValid(char letter);

// The text after "X:" is a path DOS takes: components of at most 8 name and 3
// extension characters, none of ':', ';', '<', '=', '>', '?', space, '"', '+',
// ',', '/', '[', ']', '|' ('*' is allowed), no empty component, no '.' or '..'.
// An empty text and a text ending with '\' are valid.
bool IsValidPathName(std::string_view text);

}  // namespace zrvo
