// The option grammar: where switch characters are found, what a target keeps,
// and which command lines call for the usage text.
#include "zrvoscan/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrvoscan {
namespace {

struct ParseCase {
    const char* tail;
    const char* expected;  // "A D S R N M B | file name | targets", see Describe
};

// Gives one column per option in the order A D S R M B, with a dot for an option that is off: "/nm
// -NB" becomes "....MB".
std::string Describe(const CommandLine& line) {
    const CommandOptions& o = line.options;
    std::string text;
    text += o.allFiles ? 'A' : '.';
    text += o.deleteInfected ? 'D' : '.';
    text += o.includeSubdirectories ? 'S' : '.';
    text += o.reportMode ? 'R' : '.';
    text += o.skipMemory ? 'M' : '.';
    text += o.skipBoot ? 'B' : '.';
    text += " " + o.reportFileName + " |";
    for (const std::string& target : line.targets)
        text += " " + target;
    return text;
}

// A switch character also ends the target it touches, so "C:\MY-DIR" is cut to "C:\MY" and the D
// of "DIR" turns deletion on. With a '/' in the tail the '-' stays part of the name. After /R the
// rest of the word is the file name, yet a "/S" inside it still counts as an option.
TEST(ParseCommandLine, AppliesOptionsAndCutsTargets) {
    const ParseCase cases[] = {
        {"C: /A/S", "A.S... ZORIDUZ.RPT | C:"},
        {"C: -A-S", "A.S... ZORIDUZ.RPT | C:"},
        {"C: /A-S", "A.S... ZORIDUZ.RPT | C:"},
        // The '/' is found first; the text before it is never looked at again.
        {"C: -A/S", "..S... ZORIDUZ.RPT | C:"},
        {"A:/S", "..S... ZORIDUZ.RPT | A:"},
        {"C:\\MY-DIR", ".D.... ZORIDUZ.RPT | C:\\MY"},
        {"C:\\MY-DIR/S", "..S... ZORIDUZ.RPT | C:\\MY-DIR"},
        {"C:\\DOS /R", "...R.. ZORIDUZ.RPT | C:\\DOS"},
        {"C:\\DOS /RSCAN.TXT", "...R.. SCAN.TXT | C:\\DOS"},
        {"C:\\DOS /RSCAN.TXT/S", "..SR.. SCAN.TXT/S | C:\\DOS"},
        {"C:\\DOS/rscan.txt", "...R.. scan.txt | C:\\DOS"},
        {"C: /ALL /s /d", "ADS... ZORIDUZ.RPT | C:"},
        {"C: /nm -NB", "....MB ZORIDUZ.RPT | C:"},
        {"C: /NMX /A /A", "A...M. ZORIDUZ.RPT | C:"},
        {"  a:\t c:\\dos  b:x.com ", "...... ZORIDUZ.RPT | a: c:\\dos b:x.com"},
    };
    for (const ParseCase& c : cases) {
        CommandLine line;
        ASSERT_TRUE(ParseCommandLine(c.tail, line)) << c.tail;
        EXPECT_EQ(Describe(line), c.expected) << c.tail;
    }
}

// The causes are a missing target, an unknown letter, an N without M or B, and a switch character
// with nothing after it. In "/RMY-FILE.TXT" the '-' starts an option F, which does not exist.
TEST(ParseCommandLine, CallsForUsage) {
    const char* cases[] = {
        "",
        "   ",
        "/S",
        "-A /S",
        "A: /X",
        "A: /N",
        "A: /NX",
        "A: /",
        "A: /A/",
        "C:\\DIR-1",
        "A:/Q",
        "/RSCAN.TXT",
        "C: /RMY-FILE.TXT",
    };
    for (const char* tail : cases) {
        CommandLine line;
        EXPECT_FALSE(ParseCommandLine(tail, line)) << "'" << tail << "'";
    }
}

// The tail ends in a space, so the text appended below becomes a 25th target instead of
// lengthening the last one.
TEST(ParseCommandLine, TakesTwentyFourTargetsAndRefusesMore) {
    std::string tail;
    for (int i = 0; i < 24; ++i)
        tail += "C:\\D" + std::to_string(i) + " ";
    CommandLine line;
    ASSERT_TRUE(ParseCommandLine(tail, line));
    EXPECT_EQ(line.targets.size(), 24u);
    EXPECT_EQ(line.targets.back(), "C:\\D23");

    CommandLine more;
    EXPECT_FALSE(ParseCommandLine(tail + "C:\\D24", more));
}

}  // namespace
}  // namespace zrvoscan
