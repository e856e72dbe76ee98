// The generic repair's file primitives. Every failure is reported: the repaired
// copy replaces a user's program, so a read or write that silently came up short
// would hand back a broken file.
#include "zrvo/removal/repair_file.h"

#include "platform/heap.h"
#include "zrvo/removal/removal_results.h"

namespace zrvo::removal {

using namespace platform;

namespace {
constexpr uint16_t kShiftBuffer = 1024;
}

int16_t RepairFile::SeekTo(uint32_t at) {
    uint32_t reached = 0;
    if (Failed(dos::Seek(handle_, static_cast<int32_t>(at), dos::kSeekSet, reached)) ||
        reached != at)
        return kSeekFailed;
    return kRemoved;
}

int16_t RepairFile::Read(uint32_t at, uint8_t* bytes, uint16_t count) {
    if (int16_t rc = SeekTo(at))
        return rc;
    uint16_t got = 0;
    if (Failed(dos::Read(handle_, {bytes, count}, got)) || got != count)
        return kShortRead;
    return kRemoved;
}

int16_t RepairFile::Write(uint32_t at, const uint8_t* bytes, uint16_t count) {
    if (int16_t rc = SeekTo(at))
        return rc;
    // DOS takes a write of nothing as "cut the file here": a copy of no bytes writes nothing.
    if (count == 0)
        return kRemoved;
    uint16_t put = 0;
    if (Failed(dos::Write(handle_, {bytes, count}, put)) || put != count)
        return kShortWrite;
    return kRemoved;
}

int16_t RepairFile::BlockCopy(uint32_t to, uint32_t from, uint32_t count) {
    // Every count the repair passes is a 16-bit field; a larger one cannot be read in one go.
    if (count > 0xFFFF)
        return kShortRead;
    heap::Block buffer = heap::Allocate(count + 1);
    if (!buffer)
        return kNoMemory;
    const auto n = static_cast<uint16_t>(count);
    if (int16_t rc = Read(from, buffer.data(), n))
        return rc;
    return Write(to, buffer.data(), n);
}

int16_t RepairFile::ReadWord(uint32_t at, uint16_t& value) {
    uint8_t b[2] = {};
    if (int16_t rc = Read(at, b, 2))
        return rc;
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return kRemoved;
}

int16_t RepairFile::WriteWord(uint32_t at, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Write(at, b, 2);
}

int16_t RepairFile::ReadFarAddress(uint32_t at, uint32_t& linear) {
    uint16_t offset = 0, segment = 0;
    if (int16_t rc = ReadWord(at, offset))
        return rc;
    if (int16_t rc = ReadWord(at + 2, segment))
        return rc;
    linear = uint32_t{segment} * 16 + offset;
    return kRemoved;
}

int16_t RepairFile::WriteFarAddress(uint32_t at, uint32_t linear) {
    if (int16_t rc = WriteWord(at, static_cast<uint16_t>(linear % 16)))
        return rc;
    return WriteWord(at + 2, static_cast<uint16_t>(linear / 16));
}

int16_t RepairFile::ShiftDown(uint32_t start, uint32_t distance) {
    heap::Block buffer = heap::Allocate(kShiftBuffer);
    if (!buffer)
        return kNoMemory;
    for (uint32_t p = start;; p += kShiftBuffer) {
        if (int16_t rc = SeekTo(p + distance))
            return rc;
        uint16_t got = 0;
        if (Failed(dos::Read(handle_, buffer.span(), got)))
            return kShortRead;
        if (got > 0)
            if (int16_t rc = Write(p, buffer.data(), got))
                return rc;
        if (got < kShiftBuffer)
            return kRemoved;
    }
}

int16_t RepairFile::Truncate(uint32_t length) {
    if (Failed(dos::SetLength(handle_, length)))
        return kShortWrite;
    return kRemoved;
}

int16_t RepairFile::Length(uint32_t& length) {
    if (Failed(dos::Seek(handle_, 0, dos::kSeekEnd, length)))
        return kSeekFailed;
    return kRemoved;
}

}  // namespace zrvo::removal
