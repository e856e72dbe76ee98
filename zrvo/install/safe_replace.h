// Putting a new version of a file in the place of the old one without a moment
// in which the name holds neither: the old file steps aside under a name of the
// suite's own, the new one takes the name, and only then the old one goes.
#pragma once

#include <string>
#include <string_view>

namespace zrvo::install {

// The name the old file takes meanwhile: X:\ZRVOAUTO.OLD on the file's drive.
std::string AsideName(std::string_view path);

// Moves replacement onto path (both on one drive). When path does not exist the
// replacement is simply renamed. False when nothing was changed, or when the
// old file had to be put back.
bool ReplaceFile(std::string_view path, std::string_view replacement);

}  // namespace zrvo::install
