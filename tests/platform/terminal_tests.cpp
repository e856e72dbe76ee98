// The terminal side of the screen: code page 437 as Unicode, cursor tracking and
// moves, and the decoding of terminal key sequences.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/console/terminal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

TEST(Terminal, Cp437IsShownAsUnicode) {
    auto shown = [](std::string_view bytes) {
        std::string out;
        for (char c : bytes)
            AppendUtf8(out, Cp437ToUnicode(static_cast<unsigned char>(c)));
        return out;
    };
    EXPECT_EQ(shown("plain"), "plain");
    EXPECT_EQ(shown("\xC9\xCD\xBB\xBA\xB3\xC4\xDA\xBF\xC0\xD9"), "╔═╗║│─┌┐└┘");
    EXPECT_EQ(shown("\x81\x82\x9B\xE1\xFB\xF8\xFE\xB0\xDB"), "üé¢ß√°■░█");
    EXPECT_EQ(shown("\x01\x1B\x7F\x07\x0D"), "☺←⌂•♪");  // never a raw control to the terminal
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
        {std::string(24, '\n') + std::string(250, 'x'), 24, 10},
        {std::string(20, 'x') + "\r" + std::string(9, 'y') + "\b", 0, 8},
        {"Verifying C:\\DIR\\\tX", 0, 25},
        {std::string(17, '\x01') + std::string("\x0E\x0C\x0B\x00\xFF", 5), 0,
         22},  // glyphs, not controls
    };
    for (const Case& c : cases) {
        TestMachine m;
        console::WriteConsole(c.text);
        EXPECT_EQ(console::GetCursor().row, c.row) << c.text;
        EXPECT_EQ(console::GetCursor().column, c.column) << c.text;
    }
}

// What a terminal receives for a program's output in the line view: DOS's line
// feed keeps the column, the last column wraps at once, and every move is
// relative to where the program's text began.
TEST(Terminal, LineViewShowsTheScreenAsDosMovesOverIt) {
    struct Case {
        const char* name;
        std::function<void()> write;
        std::string terminal;
    } cases[] = {
        {"a line feed keeps the column", [] { console::WriteStdout("ab\ncd"); }, "ab\r\n\x1b[2Ccd"},
        {"the 80th character wraps before a carriage return",
         [] { console::WriteStdout(std::string(80, 'x') + "\rY"); },
         std::string(80, 'x') + "\r\nY"},
        {"a back space is one step left", [] { console::WriteStdout("ab\bc\a"); }, "ab\bc\a"},
        {"the cursor set back moves up and right",
         [] {
             console::WriteStdout("abc\r\n");
             console::SetCursor({0, 1});
             console::WriteStdout("X");
         },
         "abc\r\n\x1b[1A\x1b[1CX"},
        {"code page 437 as Unicode",
         [] { console::WriteStdout(std::string("\xDB\x01\x1B\x00", 4)); }, "█☺← "},
        {"console output joins the same view", [] { console::WriteConsole("\rVerifying A"); },
         "Verifying A"},
    };
    for (const Case& c : cases) {
        TestMachine m;
        m.machine().ShowStdoutAsTerminal(true);
        c.write();
        EXPECT_EQ(m.Stdout(), c.terminal) << c.name;
    }

    // Thirty lines scroll the terminal as they scroll the screen: plain lines.
    TestMachine m;
    m.machine().ShowStdoutAsTerminal(true);
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        console::Printf("L%d\r\n", i);
        expected += 'L';
        expected += std::to_string(i);
        expected += "\r\n";
    }
    console::Printf("%s", std::string(79, '-').c_str());
    console::Printf("+*");
    EXPECT_EQ(m.Stdout(), expected + std::string(79, '-') + "+\r\n*");
    EXPECT_EQ(screen::CellAt({1, 24}).character, '-');
    EXPECT_EQ(screen::CellAt({80, 24}).character, '+');
    EXPECT_EQ(screen::CellAt({1, 25}).character, '*');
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

// Standard output through a pipe and console output straight to the terminal
// (zrvoscan ... | tee log): a reader like tee takes its time and shows what it
// read on the same terminal. The screen still shows both in the order written,
// and a prompt written before a key wait is on it while the program waits.
TEST(Terminal, StandardOutputThroughAPipeKeepsItsPlaceBeforeConsoleOutputAndKeyWaits) {
    int pipe[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pipe), 0);
    TempDir dir;
    const int screenFd =
        open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(screenFd, 0);
    std::thread reader([&] {
        char bytes[4096];
        for (;;) {
            pollfd ready{pipe[1], POLLIN, 0};
            poll(&ready, 1, -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Shown before it is taken, so that "taken" means "on the screen".
            const ssize_t n = recv(pipe[1], bytes, sizeof bytes, MSG_PEEK);
            if (n <= 0)
                return;
            ASSERT_EQ(write(screenFd, bytes, static_cast<size_t>(n)), n);
            ASSERT_EQ(recv(pipe[1], bytes, static_cast<size_t>(n), 0), n);
        }
    });
    {
        TestMachine m("C", "x");
        m.machine().UseHostOutput(pipe[0], screenFd);
        console::Printf("Found Virus\n");
        console::WriteConsole("\rVerifying");
        console::Printf("\n    Press any key to continue.");
        bios::ReadKey();
        EXPECT_EQ(dir.Read("screen"), "Found Virus\nVerifying\n    Press any key to continue.");
    }
    shutdown(pipe[0], SHUT_WR);
    reader.join();
    close(pipe[0]);
    close(pipe[1]);
    close(screenFd);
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
    // The sequences of one terminal type that sends both kinds of Home and End.
    const KeyTable table = KeyTableFor("screen");
    for (const Case& c : cases) {
        std::optional<uint16_t> key;
        EXPECT_EQ(DecodeTerminalKey(table, c.input, c.more, key), c.used)
            << testing::PrintToString(c.input);
        EXPECT_EQ(key, c.key) << testing::PrintToString(c.input);
    }
}

}  // namespace
