// Runs every kept fuzz input through its harness: the inputs that once found a
// fault (and a few that reach deep), as hex text under regressions/<harness>/.
// A fault shows as a crash, a sanitizer report or a harness's own abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"

namespace fs = std::filesystem;

namespace {

struct Harness {
    const char* folder;
    int (*run)(const uint8_t*, size_t);
};

// Hex digits, any white space between them, '#' to the end of a line a comment.
std::vector<uint8_t> DecodeHex(const fs::path& file) {
    std::ifstream in(file);
    std::string line, digits;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c)))
                digits += c;
            else if (!std::isspace(static_cast<unsigned char>(c)))
                ADD_FAILURE() << file << ": not hex: " << c;
    }
    EXPECT_EQ(digits.size() % 2, 0u) << file;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

class FuzzRegressions : public testing::TestWithParam<Harness> {};

TEST_P(FuzzRegressions, KeptInputsRunClean) {
    fs::path dir = fs::path(ZORVO_FUZZ_REGRESSIONS) / GetParam().folder;
    std::vector<fs::path> inputs;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".hex")
                inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        auto bytes = DecodeHex(input);
        EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
    }
}

const Harness kHarnesses[] = {
#ifdef ZORVO_FUZZ_HAVE_DECODERS
    {"decoders", fuzz::FuzzDecoders},
#endif
#ifdef ZORVO_FUZZ_HAVE_PATTERN_SOURCE
    {"pattern_source", fuzz::FuzzPatternSource},
#endif
#ifdef ZORVO_FUZZ_HAVE_MACHINE
    {"pattern_loader", fuzz::FuzzPatternLoader},
    {"scan_file", fuzz::FuzzScanFile},
    {"machine_file", fuzz::FuzzMachineFile},
#endif
#ifdef ZORVO_FUZZ_HAVE_FAT_IMAGE
    {"fat_image", fuzz::FuzzFatImage},
#endif
};

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzRegressions, testing::ValuesIn(kHarnesses),
                         [](const testing::TestParamInfo<Harness>& info) {
                             return std::string(info.param.folder);
                         });

}  // namespace
