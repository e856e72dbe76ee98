// ReplaceFile: a new file takes the old one's place, and a replacement cut off
// between its renames is recovered, never deleted, the next time.
#include "scan-common/replace_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace {

using zorvo::testing::TestMachine;

bool Replace(TestMachine& m) {
    bool replaced = false;
    m.Run([&](std::string_view) {
        replaced = scan_common::ReplaceFile("C:\\NEW.TXT", "C:\\FILE.TXT", "C:\\ASIDE.TXT");
        return 0;
    });
    return replaced;
}

TEST(ReplaceFile, PutsTheNewFileInTheOldOnesPlace) {
    TestMachine m;
    m.folder('C').Write("FILE.TXT", "old");
    m.folder('C').Write("NEW.TXT", "new");
    EXPECT_TRUE(Replace(m));
    EXPECT_EQ(m.folder('C').Read("FILE.TXT"), "new");
    EXPECT_FALSE(m.folder('C').Exists("NEW.TXT"));
    EXPECT_FALSE(m.folder('C').Exists("ASIDE.TXT"));
}

TEST(ReplaceFile, AFileLeftOnlyUnderTheAsideNameIsPutBackFirst) {
    // The old file stepped aside, then the run ended before the new one took its name.
    TestMachine m;
    m.folder('C').Write("ASIDE.TXT", "the only copy");
    m.folder('C').Write("NEW.TXT", "new");
    EXPECT_TRUE(Replace(m));
    EXPECT_EQ(m.folder('C').Read("FILE.TXT"), "new");
    EXPECT_FALSE(m.folder('C').Exists("ASIDE.TXT"));

    // With both names present the aside copy is stale: the replacement had finished.
    m.folder('C').Write("ASIDE.TXT", "stale");
    m.folder('C').Write("NEW.TXT", "newer");
    EXPECT_TRUE(Replace(m));
    EXPECT_EQ(m.folder('C').Read("FILE.TXT"), "newer");
    EXPECT_FALSE(m.folder('C').Exists("ASIDE.TXT"));
}

}  // namespace
