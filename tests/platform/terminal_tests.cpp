// The terminal side of the screen: code page 437 as Unicode, cursor tracking and
// moves, and the decoding of terminal key sequences.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

TEST(Terminal, Cp437IsShownAsUnicodeAndControlsStayControls) {
    EXPECT_EQ(Cp437ToUtf8("plain\r\n\a\b\t"), "plain\r\n\a\b\t");
    EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB\xBA\xB3\xC4\xDA\xBF\xC0\xD9"), "╔═╗║│─┌┐└┘");
    EXPECT_EQ(Cp437ToUtf8("\x81\x82\x9B\xE1\xFB\xF8\xFE\xB0\xDB"), "üé¢ß√°■░█");
    EXPECT_EQ(Cp437ToUtf8("\x01\x1B\x7F"), "☺←⌂");  // never a raw escape to the terminal
    EXPECT_EQ(UnicodeToCp437(U'é'), 0x82);
    EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
}

TEST(Terminal, CursorFollowsTtyOutput) {
    struct Case {
        std::string text;
        uint8_t row, column;
    } cases[] = {
        {"abc", 0, 3},
        {"abc\r", 0, 0},
        {"abc\n", 1, 3},
        {"abc\b\b", 0, 1},
        {"\b", 0, 0},
        {"a\tb", 0, 9},
        {"\a", 0, 0},
        {std::string(80, 'x'), 1, 0},
        {std::string(30, '\n'), 24, 0},
        // Long runs, where printing characters are counted a word at a time.
        {std::string(24, '\n') + std::string(250, 'x'), 24, 10},
        {std::string(20, 'x') + "\r" + std::string(9, 'y') + "\b", 0, 8},
        {"Verifying C:\\DIR\\\tX", 0, 25},
        {std::string(17, '\x01') + std::string("\x0E\x0C\x0B\x00\xFF", 5), 0,
         22},  // glyphs, not controls
    };
    for (const Case& c : cases) {
        ScreenCursor cursor;
        cursor.Advance(c.text);
        EXPECT_EQ(cursor.row, c.row) << c.text;
        EXPECT_EQ(cursor.column, c.column) << c.text;
    }
    EXPECT_EQ(CursorMove({3, 10}, {3, 10}), "");
    EXPECT_EQ(CursorMove({3, 10}, {3, 2}), "\r\x1b[2C");
    EXPECT_EQ(CursorMove({5, 10}, {3, 0}), "\x1b[2A\r");
    EXPECT_EQ(CursorMove({3, 0}, {4, 7}), "\x1b[1B\r\x1b[7C");
}

TEST(Terminal, RedirectedStdoutGetsExactBytesAndNoCursorMoves) {
    TestMachine m;
    console::Printf("Scanning %s\xC4", "C:\\");
    console::Cursor at = console::GetCursor();
    EXPECT_EQ(at.column, 0);  // redirected output is not on the screen
    console::WriteConsole("12345");
    at = console::GetCursor();
    EXPECT_EQ(at.column, 5);
    console::SetCursor({0, 0});
    console::WriteStdout("\n");
    EXPECT_EQ(m.Stdout(), "Scanning C:\\\xC4\n");
    EXPECT_EQ(m.Console(), "12345");
}

TEST(Terminal, StdoutOnATerminalIsTranslatedAndMovesTheCursor) {
    TestMachine m;
    m.machine().ShowStdoutAsTerminal(true);
    console::WriteStdout("\xDB file ");
    console::Cursor at = console::GetCursor();
    EXPECT_EQ(at.column, 7);
    console::WriteStdout("A:\\X.COM");
    console::SetCursor(at);
    console::WriteStdout("OK\r\n");
    EXPECT_EQ(m.Stdout(), "█ file A:\\X.COM\r\x1b[7COK\r\n");
}

TEST(Terminal, KeySequencesDecode) {
    struct Case {
        const char* input;
        bool more;
        size_t used;
        std::optional<uint16_t> key;
    } cases[] = {
        {"\x1b[A", true, 3, keys::kUp},          {"\x1bOB", true, 3, keys::kDown},
        {"\x1b[C", true, 3, keys::kRight},       {"\x1b[D", true, 3, keys::kLeft},
        {"\x1b[H", true, 3, keys::kHome},        {"\x1b[F", true, 3, keys::kEnd},
        {"\x1b[1~", true, 4, keys::kHome},       {"\x1b[4~", true, 4, keys::kEnd},
        {"\x1b[2~", true, 4, keys::kInsert},     {"\x1b[3~", true, 4, keys::kDelete},
        {"\x1b[5~", true, 4, keys::kPageUp},     {"\x1b[6~", true, 4, keys::kPageDown},
        {"\x1bOP", true, 3, keys::kF1},          {"\x1b[21~", true, 5, uint16_t(0x4400)},
        {"\x1b[1;5A", true, 6, keys::kUp},       {"\x1b", true, 0, std::nullopt},
        {"\x1b", false, 1, keys::kEscape},       {"\x1b[", true, 0, std::nullopt},
        {"\x1bx", true, 1, keys::kEscape},       {"\x1b[99~", true, 5, std::nullopt},
        {"\r", true, 1, keys::kEnter},           {"\n", true, 1, keys::kEnter},
        {"\x7f", true, 1, keys::kBackspace},     {"\t", true, 1, keys::kTab},
        {"\x03", true, 1, keys::kCtrlC},         {"y", true, 1, uint16_t(0x1579)},
        {"\xc3\xa9", true, 2, uint16_t(0x0082)}, {"\xc3", true, 0, std::nullopt},
        {"\xe2\x82\xac", true, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<uint16_t> key;
        EXPECT_EQ(DecodeTerminalKey(c.input, c.more, key), c.used)
            << testing::PrintToString(c.input);
        EXPECT_EQ(key, c.key) << testing::PrintToString(c.input);
    }
}

}  // namespace
