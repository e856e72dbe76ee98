// The screen memory: console output in a text window, rectangles, cursor, text
// mode, and the screen files with the key script's SNAP.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/console/screen_memory.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// A screen file written out from rows of ASCII characters and of attribute hex.
std::string File(const std::vector<std::string>& text, const std::vector<std::string>& attrs,
                 std::string_view cursor) {
    std::string out;
    for (const std::string& row : text)
        out += row + "\n";
    // A screen file has the character rows, a line of two dashes, the attribute rows with two hex
    // digits a cell, and the cursor as row, column and shape, counted from 0.
    out += "--\n";
    for (const std::string& row : attrs)
        out += row + "\n";
    return out + "cursor " + std::string(cursor) + "\n";
}

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A machine config with C: a folder, to which a test adds what it checks.
MachineConfig FolderMachine(const TempDir& folder) {
    MachineConfig config;
    // Drives are indexed from A: as 0, so index 2 is C:.
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = folder.path();
    config.start = "C:\\";
    return config;
}

void Fill(uint8_t character, uint8_t attribute) {
    std::vector<uint8_t> cells(screen::kScreenBytes);
    // A cell is two bytes, the character and then its attribute, hence the step of 2.
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = character;
        cells[i + 1] = attribute;
    }
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only Fill: the
    // calling test goes on.
    ASSERT_TRUE(screen::WriteRect(screen::kWholeScreen, cells));
}

TEST(Screen, StartsBlankInTheModeOfTheMachine) {
    TestMachine colour;
    EXPECT_EQ(colour.ScreenFile(),
              File(std::vector<std::string>(25, std::string(80, ' ')),
                   std::vector<std::string>(25, Repeat("07", 80)), "0 0 normal"));
    EXPECT_EQ(screen::TextMode(), screen::kModeColour80);
    TempDir c;
    MachineConfig config = FolderMachine(c);
    config.monochrome = true;
    TestMachine mono(config);
    // The first machine is still alive here, yet the screen functions, which take no machine,
    // already answer for the one made last.
    EXPECT_EQ(screen::TextMode(), screen::kModeMono);
}

TEST(Screen, ConsoleOutputWrapsAndScrollsInsideTheWindowInTheTextAttribute) {
    TestMachine m;
    Fill('.', 0x1F);
    ASSERT_TRUE(screen::SetWindow({5, 3, 12, 5}));  // 8 columns, 3 rows
    screen::SetAttribute(0x1E);
    // ABCDEFGH fills the first window row and wraps, IJ lands on the second and X on the third.
    // The next line feed scrolls once. The second backspace stops at the left edge, so Z replaces
    // Y and Q follows it. The last line feed scrolls again, which leaves the bottom row to LAST.
    console::WriteConsole("ABCDEFGHIJ\n\rX\r\nY\b\bZ\aQ\n");
    console::ConsolePrintf("\r%s", "LAST");

    std::vector<std::string> text(25, std::string(80, '.'));
    std::vector<std::string> attrs(25, Repeat("1F", 80));
    // Two scrolls: the top row now holds the X line, whose untouched cells kept
    // what was there; rows scrolled in are blank in the text attribute.
    text[2].replace(4, 8, "X.......");
    // Attribute rows hold two hex digits a cell, so the window's eight cells from column 4 are 16
    // digits from offset 8. Only the X was written in 1E; the seven cells beside it keep the 1F of
    // the fill.
    attrs[2].replace(8, 16, "1E" + Repeat("1F", 7));
    text[3].replace(4, 8, "ZQ      ");
    attrs[3].replace(8, 16, Repeat("1E", 8));
    text[4].replace(4, 8, "LAST    ");
    attrs[4].replace(8, 16, Repeat("1E", 8));
    // The cursor stands after LAST at window column 5, row 3. That is screen column 9, row 5
    // counted from 1, and 4 8 in the file, which counts from 0 and puts the row first.
    EXPECT_EQ(m.ScreenFile(), File(text, attrs, "4 8 normal"));
    EXPECT_EQ(screen::CursorInWindow().column, 5);
    EXPECT_EQ(screen::CursorInWindow().row, 3);
    // The console record keeps the text as it was sent, control characters included, whatever
    // became of it on the screen.
    EXPECT_EQ(m.Console(), "ABCDEFGHIJ\n\rX\r\nY\b\bZ\aQ\n\rLAST");
}

