// 8.3 names and the ~N aliases of folder drives.
#include <gtest/gtest.h>

#include "platform/short_names.h"

namespace {

using platform::IsDosName;
using platform::ShortNames;

TEST(ShortNames, WhichHostNamesAreDosNames) {
    struct Case {
        const char* name;
        bool dos;
    } cases[] = {
        {"COMMAND.COM", true},  {"README", true},
        {"A.B", true},          {"$ZRVO~1.TMP", true},
        {"12345678.123", true}, {"readme.txt", false},
        {"123456789", false},   {"A.1234", false},
        {"A.B.C", false},       {".PROFILE", false},
        {"A B.TXT", false},     {"A+B.TXT", false},
        {"FILE.", false},       {"", false},
        {"CAF\xC3\x89", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDosName(c.name), c.dos) << c.name;
}

TEST(ShortNames, AliasesFollowTheLongNameRules) {
    ShortNames names;
    names.Assign({"Program Files", "program.exe", "PROGRAM.EXE", "x.tar.gz", "a+b=c.txt", "....",
                  "verylongname.document", "verylongname.docx", "con", "NUL.TXT"});
    struct Case {
        const char* host;
        const char* dos;
    } cases[] = {
        {"PROGRAM.EXE", "PROGRAM.EXE"},
        {"program.exe", "PROGRA~1.EXE"},
        {"Program Files", "PROGRA~1"},
        {"x.tar.gz", "XTAR~1.GZ"},
        {"a+b=c.txt", "A_B_C~1.TXT"},
        {"....", "_~1"},
        {"verylongname.docx", "VERYLO~2.DOC"},
        {"verylongname.document", "VERYLO~1.DOC"},
        {"con", "CON~1"},
        {"NUL.TXT", "NUL~1.TXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names.DosName(c.host), c.dos) << c.host;
        EXPECT_EQ(names.HostName(c.dos), c.host) << c.dos;
    }
}

TEST(ShortNames, TenAndMoreCollisionsShortenTheStem) {
    ShortNames names;
    std::vector<std::string> hosts;
    for (int i = 0; i < 12; ++i)
        hosts.push_back("collision number " + std::to_string(i + 10) + ".txt");
    names.Assign(hosts);
    EXPECT_EQ(names.DosName(hosts[0]), "COLLIS~1.TXT");
    EXPECT_EQ(names.DosName(hosts[8]), "COLLIS~9.TXT");
    EXPECT_EQ(names.DosName(hosts[9]), "COLLI~10.TXT");
    EXPECT_EQ(names.DosName(hosts[11]), "COLLI~12.TXT");
}

TEST(ShortNames, AssignmentsStayWhileNamesComeAndGo) {
    ShortNames names;
    names.Assign({"long name one.txt", "long name two.txt"});
    EXPECT_EQ(names.DosName("long name two.txt"), "LONGNA~2.TXT");
    names.Forget("long name one.txt");
    names.Assign({"long name two.txt", "long name three.txt"});
    EXPECT_EQ(names.DosName("long name two.txt"), "LONGNA~2.TXT");
    EXPECT_EQ(names.DosName("long name three.txt"), "LONGNA~1.TXT");
}

}  // namespace

// A directory's names let go of and assigned again from what was kept give every
// name the DOS name it had, even after the host folder changed in between.
TEST(ShortNames, KeptNamesGiveTheSameNamesAgain) {
    ShortNames names;
    names.Assign({"Annual Report 1991.txt", "Annual Report 1992.txt", "readme.txt", "con",
                  "Notes.txt", "notes.txt", "PLAIN.COM", "lower.com"});
    ShortNames kept = names.Kept();
    EXPECT_LT(kept.Size(), 8u);  // PLAIN.COM is its own name: nothing kept for it
    // In the meantime: the first alias's file went, colliding names came.
    kept.Assign({"Annual Report 1992.txt", "Annual Report 1993.txt", "README.TXT", "readme.txt",
                 "con", "Notes.txt", "notes.txt", "NOTES.TXT", "PLAIN.COM", "LOWER.COM",
                 "lower.com"});
    for (const char* host : {"Annual Report 1992.txt", "readme.txt", "con", "Notes.txt",
                             "notes.txt", "PLAIN.COM", "lower.com"})
        EXPECT_EQ(kept.DosName(host), names.DosName(host)) << host;
    EXPECT_EQ(kept.DosName("readme.txt"), "README.TXT");
    EXPECT_EQ(kept.DosName("lower.com"), "LOWER.COM");
    for (const char* host : {"Annual Report 1993.txt", "README.TXT", "NOTES.TXT", "LOWER.COM"}) {
        const std::string& dos = kept.DosName(host);
        EXPECT_NE(dos.find('~'), std::string::npos) << host << " " << dos;
        EXPECT_EQ(kept.HostName(dos), host);
    }
    EXPECT_EQ(kept.HostName("ANNUAL~1.TXT"), "Annual Report 1991.txt");  // never reused
}
