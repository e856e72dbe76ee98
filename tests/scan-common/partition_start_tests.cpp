// The first partition's start from its table entry: the CHS start on disks
// partitioned the DOS way, the linear start where the CHS fields are unusable.
#include <gtest/gtest.h>

#include <array>

#include "scan-common/partition_start.h"

namespace scan_common {
namespace {

struct EntryCase {
    const char* name;
    uint8_t type, head, sectorAndCylinderHigh, cylinderLow;
    uint32_t lba;
    bool found;
    ChsAddress start;
};

TEST(FirstPartitionStart, ChsWhenUsableElseLinear) {
    const platform::DiskGeometry geometry{306, 4, 17};  // 10 MB
    const EntryCase cases[] = {
        {"DosLayoutHeadOne", 0x06, 1, 1, 0, 17, true, {0, 1, 1}},
        {"DosLayoutWithoutLinearStart", 0x06, 1, 1, 0, 0, true, {0, 1, 1}},
        {"AlignedAt2048", 0x06, 0, (2048 % 17) + 1, 2048 / 68, 2048, true, {30, 0, 9}},
        // 1023/254/63: the CHS fields say "use the linear start".
        {"ChsMarker", 0x06, 254, 0xFF, 0xFF, 2048, true, {30, 0, 9}},
        {"ChsDisagreesWithLinear", 0x06, 1, 1, 0, 2048, true, {30, 0, 9}},
        {"CylinderHighBits", 0x06, 0, 0x40 | 1, 0x2C, 300 * 68, true, {300, 0, 1}},
        {"EmptyEntry", 0x00, 1, 1, 0, 17, false, {}},
        {"NothingUsable", 0x06, 0, 0, 0, 0, false, {}},
        {"LinearBeyondTheDisk", 0x06, 254, 0xFF, 0xFF, 306 * 68, false, {}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 512> record{};
        uint8_t* entry = record.data() + 446;
        entry[1] = c.head;
        entry[2] = c.sectorAndCylinderHigh;
        entry[3] = c.cylinderLow;
        entry[4] = c.type;
        for (int i = 0; i < 4; ++i)
            entry[8 + i] = static_cast<uint8_t>(c.lba >> (8 * i));
        ChsAddress start{99, 99, 99};
        ASSERT_EQ(FirstPartitionStart(record, geometry, start), c.found);
        if (c.found) {
            EXPECT_EQ(start.cylinder, c.start.cylinder);
            EXPECT_EQ(start.head, c.start.head);
            EXPECT_EQ(start.sector, c.start.sector);
        }
    }
}

}  // namespace
}  // namespace scan_common
