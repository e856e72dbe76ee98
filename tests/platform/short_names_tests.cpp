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
