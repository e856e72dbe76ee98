// ReadRescueFile: three reads, each of which must be whole.
#include "zrvo/install/rescue_file.h"

#include <span>

#include "platform/dos.h"

namespace zrvo::install {

using namespace platform;

namespace {

bool ReadWhole(dos::Handle handle, std::span<uint8_t> into) {
    uint16_t count = 0;
    // DOS reports success for a read that meets the end of the file and only gives a smaller
    // count, so the count has to match too.
    return !Failed(dos::Read(handle, into, count)) && count == into.size();
}

}  // namespace

RescueRead ReadRescueFile(RescueRecords& records) {
    dos::Handle handle = 0;
    if (Failed(dos::Open("A:\\ZRVO.RES", dos::kOpenRead, handle)))
        return RescueRead::CannotOpen;
    // The first short read stops the chain, and records then holds a mixture of new and old bytes.
    const bool whole = ReadWhole(handle, records.partitionRecord) &&
                       ReadWhole(handle, records.bootRecord) &&
                       ReadWhole(handle, records.cmosTypes);
    static_cast<void>(dos::Close(handle));
    return whole ? RescueRead::Read : RescueRead::Short;
}

}  // namespace zrvo::install
