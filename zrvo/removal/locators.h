// The 25 locator routines: for COM viruses whose place in the file does not
// follow from a jump at its start, each computes that place from the file's
// first 768 bytes, as the virus itself recorded it there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zrvo::removal {

inline constexpr size_t kStartBlockSize = 768;
using StartBlock = std::span<const uint8_t, kStartBlockSize>;

inline constexpr uint8_t kFirstLocator = 0x10;
inline constexpr uint8_t kLastLocator = 0x28;

// A locator's position V (negative where the routine's word counts as signed),
// or none when a word it must read lies outside the start block.
using Locator = std::optional<int32_t> (*)(StartBlock block);

// Entry i is the routine for locator number 0x10 + i.
extern const std::array<Locator, kLastLocator - kFirstLocator + 1> kLocators;

// The routine for a locator number, or null for a number outside 0x10 to 0x28.
Locator FindLocator(uint8_t number);

}  // namespace zrvo::removal
