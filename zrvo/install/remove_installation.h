// Taking an installation of the suite off a drive: its files in the root and in
// X:\ZRVO, the two directories, and the start-up block in X:\AUTOEXEC.BAT. Shared
// by the uninstall and by installation, which clears a drive before it copies.
#pragma once

#include <string_view>

namespace zrvo::install {

enum class RemovalMode : char { Install = 'I', Uninstall = 'U' };

// Deletes the file; only a deletion that succeeded is listed in the output window.
void DeleteAndReport(std::string_view path);

// The first drive that IOCTL calls fixed, from A: on; 'B' when there is none.
char FirstFixedDrive();

// Writes its progress into the output window the caller opened. Only the
// uninstall deletes the report file.
void RemoveInstallation(char letter, RemovalMode mode);

// The AUTOEXEC.BAT clean-up step of RemoveInstallation on its own: every
// start-up block taken out, line ends made CR LF. The file is replaced only
// once its new text is wholly on the disk; on any failure it stays as it was.
void RemoveStartupBlocks(char letter);

}  // namespace zrvo::install
