// ZRVOPART (ZRVOUTIL\PART.EXE on the diskette): makes the rescue file A:\ZRVO.RES
// that the menu program's rescue restore reads: the first hard disk's partition
// record, the boot record of its first partition, and CMOS registers 19h and 1Ah.
#pragma once

#include <string_view>

namespace zrvopart {

enum ExitStatus : int {
    kWritten = 0,
    kUsageShown = 1,
    kHardDiskError = 2,  // no hard disk, or its records cannot be read
    kDisketteError = 4,  // A: not ready, write-protected or full: no ZRVO.RES written
};

// Runs ZRVOPART with the DOS command tail; returns the exit status.
int Main(std::string_view commandTail);

}  // namespace zrvopart
