// The full-screen terminal view: the bytes it writes, and a full-screen program
// run in a real terminal (tmux) whose pane must show exactly the headless
// screen, and whose terminal is given back on every way out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/screen_memory.h"
#include "platform/console/screen_terminal_view.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;

TEST(TerminalView, DrawsEveryCellOnceThenOnlyWhatChanged) {
    ScreenMemory memory;
    memory.WriteConsole("Zorvo");
    TerminalView view("xterm-256color");
    view.Enter();
    const std::string first = view.Render(memory, 25, 80);
    EXPECT_NE(first.find("Zorvo"), std::string::npos);
    EXPECT_EQ(view.Render(memory, 25, 80), "");  // nothing new

    // CellBytes counts rows and columns from 0 and the terminal counts from 1, so cell 12, 40 is
    // addressed as 13;41. The low half of 0x4E is colour 14, sent as 93, and the high half is
    // colour 4, sent as 41. The cursor goes back to 1;6 because the five letters of Zorvo left it
    // at column 5.
    memory.CellBytes(12, 40)[0] = 0xDB;
    memory.CellBytes(12, 40)[1] = 0x4E;
    const std::string change = view.Render(memory, 25, 80);
    // Move there, yellow on red, the block, and the cursor back.
    EXPECT_EQ(change, "\x1b[13;41H\x1b(B\x1b[m\x1b[93m\x1b[41m█\x1b[1;6H");
    EXPECT_LT(change.size(), 64u);
}

TEST(TerminalView, ColoursBlinkAndMonochromeFollowTheTerminal) {
    // Bit 7 of the attribute is blink, bits 4 to 6 the background and the low four bits the
    // foreground: 0x9E gives 5 for blink, 93 for colour 14 and 44 for colour 1. Plain xterm gets
    // bold with 33 where the 256-colour terminal gets 93. The monochrome cases send no colour at
    // all, only reverse for 0x70 and bold for 0x0F.
    struct Case {
        const char* term;
        uint8_t mode, attribute;
        std::string drawn;  // what precedes the character
    } cases[] = {
        {"xterm-256color", screen::kModeColour80, 0x1F, "\x1b(B\x1b[m\x1b[97m\x1b[44m"},
        {"xterm-256color", screen::kModeColour80, 0x9E, "\x1b(B\x1b[m\x1b[5m\x1b[93m\x1b[44m"},
        {"xterm", screen::kModeColour80, 0x0E, "\x1b(B\x1b[m\x1b[1m\x1b[33m\x1b[40m"},
        {"xterm", screen::kModeMono, 0x70, "\x1b(B\x1b[m\x1b[7m"},
        {"xterm", screen::kModeMono, 0x0F, "\x1b(B\x1b[m\x1b[1m"},
        {"xterm-mono", screen::kModeColour80, 0x70, "\x1b[m\x1b[7m"},
    };
    for (const Case& c : cases) {
        ScreenMemory memory(c.mode);
        TerminalView view(c.term);
        // Painting the whole screen first leaves a single cell to draw in the next call, so the
        // bytes before the x are just the move to 4;4 and the attribute under test.
        view.Render(memory, 25, 80);
        memory.CellBytes(3, 3)[0] = 'x';
        memory.CellBytes(3, 3)[1] = c.attribute;
        const std::string out = view.Render(memory, 25, 80);
        EXPECT_EQ(out.substr(0, out.find('x')), "\x1b[4;4H" + c.drawn)
            << c.term << " " << int{c.attribute};
    }
}

TEST(TerminalView, CursorShapesAndLeavingGiveTheUsersCursorBack) {
    ScreenMemory memory;
    TerminalView view("xterm");
    view.Render(memory, 25, 80);
    memory.shape = screen::CursorShape::Hidden;
    // The row changes while the cursor is hidden, and the move is held back until the cursor is
    // visible again: the Block case below starts with the move to 4;1.
    memory.row = 3;
    EXPECT_EQ(view.Render(memory, 25, 80), "\x1b[?25l");  // hidden: not even moved
    memory.shape = screen::CursorShape::Block;
    EXPECT_EQ(view.Render(memory, 25, 80), "\x1b[4;1H\x1b[?12l\x1b[?25h\x1b[2 q");
    // Leaving resets the attributes, gives the cursor its default shape and makes it visible even
    // though a block was showing, then leaves the alternate screen and restores the saved window
    // title.
    EXPECT_EQ(view.Leave(), "\x1b(B\x1b[m\x1b[0 q\x1b[?12l\x1b[?25h\x1b[?1049l\x1b[23;0;0t");
    memory.shape = screen::CursorShape::Normal;
    // Only the cursor sequence comes out: the view still remembers the drawn cells after Leave and
    // paints none of them again.
    EXPECT_EQ(view.Render(memory, 25, 80), "\x1b[0 q\x1b[?12l\x1b[?25h");
}

