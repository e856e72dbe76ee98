// Whole outputs compared with golden files kept beside the tests. With
// ZORVO_UPDATE_GOLDEN=1 in the environment the output is written to the file
// instead: review it against what it must show, then keep it.
#pragma once

#include <filesystem>
#include <string>

namespace zorvo::testing {

void ExpectGoldenFile(const std::filesystem::path& golden, const std::string& actual);

}  // namespace zorvo::testing