TEST(Screen, ControlCharactersActAsDosTreatsThem) {
    // The window is ten columns wide and starts at screen column 11, so the cases also show that
    // tab stops count from the window's left edge: after the a, the tab fills columns 2 to 8 and b
    // lands in column 9, which is screen column 19.
    struct Case {
        const char* name;
        std::string bytes;
        std::string row0;  // the first window row afterwards
        int column, row;   // cursor in the window, 1-based
    } cases[] = {
        {"LF moves down only", "ab\ncd", "ab        ", 5, 2},
        {"CR returns to the window's left", "abc\rX", "Xbc       ", 2, 1},
        {"BS moves back without erasing", "abc\b\bX", "aXc       ", 3, 1},
        {"BS stops at the window's left", "\b\ba", "a         ", 2, 1},
        {"BEL writes nothing", "a\ab", "ab        ", 3, 1},
        {"TAB writes spaces to the next eighth column", "a\tb", "a       b ", 10, 1},
        {"TAB at the right edge stops at the wrap", "abcdefghi\tX", "abcdefghi ", 2, 2},
        {"the last column wraps at once", "0123456789", "0123456789", 1, 2},
        {"0x00 and 0x1B are characters", std::string("\0\x1B", 2),
         std::string("\0\x1B", 2) + "        ", 3, 1},
    };
    for (const Case& c : cases) {
        TestMachine m;
        ASSERT_TRUE(screen::SetWindow({11, 6, 20, 9}));
        console::WriteConsole(c.bytes);
        // Ten cells of two bytes for the first window row; the loop below picks out the characters
        // and leaves the attributes.
        std::vector<uint8_t> row(20);
        ASSERT_TRUE(screen::ReadRect({11, 6, 20, 6}, row));
        std::string chars;
        for (size_t i = 0; i < row.size(); i += 2)
            chars += static_cast<char>(row[i]);
        EXPECT_EQ(chars, c.row0) << c.name;
        EXPECT_EQ(screen::CursorInWindow().column, c.column) << c.name;
        EXPECT_EQ(screen::CursorInWindow().row, c.row) << c.name;
    }
}

TEST(Screen, RectanglesCopyOutAndBackUnchanged) {
    TestMachine m;
    std::vector<uint8_t> image(screen::kScreenBytes);
    // The next byte is 7 or 8 higher, and the same place one row down is 97 higher (7 * 160 + 1,
    // modulo 256), so a copy that is off by a byte or a row cannot match.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + i / 160);
    ASSERT_TRUE(screen::WriteRect(screen::kWholeScreen, image));
    std::vector<uint8_t> back(screen::kScreenBytes);
    ASSERT_TRUE(screen::ReadRect(screen::kWholeScreen, back));
    EXPECT_EQ(back, image);
    // The cell at column x, row y starts at byte ((y - 1) * 80 + (x - 1)) * 2.
    screen::Cell cell = screen::CellAt({7, 15});
    EXPECT_EQ(cell.character, image[(14 * 80 + 6) * 2]);
    EXPECT_EQ(cell.attribute, image[(14 * 80 + 6) * 2 + 1]);

    // A box saved, written over and put back leaves the screen as it was.
    const screen::Rect box{7, 15, 75, 21};
    // Columns 7 to 75 and rows 15 to 21 both count their ends: 69 columns by 7 rows, two bytes a
    // cell.
    std::vector<uint8_t> saved(69 * 7 * 2);
    ASSERT_TRUE(screen::ReadRect(box, saved));
    EXPECT_EQ(saved[0], cell.character);
    EXPECT_EQ(saved[69 * 2], image[(15 * 80 + 6) * 2]);  // the box's second row
    // The window lies inside the box and holds 63 * 5 = 315 cells, so the 400 characters below
    // also make it scroll. Putting the box back can only restore the screen if that scrolling
    // stayed within the window.
    ASSERT_TRUE(screen::SetWindow({9, 16, 71, 20}));
    screen::ClearWindow();
    console::WriteConsole(std::string(400, 'x'));
    ASSERT_TRUE(screen::WriteRect(box, saved));
    ASSERT_TRUE(screen::ReadRect(screen::kWholeScreen, back));
    EXPECT_EQ(back, image);

    // Coordinates start at 1 and a rectangle must fit 80 by 25. The four fail by a column 0, a
    // column 81, a row 26, and a right edge left of the left one. The buffer is large enough for
    // the whole screen, so its size is not what is refused.
    for (const screen::Rect& bad : {screen::Rect{0, 1, 5, 5}, screen::Rect{1, 1, 81, 1},
                                    screen::Rect{1, 1, 1, 26}, screen::Rect{5, 1, 4, 1}}) {
        EXPECT_FALSE(screen::ReadRect(bad, back));
        EXPECT_FALSE(screen::WriteRect(bad, back));
        EXPECT_FALSE(screen::SetWindow(bad));
    }
    // Two cells need four bytes, so a buffer of three is refused.
    std::vector<uint8_t> small(3);
    EXPECT_FALSE(screen::ReadRect({1, 1, 2, 1}, small));
    EXPECT_FALSE(screen::WriteRect({1, 1, 2, 1}, small));
    ASSERT_TRUE(screen::ReadRect(screen::kWholeScreen, back));
    EXPECT_EQ(back, image);
}