TEST(TerminalView, ASmallTerminalGetsAMessageUntilItIsLargeEnough) {
    ScreenMemory memory;
    TerminalView view("xterm");
    // Render takes rows before columns, so this terminal is one row and one column short of 25 by
    // 80. The message is sent once; the same size again yields nothing.
    const std::string small = view.Render(memory, 24, 79);
    EXPECT_NE(small.find(TerminalView::SizeMessage(24, 79)), std::string::npos);
    EXPECT_TRUE(view.ShowingSizeMessage());
    EXPECT_EQ(view.Render(memory, 24, 79), "");
    const std::string large = view.Render(memory, 25, 80);
    EXPECT_FALSE(view.ShowingSizeMessage());
    EXPECT_EQ(large.find("80 x 25"), std::string::npos);
    // The four sequences compared are 3, 3, 3 and 4 bytes long, 13 in all. The clear has to come
    // before any cell, or remains of the message would stay on the screen.
    EXPECT_EQ(large.substr(0, 13), "\x1b(B\x1b[m\x1b[H\x1b[2J");  // cleared, then drawn
}

// With ZORVO_SCREEN a full-screen program runs headless: SNAP and the end of
// the program leave screen files, and nothing is drawn.
TEST(HeadlessRun, ScreenFolderGetsTheSnapshotAndTheFinalScreen) {
    TempDir dir;
    // The key script takes the snapshot when the probe asks for a key and then answers with x.
    // Both output streams go to one file, which must stay empty because a headless run draws
    // nothing on the terminal.
    const std::string command = "ZORVO_SCREEN=" + dir.path().string() +
                                " ZORVO_KEYS='SNAP x' PROBE_SCREEN=" + (dir / "drawn").string() +
                                " " + ZORVO_SCREEN_PROBE + " </dev/null >" +
                                (dir / "out").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.Read("out");
    std::string drawn = dir.Read("drawn");
    // The search starts at size - 2 to pass over the final newline, so it finds the one that ends
    // the line before. Everything after that is erased, and the remaining text still ends in a
    // newline.
    drawn.erase(drawn.rfind('\n', drawn.size() - 2) + 1);  // the probe's process id line
    EXPECT_EQ(dir.Read("snap-1.txt"), drawn);
    EXPECT_EQ(dir.Read("final.txt"), drawn);
    EXPECT_EQ(dir.Read("out"), "");
}

// ---- In a real terminal ----

