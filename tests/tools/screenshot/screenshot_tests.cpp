// zrvoshot: screen files back into video memory, and the PNG that ansilove draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/screenshot/screen_file_image.h"

namespace {

// Checks the two halves of the screenshot tool: a stored screen text is parsed into character and
// attribute bytes, and those bytes are drawn as a PNG by an external program. Both halves start
// from the same golden main menu file, read whole in binary. The refusal test damages copies of
// that text and compares the fault messages, while the drawing test reads the finished picture
// back and looks at its header.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kMainMenu = std::string(ZRVO_SHELL_GOLDEN_DIR) + "/main_menu_4_colour.txt";

TEST(ReadScreenFile, GivesTheCodePage437CellsAndAttributes) {
    std::string fault;
    const auto cells = screenshot::ReadScreenFile(ReadText(kMainMenu), fault);
    ASSERT_TRUE(cells) << fault;
    // Columns and rows count from 1, and a cell takes two bytes, character then attribute. Cell
    // (11, 1) is byte 20 with its attribute at 21; cell (80, 25) is byte 3998 with its attribute
    // at 3999.
    auto cell = [&](int x, int y) { return (*cells)[((y - 1) * 80 + (x - 1)) * 2]; };
    auto attr = [&](int x, int y) { return (*cells)[((y - 1) * 80 + (x - 1)) * 2 + 1]; };
    EXPECT_EQ(cell(1, 1), ' ');
    EXPECT_EQ(cell(2, 1), 0xDA);
    EXPECT_EQ(cell(1, 3), 0xB0);
    EXPECT_EQ(cell(11, 1), 'Z');
    EXPECT_EQ(attr(1, 1), 0x1E);
    EXPECT_EQ(attr(6, 19), 0x30);  // the selected item
    EXPECT_EQ(cell(80, 25), 0xB0);
    EXPECT_EQ(attr(80, 25), 0x1F);
}

TEST(ReadScreenFile, RefusesWhatIsNoScreenFile) {
    std::string text = ReadText(kMainMenu);
    std::string fault;
    EXPECT_FALSE(screenshot::ReadScreenFile("hello\n", fault));
    std::string shortLine = text;
    shortLine.erase(0, 1);  // the first line is one character short
    EXPECT_FALSE(screenshot::ReadScreenFile(shortLine, fault));
    EXPECT_EQ(fault, "line 1: fewer than 80 characters");
    std::string badHex = text;
    badHex[badHex.find("--\n") + 3] = 'x';
    EXPECT_FALSE(screenshot::ReadScreenFile(badHex, fault));
    EXPECT_EQ(fault, "line 27: 160 hex digits expected");
}

TEST(RenderPng, DrawsTheScreenNinePixelsByCell) {
    if (std::system("command -v ansilove > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ansilove is not installed";
    std::string fault;
    const auto cells = screenshot::ReadScreenFile(ReadText(kMainMenu), fault);
    ASSERT_TRUE(cells) << fault;
    const auto png = std::filesystem::temp_directory_path() / "zrvoshot-test.png";
    ASSERT_TRUE(screenshot::RenderPng(*cells, png.string(), fault)) << fault;
    const std::string bytes = ReadText(png.string());
    std::filesystem::remove(png);
    // The height is read from bytes 20 to 23, so the file must be longer than that.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first. The cast to uint8_t stops a char of 0x80 or
    // more from spreading its sign into the higher bytes.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 720u);  // 80 columns of 9 pixels
    EXPECT_EQ(be32(20), 400u);  // 25 rows of 16
}

}  // namespace
