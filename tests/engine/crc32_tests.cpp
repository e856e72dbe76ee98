// The pattern file's CRC-32 variant: register from 0, no final inversion.
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// The span borrows the characters, so the text must outlive it.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, CheckValueOfTheNineDigits) {
    EXPECT_EQ(engine::Crc32(Bytes("123456789")), 0x2DFD2D88u);
}

TEST(Crc32, EmptyInputLeavesTheRegisterAtZero) {
    EXPECT_EQ(engine::Crc32({}), 0u);
}

TEST(Crc32, ContinuesAcrossPieces) {
    // Without a final inversion the result is the register itself, so passing it on as the
    // starting value continues the sum over the next piece.
    uint32_t crc = engine::Crc32(Bytes("1234"));
    EXPECT_EQ(engine::Crc32(Bytes("56789"), crc), 0x2DFD2D88u);
}

}  // namespace