bool Poll(const std::function<bool()>& done, int milliseconds = 10000) {
    // The steady clock keeps the limit right if the system time is changed. The condition is
    // tested before the time is looked at, so it is tried at least once whatever the limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string Output(const std::string& command) {
    std::string out;
    // A command that cannot be started gives an empty string, and the exit status is dropped, so
    // callers judge by the text alone.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Each line without its trailing blanks, as a terminal capture gives them.
std::string Trimmed(const std::string& text, int lines) {
    std::istringstream in(text);
    std::string line, out;
    for (int i = 0; i < lines && std::getline(in, line); ++i) {
        // On a line of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
        // line is erased. Text with fewer lines than asked for gives just the lines it has.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// A tmux server of its own, with one window running a command.
class Tmux {
  public:
    // The process id in the server name keeps test processes that run at the same time apart, and
    // -f /dev/null keeps the user's tmux settings out. A server left under that name is ended
    // first. The command is put between single quotes, so it must not contain one itself.
    Tmux(int columns, int rows, const std::string& command)
        : tmux_("tmux -L zorvo-test-" + std::to_string(getpid()) + " -f /dev/null ") {
        std::system((tmux_ + "kill-server 2>/dev/null").c_str());
        std::system((tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows) + " '" + command + "'")
                        .c_str());
    }
    ~Tmux() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }
    // Both options keep trailing blanks; -J also joins lines that tmux wrapped, which is needed to
    // find a text longer than the pane is wide.
    std::string Pane(bool joined = false) { return Capture(joined ? "-J" : "-N"); }
    std::string Capture(const std::string& options) {
        return Output(tmux_ + "capture-pane -p " + options + " -t 0");
    }
    void Keys(const std::string& keys) { std::system((tmux_ + "send-keys -t 0 " + keys).c_str()); }
    void Resize(int columns, int rows) {
        std::system((tmux_ + "resize-window -t 0 -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows))
                        .c_str());
    }

  private:
    std::string tmux_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so the callers
// wait for it to exist first.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The test and the script in the tmux window talk through files in one folder. The script saves
// the terminal settings before and after the probe, and the exit status last. The status is
// written under another name and then renamed, so once "status" exists it is complete and "after"
// has been written too.
class TerminalRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        // As an interactive shell, the script outlives a Ctrl-C that its program takes.
        std::ofstream(dir_ / "run.sh")
            << "trap : INT\n"
            << "stty -g > " << (dir_ / "before") << "\n"
            << "PROBE_SCREEN=" << (dir_ / "screen") << " " << ZORVO_SCREEN_PROBE << "\n"
            << "echo $? > " << (dir_ / "status.new") << "\n"
            << "stty -g > " << (dir_ / "after") << "\n"
            << "mv " << (dir_ / "status.new") << " " << (dir_ / "status") << "\n"
            << "sleep 60\n";
    }
    // The tests may put an assignment such as PROBE_CRASH=1 in front of this, which the script and
    // the probe inherit.
    std::string Command() const { return "sh " + (dir_ / "run.sh").string(); }
    // The screen the probe drew, as a screen file, once it has drawn it.
    bool ScreenDrawn() {
        return Poll([&] { return std::filesystem::exists(dir_ / "screen"); });
    }
    // The first 25 lines are the characters; the attribute rows, the cursor line and the process
    // id after them are cut off.
    std::string Screen() const { return Trimmed(Read(dir_ / "screen"), 25); }
    // The probe's last line is its process id: without the final newline, what follows the last
    // remaining newline is the number. The file must not be empty, so ScreenDrawn has to succeed
    // first.
    pid_t ProbePid() const {
        std::string file = Read(dir_ / "screen");
        file.pop_back();
        return static_cast<pid_t>(std::stoi(file.substr(file.rfind('\n') + 1)));
    }
    // If the wait runs out, the result is an empty string, which fails the caller's comparison.
    // Call this before After, whose file is sure to be there only once the status is.
    std::string Status() {
        Poll([&] { return std::filesystem::exists(dir_ / "status"); });
        return Read(dir_ / "status");
    }
    std::string Before() const { return Read(dir_ / "before"); }
    std::string After() const { return Read(dir_ / "after"); }

    TempDir dir_;
};

TEST_F(TerminalRun, ThePaneShowsTheHeadlessScreenAndAKeyEndsWithTheTerminalBack) {
    Tmux tmux(80, 25, Command());
    ASSERT_TRUE(ScreenDrawn());
    // The screen file may appear before tmux has taken in the drawing, so the pane is compared
    // until it matches instead of once.
    EXPECT_TRUE(Poll([&] { return Trimmed(tmux.Pane(), 25) == Screen(); })) << tmux.Pane() << "\n"
                                                                            << Screen();
    tmux.Keys("x");
    EXPECT_EQ(Status(), "0\n");
    EXPECT_EQ(After(), Before());
}

TEST_F(TerminalRun, CtrlZWithoutJobControlGivesTheTerminalBackToTheProgram) {
    // Under "sh script" there is no job control: the stop is dropped, and the
    // program must take raw mode and its screen back instead of staying cooked.
    Tmux tmux(80, 25, Command());
    ASSERT_TRUE(ScreenDrawn());
    tmux.Keys("C-z");
    EXPECT_TRUE(Poll([&] { return Trimmed(tmux.Pane(), 25) == Screen(); })) << tmux.Pane();
    // No Enter follows the x. A terminal left in line mode would hold the key back, and the
    // program would not end.
    tmux.Keys("x");
    EXPECT_EQ(Status(), "0\n");
    EXPECT_EQ(After(), Before());
}

// The colours a terminal capture gives for each cell of the attribute rows:
// foreground, background (ANSI numbers, bright foregrounds as 8-15) and blink.
struct Shown {
    // -1 stands for the terminal's own default colour, which no attribute row should show.
    int foreground = -1, background = -1;
    bool blink = false;
    bool operator==(const Shown&) const = default;
};

std::vector<std::vector<Shown>> ParseColours(const std::string& capture, int rows) {
    std::vector<std::vector<Shown>> out;
    // The pen and the bold flag live outside the line loop, so a colour set on one line still
    // holds at the start of the next.
    Shown pen;
    bool bold = false;
    std::istringstream in(capture);
    std::string line;
    for (int r = 0; r < rows && std::getline(in, line); ++r) {
        std::vector<Shown>& cells = out.emplace_back();
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                // Each escape sequence is taken to run up to an m. ESC[1;33;44m, for example, sets
                // bold, foreground 3 and background 4, and adds no cell.
                size_t end = line.find('m', i);
                std::istringstream params(line.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(params, p, ';')) {
                    const int n = p.empty() ? 0 : std::stoi(p);
                    if (n == 0)
                        pen = {}, bold = false;
                    else if (n == 1)
                        bold = true;
                    else if (n == 5)
                        pen.blink = true;
                    else if (n >= 30 && n <= 37)
                        pen.foreground = n - 30;
                    else if (n >= 90 && n <= 97)
                        pen.foreground = n - 90 + 8;
                    else if (n >= 40 && n <= 47)
                        pen.background = n - 40;
                }
                i = end + 1;
                continue;
            }
            Shown cell = pen;
            // Bold is applied to each cell and not to the pen, so it does not matter whether 1
            // comes before or after the colour. Foreground 3 with bold becomes 11; a default
            // foreground and the bright colours stay as they are.
            if (bold && cell.foreground >= 0 && cell.foreground < 8)
                cell.foreground += 8;
            cells.push_back(cell);
            // One cell a character: skip the rest of a UTF-8 sequence.
            do
                ++i;
            while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80);
        }
    }
    return out;
}