TEST(Screen, CursorPlaceAndShapeShowInTheScreenFile) {
    TestMachine m;
    ASSERT_TRUE(screen::SetWindow({9, 16, 71, 20}));
    // Setting a window puts the cursor in its top left corner.
    EXPECT_EQ(screen::CursorOnScreen().column, 9);
    EXPECT_EQ(screen::CursorOnScreen().row, 16);
    // Window places count from 1: column 63 is 9 + 62 = 71 on the screen and row 5 is 16 + 4 = 20,
    // the window's last cell.
    screen::MoveCursor({63, 5});
    EXPECT_EQ(screen::CursorOnScreen().column, 71);
    EXPECT_EQ(screen::CursorOnScreen().row, 20);
    screen::MoveCursor({64, 1});  // outside the window: ignored
    screen::MoveCursor({1, 0});
    EXPECT_EQ(screen::CursorInWindow().column, 63);
    EXPECT_EQ(screen::CursorInWindow().row, 5);
    // The console's cursor counts from 0 over the whole screen, so row 20, column 71 is reported
    // as 19 and 70.
    EXPECT_EQ(console::GetCursor().row, 19);
    EXPECT_EQ(console::GetCursor().column, 70);

    const struct {
        screen::CursorShape shape;
        const char* line;
    } shapes[] = {{screen::CursorShape::Block, "cursor 19 70 block\n"},
                  {screen::CursorShape::Hidden, "cursor 19 70 hidden\n"},
                  {screen::CursorShape::Normal, "cursor 19 70 normal\n"}};
    for (const auto& s : shapes) {
        screen::SetCursorShape(s.shape);
        EXPECT_EQ(screen::GetCursorShape(), s.shape);
        std::string file = m.ScreenFile();
        EXPECT_EQ(file.substr(file.rfind("cursor")), s.line);
    }
    // Unlike MoveCursor, this may leave the window. Screen column 1 is then window column 1 - 9 +
    // 1 = -7. The next console output brings the cursor to the nearest place inside, column 9 of
    // row 20.
    screen::MoveCursorOnScreen({1, 25});
    EXPECT_EQ(screen::CursorInWindow().column, -7);  // the screen's corner, left of the window
    console::WriteConsole("a");  // console output starts inside the window again
    EXPECT_EQ(screen::CellAt({9, 20}).character, 'a');
}

TEST(Screen, ScreenFileShowsCodePage437AsUnicode) {
    TestMachine m;
    std::vector<uint8_t> row(160);
    const uint8_t chars[] = {0x00, 0x01, 0x07, 0x0A, 0x0D, 0x1B, 0x1F, 0x20, 0x41,
                             0x7F, 0x80, 0xB0, 0xC4, 0xDA, 0xE1, 0xFE, 0xFF};
    for (size_t i = 0; i < std::size(chars); ++i) {
        row[i * 2] = chars[i];
        // The attribute differs for each character: 0A, 1A and so on up to FA. The seventeenth
        // would be 0x10A, and the cast to a byte makes it 0A again, as the expected row shows.
        row[i * 2 + 1] = static_cast<uint8_t>(0x10 * i + 0x0A);
    }
    for (size_t i = std::size(chars); i < 80; ++i) {
        row[i * 2] = ' ';
        row[i * 2 + 1] = 0x8F;
    }
    // The cells are written directly because console output would act on bytes such as 0x07, 0x0A
    // and 0x0D instead of storing them.
    ASSERT_TRUE(screen::WriteRect({1, 1, 80, 1}, row));
    std::string file = m.ScreenFile();
    // 0x00 is shown as a blank and 0xFF as a no-break space, so the two can still be told apart in
    // the file.
    EXPECT_EQ(file.substr(0, file.find('\n')),
              " ☺•◙♪←▼ A⌂Ç░─┌ß■\u00A0" + std::string(80 - std::size(chars), ' '));
    // The three characters of the separator line are skipped, and 161 is 80 cells of two hex
    // digits and the newline.
    EXPECT_EQ(file.substr(file.find("--\n") + 3, 161),
              "0A1A2A3A4A5A6A7A8A9AAABACADAEAFA0A" + Repeat("8F", 80 - 17) + "\n");
}

