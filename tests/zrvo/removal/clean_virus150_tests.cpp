// The in-place routine for virus number 150: the jump displacement decides
// which stretch of the file is read, the file ends 2 bytes past it, and every
// failure leaves the file exactly as it was and says whether it repaired.
#include <gtest/gtest.h>

#include "cleaner_machine.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/removal/clean_virus150.h"

namespace cleaner_test {
namespace {

namespace sp = tools::specimens;
using zrvo::removal::CleanVirus150;

TEST(CleanVirus150, TheDisplacementChoosesTheBlockAndTheLength) {
    // The specimen's jump displacement is its host's length less 2.
    for (size_t length : {302u, 1002u}) {
        SCOPED_TRACE(length);
        CleanerMachine m;
        const Bytes host = ComHost(length, 15);
        const Bytes infected = sp::MakeSpecimen("Spec.Enc150", std::span<const uint8_t>(host));
        ASSERT_EQ(infected[1] | (infected[2] << 8), static_cast<int>(length - 2));
        m.Put("C:\\V.COM", infected);
        EXPECT_TRUE(CleanVirus150("C:\\V.COM"));
        EXPECT_EQ(m.Get("C:\\V.COM"), host);
        EXPECT_EQ(m.Stamp("C:\\V.COM").date, kOldStamp.date);
        EXPECT_EQ(m.Stamp("C:\\V.COM").time, kOldStamp.time);
        EXPECT_EQ(m.machine().Console(), "");
    }
}

TEST(CleanVirus150, FailuresLeaveTheFileAsItWas) {
    const Bytes infected = sp::MakeSpecimen("Spec.Enc150");
    Bytes backwards = infected;
    backwards[1] = 0xEC;  // a displacement of -20: its values would lie before the block
    backwards[2] = 0xFF;
    Bytes shortFile = infected;
    shortFile.resize(512);  // nothing follows the stretch read
    struct Case {
        const char* what;
        Bytes file;
        bool readOnly;
        std::string printed;
    };
    const Case cases[] = {
        {"cannot be opened for writing", infected, true, "fiie C:\\V.COM open error !!\a\n"},
        {"nothing behind the block", shortFile, false, "read file error!"},
        {"values outside the block", backwards, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanerMachine m;
        m.Put("C:\\V.COM", c.file, c.readOnly);
        EXPECT_FALSE(CleanVirus150("C:\\V.COM"));
        EXPECT_EQ(m.Get("C:\\V.COM"), c.file);
        EXPECT_EQ(m.Stamp("C:\\V.COM").date, kOldStamp.date);
        EXPECT_EQ(m.machine().Console(), c.printed);
    }
}

}  // namespace
}  // namespace cleaner_test
