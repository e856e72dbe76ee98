// The check in front of the TOML library: characters outside ASCII pass in
// strings and comments and are refused everywhere else, with their place.
#include "platform/toml_reader.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    const char* text;
    uint32_t line;  // 0: accepted
    uint32_t column;
};

const Case kCases[] = {
    {"PlainAscii", "a = 1\nb = \"x\"\n", 0, 0},
    {"InBasicString",
     "label = \"Gr\xC3\xBC\xC3\x9F"
     "e\"\n",
     0, 0},
    {"InLiteralString", "p = 'C:\\\xC3\xA4'\n", 0, 0},
    {"InComment", "# \xC3\xA4\xC3\xB6\na = 1\n", 0, 0},
    {"InMultiLineBasic", "t = \"\"\"\n\xC3\xA4\n\\\"\"\"\xC3\xB6\"\"\"\n", 0, 0},
    {"InMultiLineLiteral", "t = '''\n\xC3\xA4\n'''\n", 0, 0},
    {"InQuotedKey", "\"\xC3\xA4\" = 1\n", 0, 0},
    {"EscapedQuoteKeepsTheString", "s = \"a\\\"\xC3\xA4\"\n", 0, 0},
    {"BareKey", "e\xC3\xA4 = 1\n", 1, 2},
    {"AfterAValue", "a = 1\nb = 2 \xC2\xA0\n", 2, 7},
    {"AfterAnUnclosedString", "s = \"abc\n\xC3\xA4 = 1\n", 2, 1},
    {"TableHeader", "[dr\xC3\xAFves]\n", 1, 4},
    {"AfterALineEndingBackslash", "t = \"\"\"x\\  \n\n  \xC3\xA4\"\"\"\n", 3, 3},
    {"AfterAnEscapedBackslash", "t = \"\"\"x\\\\\n\xC3\xA4\"\"\"\n", 0, 0},
    {"InArrayAndInlineTable",
     "a = [ 'x',\n \"\xC3\xA4\" ]\nt = { k = '\xC3\xA4', \"\xC3\xB6\" = 1 }\n", 0, 0},
    {"DottedQuotedKey", "a.\"\xC3\xA4\".b = 1\n", 0, 0},
    {"QuoteWhereNoStringBegins", "f =+'''\xCF\xAF'''\n", 1, 8},
    {"QuoteAfterABareWord", "r = 502+A'\xC3\xA4'\n", 1, 11},
};

TEST(TomlReader, NonAsciiIsRefusedOnlyOutsideStringsAndComments) {
    for (const Case& c : kCases) {
        auto fault = platform::FindNonAsciiOutsideStrings(c.text);
        if (c.line == 0) {
            EXPECT_FALSE(fault) << c.name;
            // What passes the check must be safe for the library to read (the
            // sanitizer build would stop here); a TOML error is fine.
            try {
                platform::ParseToml(c.text, "case.toml");
            } catch (const toml::parse_error&) {
            }
        } else {
            ASSERT_TRUE(fault) << c.name;
            EXPECT_EQ(fault->line, c.line) << c.name;
            EXPECT_EQ(fault->column, c.column) << c.name;
        }
    }
}

TEST(TomlReader, ParseRefusesWithThePlace) {
    try {
        platform::ParseToml("a = 1\ne\xC3\xA4 = 1\n", "m.toml");
        FAIL() << "accepted";
    } catch (const toml::parse_error& error) {
        EXPECT_EQ(error.source().begin.line, 2u);
        EXPECT_EQ(std::string(error.description()),
                  "a character outside ASCII is allowed only in strings and comments");
    }
    EXPECT_EQ(platform::ParseToml("a = 'x\xC3\xA4'", "m.toml")["a"].value_or(std::string()),
              "x\xC3\xA4");
}

}  // namespace