// What the teletype tells a renderer, in order.
class ObserverLog : public ScreenObserver {
  public:
    // An A put at row 3, column 4 adds P3,4=A. All the calls go into one string, so comparing two
    // logs compares the kind, the place and the order of each call.
    void Put(int row, int column, uint8_t character) override {
        log += "P" + std::to_string(row) + "," + std::to_string(column) + "=" +
               static_cast<char>(character);
    }
    void Scrolled() override { log += "S"; }
    void Changed(int left, int top, int right, int bottom) override {
        log += "C" + std::to_string(left) + "," + std::to_string(top) + "," +
               std::to_string(right) + "," + std::to_string(bottom);
    }
    void Bell() override { log += "B"; }
    std::string log;
};

TEST(Screen, TextWrittenAtOnceLandsAsWrittenCharacterByCharacter) {
    // Long runs across the right edge, tabs that meet it, every control
    // character, and enough lines to scroll the bottom row many times.
    std::string text;
    // The runs grow by 7 to 168 characters, more than two screen rows, and start again at 5 on the
    // 26th line.
    for (int line = 0; line < 30; ++line) {
        text +=
            std::string(static_cast<size_t>(line * 7 % 170), static_cast<char>('A' + line % 26));
        text += line % 3 == 0 ? "\tx\t\ty" : "\b\bzz\a";
        text += line % 4 == 0 ? "\r" : "\r\n";
        // The length is given because the string starts with a zero byte, which would otherwise
        // end it at once.
        text += std::string("\0\x1B\xDB", 3) + "\n";
    }
    struct Case {
        const char* name;
        bool console;
        ScreenMemory::Area window;
    } cases[] = {
        {"standard output, whole screen", false, {}},
        {"console, whole screen", true, {}},
        {"console, a window ten columns wide", true, {3, 2, 12, 6}},
    };
    for (const Case& c : cases) {
        ScreenMemory atOnce, oneByOne;
        ObserverLog atOnceLog, oneByOneLog;
        // Both memories start in the same state, five columns from the right edge and near the
        // bottom. For the narrow window that place is outside, so the first character also has to
        // bring the cursor in.
        for (auto [memory, log] : {std::pair{&atOnce, &atOnceLog}, {&oneByOne, &oneByOneLog}}) {
            memory->window = c.window;
            memory->attribute = 0x1E;
            memory->row = 20;
            memory->column = 75;
            memory->observer = log;
        }
        if (c.console)
            atOnce.WriteConsole(text);
        else
            atOnce.WriteStdout(text);
        for (char ch : text) {
            if (c.console)
                oneByOne.WriteConsole(std::string_view(&ch, 1));
            else
                oneByOne.WriteStdout(std::string_view(&ch, 1));
        }
        EXPECT_EQ(ScreenFile(atOnce), ScreenFile(oneByOne)) << c.name;
        EXPECT_EQ(atOnce.row, oneByOne.row) << c.name;
        EXPECT_EQ(atOnce.column, oneByOne.column) << c.name;
        EXPECT_EQ(atOnce.bells, oneByOne.bells) << c.name;
        // A run written in one call must therefore report the same calls in the same order as
        // single characters do; an equal final screen is not enough.
        EXPECT_EQ(atOnceLog.log, oneByOneLog.log) << c.name;
    }
}

TEST(Screen, StdoutOnTheScreenUsesTheWholeScreenAndKeepsAttributes) {
    TestMachine m;
    m.machine().ShowStdoutAsTerminal(true);
    Fill(' ', 0x1F);
    ASSERT_TRUE(screen::SetWindow({9, 16, 71, 20}));
    screen::MoveCursorOnScreen({79, 1});
    // The window ends at column 71, but the text runs on to column 80 and wraps to column 1 of the
    // next screen row.
    console::WriteStdout("abc");
    EXPECT_EQ(screen::CellAt({79, 1}).character, 'a');
    EXPECT_EQ(screen::CellAt({80, 1}).character, 'b');
    EXPECT_EQ(screen::CellAt({1, 2}).character, 'c');
    EXPECT_EQ(screen::CellAt({1, 2}).attribute, 0x1F);
    // The cursor is on row 2 after the c. 23 line feeds take it to row 25 and the 24th scrolls
    // once, so the c moves up to row 1. The row that comes in is blank in 07, not in the 1F of the
    // fill.
    console::WriteStdout(std::string(24, '\n'));  // scrolls the whole screen
    EXPECT_EQ(screen::CellAt({1, 1}).character, 'c');
    EXPECT_EQ(screen::CellAt({1, 25}).attribute, 0x07);
    // Redirected standard output never reaches the screen.
    m.machine().ShowStdoutAsTerminal(false);
    console::WriteStdout("redirected");
    // The line feeds left the cursor in column 2 of the last row, where redirected text would have
    // begun.
    EXPECT_EQ(screen::CellAt({2, 25}).character, ' ');
}