TEST_F(TerminalRun, ThePaneShowsEveryAttributeInItsDosColours) {
    Tmux tmux(80, 25, Command());
    ASSERT_TRUE(ScreenDrawn());
    ASSERT_TRUE(Poll([&] { return Trimmed(tmux.Pane(), 25) == Screen(); }));
    const std::vector<std::vector<Shown>> cells = ParseColours(tmux.Capture("-e"), 16);
    // DOS and ANSI number the colours with the red and blue bits exchanged. Attribute 0x9E is read
    // at row 9, column 14 * 5 = 70: its foreground is kAnsi[6] + 8 = 11, its background kAnsi[1] =
    // 4, and it blinks.
    constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    ASSERT_EQ(cells.size(), 16u);
    for (int attribute = 0; attribute < 256; ++attribute) {
        const size_t row = static_cast<size_t>(attribute / 16);
        const size_t column = static_cast<size_t>(attribute % 16) * 5;
        ASSERT_GT(cells[row].size(), column + 3);
        const Shown expected{kAnsi[attribute & 7] + (attribute & 8), kAnsi[(attribute >> 4) & 7],
                             (attribute & 0x80) != 0};
        // The letter of the cell; its trailing blank may be written without colours.
        EXPECT_TRUE(cells[row][column] == expected) << "attribute " << attribute;
    }
}

TEST_F(TerminalRun, CtrlCSigtermAndACrashGiveTheTerminalBack) {
    for (const char* way : {"Ctrl-C", "SIGTERM", "crash"}) {
        // ScreenDrawn and Status only look at whether the files exist, so those of the round
        // before would end the waits at once.
        std::filesystem::remove(dir_ / "screen");
        std::filesystem::remove(dir_ / "status");
        const bool crash = std::string(way) == "crash";
        Tmux tmux(80, 25, crash ? "PROBE_CRASH=1 " + Command() : Command());
        ASSERT_TRUE(ScreenDrawn()) << way;
        if (crash) {
            EXPECT_EQ(Status(), std::to_string(128 + SIGSEGV) + "\n") << way;
        } else if (std::string(way) == "Ctrl-C") {
            tmux.Keys("C-c");
            EXPECT_EQ(Status(), "0\n") << way;  // break checking off: a key like any other
        } else {
            // The signal goes to the probe and not to the shell, which has to live on to record
            // 128 plus the signal number and the terminal settings.
            kill(ProbePid(), SIGTERM);
            EXPECT_EQ(Status(), std::to_string(128 + SIGTERM) + "\n") << way;
        }
        EXPECT_EQ(After(), Before()) << way;
        // The shell's own screen is back.
        EXPECT_EQ(tmux.Pane().find("SCREEN PROBE"), std::string::npos) << way;
    }
}

TEST_F(TerminalRun, ASmallTerminalShowsTheMessageAndTheScreenOnceResized) {
    Tmux tmux(79, 24, Command());
    const std::string message = TerminalView::SizeMessage(24, 79);
    // The pane is captured with wrapped lines joined, so the message is found even if it does not
    // fit on one line.
    EXPECT_TRUE(Poll([&] { return tmux.Pane(true).find(message) != std::string::npos; }))
        << tmux.Pane(true);
    // The program waits at its first drawing, before it gets on with its work.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "screen"));
    tmux.Resize(80, 25);
    ASSERT_TRUE(ScreenDrawn());
    EXPECT_TRUE(Poll([&] { return Trimmed(tmux.Pane(), 25) == Screen(); })) << tmux.Pane();
    tmux.Keys("x");
    EXPECT_EQ(Status(), "0\n");
}

}  // namespace
