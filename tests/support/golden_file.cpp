// Golden files: read whole, compared whole.
#include "tests/support/golden_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvo::testing {

// Compares the output with the golden file in binary, so line ends count too, or, when the
// variable's value begins with 1, writes it there and returns without comparing. A missing golden
// file ends this function but not the calling test.
void ExpectGoldenFile(const std::filesystem::path& golden, const std::string& actual) {
    if (const char* update = std::getenv("ZORVO_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << golden;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "differs from " << golden;
}

}  // namespace zorvo::testing
