// The layout builders behind MakeSpecimen, one per family of specimens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools::specimens::detail {

// Each returns the specimen file, or an empty vector with *error set.
using FileBuilder = std::vector<uint8_t> (*)(std::string_view name, std::span<const uint8_t> host,
                                             std::string* error);

std::vector<uint8_t> ComJump(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> ComNoHop(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> ComTwoHop(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> ComShort(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleA(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleB(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleC(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleD(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleE(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleF(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleG(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleH(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleI(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> RuleJ(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> Wrapped(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> Encoded150(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> CallNext5003(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> Builtin(std::string_view, std::span<const uint8_t>, std::string*);

// Spec.Loc10 to Spec.Loc28: the body in front of the host, found by a locator.
std::vector<uint8_t> LocatorFront(std::string_view, std::span<const uint8_t>, std::string*);
size_t LocatorHostMinimum(std::string_view name);  // 0 for other specimens
bool LocatorAligns(std::string_view name);

std::vector<uint8_t> ExeAppend(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> ExePrepend(std::string_view, std::span<const uint8_t>, std::string*);
std::vector<uint8_t> ExeJump5003(std::string_view, std::span<const uint8_t>, std::string*);

// Saved-byte places that the repair records name, as the builders lay them out.
inline constexpr uint16_t kEncoded150Region = 12;  // body offset of the 5 encoded bytes

}  // namespace tools::specimens::detail
