// DOS text streams: CR LF on the disk, Ctrl-Z as the end.
#include <gtest/gtest.h>

#include "platform/text_stream.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

// Drives TextStream on drive C of a test machine and compares the raw bytes in the host folder
// with the text that goes through the stream. The machine must exist before Open is called, since
// Open works on the current machine. Each written stream is closed, reset or left to go out of
// scope before its file is read back, so the checks see the finished file.
TEST(TextStream, WritesLineEndsAsCrLf) {
    TestMachine m;
    auto out = TextStream::Open("C:\\ZRVO.RPT", "w");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->Write("DATE: 03-07-1992\n\n"));
    EXPECT_TRUE(out->Printf("%s %d\n", "Files:", 12));
    out->Close();
    EXPECT_EQ(m.folder('C').Read("ZRVO.RPT"), "DATE: 03-07-1992\r\n\r\nFiles: 12\r\n");
    auto more = TextStream::Open("C:\\ZRVO.RPT", "a");
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->Write("end"));
    more.reset();
    EXPECT_EQ(m.folder('C').Read("ZRVO.RPT"), "DATE: 03-07-1992\r\n\r\nFiles: 12\r\nend");
}

TEST(TextStream, ReadingDropsCrAndStopsAtCtrlZ) {
    TestMachine m;
    // The second line ends in CR CR LF and both CRs are dropped, which gives PATH C:\DOS. The 0x1A
    // ends the text: last comes back although no line end follows it, the next ReadLine gives
    // nullopt, and hidden is not seen by either way of reading.
    m.folder('C').Write("AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS\r\r\nlast\x1Ahidden\r\n");
    auto in = TextStream::Open("AUTOEXEC.BAT", "r");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->ReadLine(), "@ECHO OFF");
    EXPECT_EQ(in->ReadLine(), "PATH C:\\DOS");
    EXPECT_EQ(in->ReadLine(), "last");
    EXPECT_EQ(in->ReadLine(), std::nullopt);
    auto all = TextStream::Open("AUTOEXEC.BAT", "r");
    EXPECT_EQ(all->ReadAll(), "@ECHO OFF\nPATH C:\\DOS\nlast");
}

TEST(TextStream, AppendingWritesOverAClosingCtrlZ) {
    TestMachine m;
    // The Ctrl-Z is the last byte here. If the append went after it, a reader that stops at Ctrl-Z
    // would not reach the new line.
    m.folder('C').Write("AUTOEXEC.BAT", "PATH C:\\DOS\r\n\x1A");
    {
        auto out = TextStream::Open("AUTOEXEC.BAT", "a");
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->Write("C:\\ZRVO\\ZRVOVT\n"));
    }
    EXPECT_EQ(m.folder('C').Read("AUTOEXEC.BAT"), "PATH C:\\DOS\r\nC:\\ZRVO\\ZRVOVT\r\n");
}

TEST(TextStream, LongTextsCrossReadBlocks) {
    TestMachine m;
    std::string text;
    // The lines come to 18890 characters, 20890 bytes on the disk once each of the 2000 line ends
    // has gained its CR.
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    {
        auto out = TextStream::Open("BIG.TXT", "w");
        ASSERT_TRUE(out->Write(text));
    }
    auto in = TextStream::Open("BIG.TXT", "r");
    EXPECT_EQ(in->ReadAll(), text);
    EXPECT_FALSE(TextStream::Open("NONE.TXT", "r"));
    EXPECT_FALSE(TextStream::Open("X.TXT", "rb+"));
}

}  // namespace
