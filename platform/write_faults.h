// Test hook for the programs that change users' files: one changing call to a
// drive (create, write, set length, delete, rename, set attributes, set date)
// can be made to fail, so that a test can walk every "the disk refused" path
// for N = 1, 2, ... and check after each run that nothing was lost.
#pragma once

namespace platform::write_faults {

// Counting from now, the n-th changing call fails once (a write writes nothing,
// the other calls give AccessDenied); every other call works. 0 turns it off.
void FailWrite(long n);
// Changing calls seen since the last FailWrite; a run that saw fewer than n
// calls went through without the fault.
long WritesSeen();

// For the DOS services: counts one changing call; true when it is the one to fail.
bool TakeFault();

}  // namespace platform::write_faults
