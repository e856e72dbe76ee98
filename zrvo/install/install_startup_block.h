// The AUTOEXEC step of an installation: the start-up block goes at the top of
// X:\AUTOEXEC.BAT and the file as it was is kept in X:\AUTOEXEC.HVX.
#pragma once

namespace zrvo::install {

enum class StartupBlockResult {
    Written,
    CannotCreate,  // no AUTOEXEC.BAT, and none could be made; or no backup could be made
    CannotOpen,    // AUTOEXEC.BAT exists but could not be opened a second time
    NotWritten,    // the backup or the new file was not wholly written: the file is unchanged
};

// The new AUTOEXEC.BAT is written beside the old one and put in its place only when
// all of it is on the disk, so the old file is never left cut or empty.
StartupBlockResult InstallStartupBlock(char letter);

}  // namespace zrvo::install
