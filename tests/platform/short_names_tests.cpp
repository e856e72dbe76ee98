// 8.3 names and the ~N aliases of folder drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/drives/short_names.h"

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

TEST(ShortNames, AliasesOfManyNamesFillTheLowestFreeNumberOfTheirStem) {
    // Two stems that differ only from their sixth letter share the aliases of
    // ten and more; a number freed is given again before any higher one.
    ShortNames names;
    std::vector<std::string> hosts;
    for (int i = 0; i < 120; ++i) {
        hosts.push_back("abcdefgh " + std::to_string(1000 + i) + ".txt");
        hosts.push_back("abcdexyz " + std::to_string(1000 + i) + ".txt");
    }
    names.Assign(hosts);  // in host-name order: all of "abcdefgh" first
    EXPECT_EQ(names.DosName(hosts[0]), "ABCDEF~1.TXT");
    EXPECT_EQ(names.DosName(hosts[1]), "ABCDEX~1.TXT");
    EXPECT_EQ(names.DosName(hosts[2 * 9]), "ABCDE~10.TXT");
    EXPECT_EQ(names.DosName(hosts[2 * 98]), "ABCDE~99.TXT");
    EXPECT_EQ(names.DosName(hosts[2 * 99]), "ABCD~100.TXT");
    EXPECT_EQ(names.DosName(hosts[2 * 119]), "ABCD~120.TXT");
    EXPECT_EQ(names.DosName(hosts[2 * 9 + 1]), "ABCD~121.TXT");  // 10 to 99 are taken
    EXPECT_EQ(names.DosName(hosts[2 * 119 + 1]), "ABCD~231.TXT");
    names.Forget(hosts[2 * 50]);   // ABCDE~51
    names.Forget(hosts[2 * 4]);    // ABCDEF~5
    names.Forget(hosts[2 * 110]);  // ABCD~111
    names.Assign(
        {"abcdefgh new.txt", "abcdexyz new.txt", "abcdefgh newer.txt", "abcdefgh newest.txt"});
    EXPECT_EQ(names.DosName("abcdefgh new.txt"), "ABCDEF~5.TXT");
    EXPECT_EQ(names.DosName("abcdefgh newer.txt"), "ABCDE~51.TXT");
    EXPECT_EQ(names.DosName("abcdefgh newest.txt"), "ABCD~111.TXT");
    EXPECT_EQ(names.DosName("abcdexyz new.txt"), "ABCD~232.TXT");
    // A host name that looks like an alias holds its number, and frees it when it goes.
    ShortNames plain;
    plain.Assign({"LONGNA~1.TXT", "LONGNA~3.TXT", "long name a.txt", "long name b.txt"});
    EXPECT_EQ(plain.DosName("long name a.txt"), "LONGNA~2.TXT");
    EXPECT_EQ(plain.DosName("long name b.txt"), "LONGNA~4.TXT");
    plain.Forget("LONGNA~1.TXT");
    plain.Assign({"long name c.txt"});
    EXPECT_EQ(plain.DosName("long name c.txt"), "LONGNA~1.TXT");
}

// Seconds Assign takes for the names, the best of three runs.
double AssignSeconds(const std::vector<std::string>& hosts) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ShortNames names;
        names.Assign(hosts);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

TEST(ShortNames, AliasingNamesThatShareAPrefixTakesTimeInProportionToTheirCount) {
    auto names = [](int count) {
        std::vector<std::string> hosts;
        for (int i = 0; i < count; ++i)
            hosts.push_back("Annual Report " + std::to_string(1000000 + i) + ".txt");
        return hosts;
    };
    const double few = AssignSeconds(names(2000));
    const double many = AssignSeconds(names(8000));
    // Four times the names: four times the time and a little more for the sort;
    // sixteen times if each alias were found by trying every number before it.
    EXPECT_LT(many, 8 * few + 0.02) << many << " s against " << few << " s";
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

// Names that come and go by the thousand, forgotten, bound again and given over
// to other names: every name keeps its DOS name while it is held, no two hold the
// same one, and each leads back to its host name.
TEST(ShortNames, NamesHeldThroughManyChangesStayOneToOne) {
    ShortNames names;
    std::map<std::string, std::string> held;  // host -> DOS name when first seen
    std::mt19937 random(7);
    auto host = [&](int n) {
        switch (n % 3) {
            case 0:
                return "FILE" + std::to_string(n) + ".COM";
            case 1:
                return "file" + std::to_string(n) + ".com";
            default:
                return "Long file name " + std::to_string(n) + ".exe";
        }
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> listing;
        for (int i = 0; i < 200; ++i)
            listing.push_back(host(static_cast<int>(random() % 3000)));
        std::sort(listing.begin(), listing.end());
        listing.erase(std::unique(listing.begin(), listing.end()), listing.end());
        std::vector<uint32_t> slots;
        names.Assign(listing, &slots);
        for (size_t i = 0; i < listing.size(); ++i) {
            ASSERT_EQ(names.HostAt(slots[i]), listing[i]);
            held.try_emplace(listing[i], names.DosAt(slots[i]));
        }
        for (int i = 0; i < 80; ++i) {
            auto it = held.begin();
            std::advance(it, static_cast<long>(random() % held.size()));
            names.Forget(it->first);
            held.erase(it);
        }
        const std::string made = "MADE" + std::to_string(round) + ".TXT";
        names.Bind(made, made);
        held[made] = made;
    }
    std::set<std::string> dosNames;
    for (const auto& [hostName, dosName] : held) {
        EXPECT_EQ(names.DosName(hostName), dosName) << hostName;
        EXPECT_EQ(names.HostName(dosName), hostName) << dosName;
        EXPECT_TRUE(dosNames.insert(dosName).second) << dosName;
    }
    EXPECT_EQ(names.Size(), held.size());
    // A forgotten name has no DOS name, and its DOS name leads nowhere.
    for (int n = 0; n < 3000; ++n) {
        if (!held.contains(host(n))) {
            EXPECT_EQ(names.DosName(host(n)), "") << host(n);
        }
    }
}
