// The cleaner's results: 0 when the virus was removed, else one negative code
// naming what stopped the repair. The cleaner prints nothing; callers turn
// these into messages.
#pragma once

#include <cstdint>

namespace zrvo::removal {

enum RemovalResult : int16_t {
    kRemoved = 0,
    kNoRepairRecord = -1,  // the table of the file's kind has no record for the number
    kCannotRead = -2,      // no working copy to open, no start block, or under 768 bytes
    kNoJumpAtStart = -3,   // COM method 0 on a file that starts with no near jump or call
    kAlreadyDamaged = -4,  // the repaired file fails its check
    kNoWorkingCopy = -5,   // the working copy cannot be made
    kNoMemory = -6,        // no buffer for a block copy or a shift
    kSeekFailed = -7,      // a seek did not reach the position asked for
    kShortRead = -8,       // a read gave fewer bytes than asked for
    kShortWrite = -9,      // a write took fewer bytes than given, or the drive refused a change
};

// Notifier codes passed to the caller's notifier by CleanInfectedFile.
inline constexpr int kNotifyNoRecord = 3;
inline constexpr int kNotifyDamaged = 4;

}  // namespace zrvo::removal