TEST(Screen, TextModeIsSetAsTheBiosSetsIt) {
    TestMachine m;
    // Cells, window, attribute and cursor shape are all moved off their starting values first, so
    // that each reset by the mode change can be seen.
    Fill('x', 0x4F);
    ASSERT_TRUE(screen::SetWindow({9, 16, 71, 20}));
    screen::SetAttribute(0x30);
    screen::SetCursorShape(screen::CursorShape::Hidden);
    screen::SetTextMode(screen::kModeBw80);
    EXPECT_EQ(screen::TextMode(), screen::kModeBw80);
    EXPECT_EQ(screen::GetAttribute(), 0x07);
    EXPECT_EQ(screen::GetWindow().right, 80);
    EXPECT_EQ(m.ScreenFile(), File(std::vector<std::string>(25, std::string(80, ' ')),
                                   std::vector<std::string>(25, Repeat("07", 80)), "0 0 normal"));
}

TEST(ScreenSnap, IsTakenAtTheNextKeyRequestBeforeTheKey) {
    TestMachine m("C", "SNAP y SNAP SNAP @x SNAP");
    console::WriteConsole("one");
    dos::GetBreakChecking();
    console::WriteStdout("");  // DOS calls' own break checks take no snapshot
    EXPECT_TRUE(m.Snapshots().empty());
    console::WriteConsole("two");
    // The first SNAP is taken on the way to the y, within this one call. The low byte of the
    // result is the character.
    EXPECT_EQ(bios::ReadKey() & 0xFF, 'y');
    ASSERT_EQ(m.Snapshots().size(), 1u);
    EXPECT_EQ(m.Snapshots()[0].substr(0, 6), "onetwo");
    console::WriteConsole("3");
    EXPECT_TRUE(bios::KeyWaiting());  // a poll takes both SNAPs, then sees @x
    ASSERT_EQ(m.Snapshots().size(), 3u);
    // Nothing was written between the two SNAPs, so they show the same screen. The poll leaves the
    // x in place for the next ReadKey.
    EXPECT_EQ(m.Snapshots()[1], m.Snapshots()[2]);
    EXPECT_EQ(m.Snapshots()[1].substr(0, 7), "onetwo3");
    EXPECT_EQ(bios::ReadKey() & 0xFF, 'x');
    EXPECT_THROW(bios::ReadKey(), MachineError);  // the last SNAP, then no key
    EXPECT_EQ(m.Snapshots().size(), 4u);
    EXPECT_EQ(m.Snapshots()[3], m.ScreenFile());
}

TEST(ScreenSnap, ScreenFolderGetsSnapshotsAndTheFinalScreen) {
    TempDir folder, c;
    MachineConfig config = FolderMachine(c);
    config.screenFolder = folder.path();
    config.keyScript = "SNAP ENTER";
    TestMachine m(config);
    m.Run([](std::string_view) {
        // The snapshot is taken inside ReadKey, before ENTER is handed over, so it holds this text
        // without the one written after the key.
        console::WriteConsole("before");
        bios::ReadKey();
        console::WriteConsole(" after");
        return 0;
    });
    EXPECT_EQ(folder.Read("snap-1.txt"), m.Snapshots().at(0));
    EXPECT_EQ(folder.Read("snap-1.txt").substr(0, 8), "before  ");
    EXPECT_EQ(folder.Read("final.txt"), m.ScreenFile());
    EXPECT_EQ(folder.Read("final.txt").substr(0, 13), "before after ");
    EXPECT_FALSE(folder.Exists("snap-2.txt"));

    config.screenFolder = folder / "missing";
    // The folder is checked while the machine is being made. The exception is caught by hand
    // instead of with EXPECT_THROW so that its message can be compared.
    try {
        TestMachine refused(config);
        FAIL() << "a screen folder that does not exist was taken";
    } catch (const MachineError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "screen files: no such folder: " + (folder / "missing").string());
    }
}

}  // namespace
