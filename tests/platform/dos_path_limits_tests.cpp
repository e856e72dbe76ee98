// DOS's path lengths in a tree deeper than they allow: a directory is made
// current only while its path fits the 64 bytes of the current directory, and
// every directory that can be made current can be listed and its files opened.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

TEST(DosPathLimits, ADirectoryIsMadeCurrentOnlyWhereAllItsServicesWork) {
    TestMachine m;
    std::string host;
    for (int depth = 0; depth <= 60; ++depth) {
        m.folder('C').Write(host + "X.COM", std::to_string(depth));
        host += "D/";
    }
    std::string dir;  // the path below the root, as the current directory gives it
    for (int depth = 1; depth <= 60; ++depth) {
        dir += dir.empty() ? "D" : "\\D";
        const bool fits = dir.size() <= 63;
        EXPECT_EQ(dos::ChangeDirectory("D"), fits ? DosError::None : DosError::PathNotFound)
            << depth;
        std::string current;
        ASSERT_EQ(dos::GetCurrentDirectory(0, current), DosError::None);
        EXPECT_LE(current.size(), 63u);
        if (!fits) {
            // A search and an open by the full path still go as far as 128 bytes.
            const std::string full = "C:\\" + dir + "\\X.COM";
            dos::Handle h = 0;
            EXPECT_EQ(dos::Open(full, dos::kOpenRead, h) == DosError::None, full.size() <= 127)
                << depth;
            static_cast<void>(dos::Close(h));
            continue;
        }
        EXPECT_EQ(current, dir);
        dos::FindRecord record;
        ASSERT_EQ(dos::FindFirst("*.*", 0, record), DosError::None) << depth;
        EXPECT_STREQ(record.name, "X.COM");
        dos::Handle h = 0;
        ASSERT_EQ(dos::Open(record.name, dos::kOpenRead, h), DosError::None) << depth;
        static_cast<void>(dos::Close(h));
    }
    // A directory made where it could never be made current is refused too.
    ASSERT_EQ(dos::ChangeDirectory("\\" + std::string(dir, 0, 61)), DosError::None);
    EXPECT_EQ(dos::MakeDirectory("NEW"), DosError::PathNotFound);
    EXPECT_EQ(dos::MakeDirectory("N"), DosError::None);
    EXPECT_EQ(dos::ChangeDirectory("N"), DosError::None);
}

}  // namespace
