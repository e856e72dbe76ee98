// The file primitives of the generic repair, all on the open working copy:
// 32-bit positions from the start of the file, every seek checked, and the
// cleaner's result codes for what goes wrong.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace zrvo::removal {

class RepairFile {
  public:
    explicit RepairFile(platform::dos::Handle handle) : handle_(handle) {}

    // Copies count bytes from `from` to `to` through one buffer of count + 1 bytes.
    int16_t BlockCopy(uint32_t to, uint32_t from, uint32_t count);
    int16_t ReadWord(uint32_t at, uint16_t& value);
    int16_t WriteWord(uint32_t at, uint16_t value);
    // Offset then segment; gives segment * 16 + offset.
    int16_t ReadFarAddress(uint32_t at, uint32_t& linear);
    // Writes the normalised form: offset linear mod 16, segment linear / 16.
    int16_t WriteFarAddress(uint32_t at, uint32_t linear);
    // Moves everything from start + distance on down to start, 1024 bytes at a time.
    int16_t ShiftDown(uint32_t start, uint32_t distance);
    int16_t Truncate(uint32_t length);
    int16_t Length(uint32_t& length);

    int16_t Read(uint32_t at, uint8_t* bytes, uint16_t count);
    int16_t Write(uint32_t at, const uint8_t* bytes, uint16_t count);

  private:
    int16_t SeekTo(uint32_t at);
    platform::dos::Handle handle_;
};

}  // namespace zrvo::removal
