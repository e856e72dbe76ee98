// The installation's file copies: in pieces of 4096 bytes, each copy given its
// source's date and time.
#pragma once

#include <string_view>

namespace zrvo {
struct ScreenState;
}

namespace zrvo::install {

enum class CopyResult { Copied, NoSource, Failed };

// Copies source to destination in pieces, giving it the source's date and time;
// shows nothing.
CopyResult CopyKeepingStamp(std::string_view destination, std::string_view source);

// Copies source to destination, listing it in the output window; a failure is
// shown on the error line. 0 when copied (and when the source cannot be opened),
// -1 when the copy failed.
int CopyFile(ScreenState& s, std::string_view destination, std::string_view source);

}  // namespace zrvo::install
