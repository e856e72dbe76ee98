// The ASCII rewrite in front of the TOML library: characters outside ASCII
// become escapes in strings and blanks in comments, are refused elsewhere, and
// the document means what it meant.
#include "platform/machine/toml_reader.h"

#include <gtest/gtest.h>

namespace {

// Runs small TOML texts through AsciiToml and compares either the rewritten text or the place of
// the refusal, then checks through ParseToml that values survive the rewrite and that a refusal
// arrives as the library's parse_error. In a case, ascii picks the branch: when it is set, line
// and column are not looked at and stay 0. Lines and columns count from 1.
struct Case {
    const char* name;
    const char* text;
    const char* ascii;  // nullptr: refused at line:column
    uint32_t line;
    uint32_t column;
};

const Case kCases[] = {
    {"PlainAscii", "a = 1\nb = \"x\"\n", "a = 1\nb = \"x\"\n", 0, 0},
    {"InBasicString",
     "l = \"Gr\xC3\xBC\xC3\x9F"
     "e\"\n",
     "l = \"Gr\\u00FC\\u00DFe\"\n", 0, 0},
    {"LiteralBecomesBasic", "p = 'C:\\\xC3\xA4\"'\n", "p = \"C:\\\\\\u00E4\\\"\"\n", 0, 0},
    {"InComment", "# \xC3\xA4!\na = 1\n", "#   !\na = 1\n", 0, 0},
    {"FourByteCharacter", "a = \"\xF0\x9F\x98\x80\"\n", "a = \"\\U0001F600\"\n", 0, 0},
    {"MultiLineBasic", "t = \"\"\"\n\xC3\xA4\n\\\"\"\"\"\"\"\n",
     "t = \"\"\"\n\\u00E4\n\\\"\"\"\"\"\"\n", 0, 0},
    {"MultiLineLiteral", "t = '''\n\xC3\xA4\\'''\n", "t = \"\"\"\n\\u00E4\\\\\"\"\"\n", 0, 0},
    {"QuotedKey", "'\xC3\xA4' = 1\n", "\"\\u00E4\" = 1\n", 0, 0},
    {"AfterALineEndingBackslash", "t = \"\"\"x\\  \n  \xC3\xA4\"\"\"\n",
     "t = \"\"\"x\\  \n  \\u00E4\"\"\"\n", 0, 0},
    {"BareKey", "e\xC3\xA4 = 1\n", nullptr, 1, 2},
    {"AfterAValue", "a = 1\nb = 2 \xC2\xA0\n", nullptr, 2, 7},
    {"TableHeader", "[dr\xC3\xAFves]\n", nullptr, 1, 4},
    {"AfterAnUnclosedString", "s = \"abc\n\xC3\xA4 = 1\n", nullptr, 2, 1},
    {"EscapeOfAWideCharacter", "v = \"\"\"!\\\xEF\xB9\xBF\"\"\"\n", nullptr, 1, 10},
    {"NotUtf8", "v = \"\xC3(\"\n", nullptr, 1, 6},
};

TEST(TomlReader, WideCharactersBecomeEscapesOrAreRefused) {
    for (const Case& c : kCases) {
        auto result = platform::AsciiToml(c.text);
        if (c.ascii) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name;
            EXPECT_EQ(std::get<std::string>(result), c.ascii) << c.name;
            // What is handed on must be safe for the library to read (the sanitizer
            // build stops here otherwise); a TOML error is fine.
            try {
                platform::ParseToml(c.text, "case.toml");
            } catch (const toml::parse_error&) {
            }
        } else {
            ASSERT_TRUE(std::holds_alternative<platform::TomlTextFault>(result)) << c.name;
            EXPECT_EQ(std::get<platform::TomlTextFault>(result).line, c.line) << c.name;
            EXPECT_EQ(std::get<platform::TomlTextFault>(result).column, c.column) << c.name;
        }
    }
}

TEST(TomlReader, TheDocumentMeansWhatItMeant) {
    // The first value checks that a literal string with a backslash and quotes comes back
    // unchanged after its turn into a basic one. In the second, the line end after the opening
    // quotes is dropped and the backslash at the end of the line swallows the break and the blanks
    // before x, while the two blanks before the euro sign stay.
    toml::table t = platform::ParseToml(
        "folder = '~/M\xC3\xBAsicas\\Old \"DOS\"'\n"
        "'k\xC3\xA9y' = \"\"\"\n  \xE2\x82\xAC\\\n   x\"\"\"  # \xC3\xA4\n",
        "m.toml");
    EXPECT_EQ(t["folder"].value_or(std::string()), "~/M\xC3\xBAsicas\\Old \"DOS\"");
    EXPECT_EQ(t["k\xC3\xA9y"].value_or(std::string()),
              "  \xE2\x82\xAC"
              "x");
}

TEST(TomlReader, ParseRefusesWithThePlace) {
    try {
        platform::ParseToml("a = 1\ne\xC3\xA4 = 1\n", "m.toml");
        // Reached only when nothing was thrown; without it an accepted document would pass the
        // test.
        FAIL() << "accepted";
    } catch (const toml::parse_error& error) {
        // The e is column 1 of the second line, so the refused character stands at column 2.
        EXPECT_EQ(error.source().begin.line, 2u);
        EXPECT_EQ(error.source().begin.column, 2u);
        EXPECT_EQ(std::string(error.description()),
                  "a character outside ASCII is allowed only in strings and comments");
    }
}

}  // namespace
