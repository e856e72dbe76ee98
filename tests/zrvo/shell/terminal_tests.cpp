// ZRVO in a real terminal (a tmux pane of 80 x 25): what the pane shows equals
// the headless screen of the same keys, character by character, and the
// terminal's settings are given back however the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/images/make_image.h"

namespace {

namespace fs = std::filesystem;

#if __has_include("platform/console/screen_terminal_view.h")
constexpr bool kTerminalRenderer = true;
#else
constexpr bool kTerminalRenderer = false;
#endif

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RightTrimmed(std::string_view line) {
    const size_t end = line.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(line.substr(0, end + 1));
}

// The 25 text lines of a screen file or a captured pane, trailing blanks dropped.
std::string ScreenText(const std::string& text) {
    std::istringstream in(text);
    std::string lines, line;
    for (int row = 0; row < 25 && std::getline(in, line); ++row)
        lines += RightTrimmed(line) + "\n";
    return lines;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One tmux server of its own, with one 80 x 25 session running zrvo.
class Pane {
  public:
    explicit Pane(const fs::path& dir) : dir_(dir) {
        socket_ = "zrvo-test-" + std::to_string(getpid());
        // The terminal's settings before and after, and the program's status. The
        // shell catches the interrupt key's signal (its child gets the default
        // action back) so that it lives on to record what the program left.
        const std::string status = Quoted((dir / "status").string());
        const std::string command = "trap : INT; stty -g > " + Quoted((dir / "before").string()) +
                                    "; " + Quoted(ZRVO_BINARY) + "; echo $? > " + status +
                                    ".tmp; stty -g > " + Quoted((dir / "after").string()) +
                                    "; mv " + status + ".tmp " + status;
        Tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "25", command});
    }
    ~Pane() { Tmux({"kill-server"}); }

    images::ToolResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return images::RunTool(args);
    }
    void Keys(const std::string& keys) { Tmux({"send-keys", "-t", "t", keys}); }
    std::string Capture() { return ScreenText(Tmux({"capture-pane", "-p", "-t", "t"}).out); }

    // Waits (at most 10 s) until the pane shows expected; returns what it shows.
    std::string WaitFor(const std::string& expected) {
        std::string shown;
        for (int i = 0; i < 1000; ++i) {
            shown = Capture();
            if (shown == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return shown;
    }
    // Waits for the program's end; returns its exit status (-1: still running).
    int WaitForEnd() {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(dir_ / "status"))
                return std::stoi(ReadText(dir_ / "status"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // The program's process: the only child of the pane's shell.
    pid_t ProgramId() {
        const std::string shell = RightTrimmed(
            Tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}).out.substr(0, 20));
        const fs::path children = fs::path("/proc") / std::to_string(std::stol(shell)) / "task" /
                                  std::to_string(std::stol(shell)) / "children";
        return static_cast<pid_t>(std::stol(ReadText(children)));
    }
    std::string SettingsBefore() { return ReadText(dir_ / "before"); }
    std::string SettingsAfter() { return ReadText(dir_ / "after"); }

  private:
    fs::path dir_;
    std::string socket_;
};

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kTerminalRenderer)
            GTEST_SKIP() << "the terminal renderer is not part of this build";
        if (images::RunTool({"sh", "-c", "command -v tmux"}).status != 0)
            GTEST_SKIP() << "tmux is not installed";
    }

    // The headless screens of the key script (SNAP marks where one is taken).
    std::vector<std::string> HeadlessScreens(const std::string& keys) {
        const fs::path shots = dir_.path() / "shots";
        fs::create_directories(shots);
        const images::ToolResult run = images::RunTool(
            {"env", "ZORVO_SCREEN=" + shots.string(), "ZORVO_KEYS=" + keys, ZRVO_BINARY});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> screens;
        for (int n = 1; fs::exists(shots / ("snap-" + std::to_string(n) + ".txt")); ++n)
            screens.push_back(ScreenText(ReadText(shots / ("snap-" + std::to_string(n) + ".txt"))));
        return screens;
    }

    zorvo::testing::TempDir dir_;
};

TEST_F(TerminalTest, ThePaneShowsTheHeadlessScreensAndEscGivesTheTerminalBack) {
    const std::vector<std::string> expected =
        HeadlessScreens("SNAP 4 ENTER SNAP DOWN SNAP DOWN SNAP ESC ESC");
    ASSERT_EQ(expected.size(), 4u);
    Pane pane(dir_.path());
    EXPECT_EQ(pane.WaitFor(expected[0]), expected[0]) << "the main menu";
    pane.Keys("4");
    pane.Keys("Enter");
    EXPECT_EQ(pane.WaitFor(expected[1]), expected[1]) << "information page 1";
    pane.Keys("Down");
    EXPECT_EQ(pane.WaitFor(expected[2]), expected[2]) << "information page 2";
    pane.Keys("Down");
    EXPECT_EQ(pane.WaitFor(expected[3]), expected[3]) << "information page 3";
    pane.Keys("Escape");
    pane.Keys("Escape");
    EXPECT_EQ(pane.WaitForEnd(), 0);
    EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
}

TEST_F(TerminalTest, CtrlCAndSigtermGiveTheTerminalBack) {
    // Break checking is off in the menu: Ctrl-C is a key like any other, so the
    // menu still takes the next one, as it does headless.
    const std::vector<std::string> expected = HeadlessScreens("SNAP CTRL-C 2 SNAP ESC");
    ASSERT_EQ(expected.size(), 2u);
    {
        Pane pane(dir_.path());
        EXPECT_EQ(pane.WaitFor(expected[0]), expected[0]);
        pane.Keys("C-c");
        pane.Keys("2");
        EXPECT_EQ(pane.WaitFor(expected[1]), expected[1]) << "the menu after Ctrl-C";
        pane.Keys("Escape");
        EXPECT_EQ(pane.WaitForEnd(), 0);
        EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    }
    for (const char* file : {"before", "after", "status"})
        fs::remove(dir_.path() / file);
    {
        Pane pane(dir_.path());
        EXPECT_EQ(pane.WaitFor(expected[0]), expected[0]);
        ASSERT_EQ(kill(pane.ProgramId(), SIGTERM), 0);
        EXPECT_NE(pane.WaitForEnd(), -1);
        EXPECT_EQ(pane.SettingsAfter(), pane.SettingsBefore());
    }
}

}  // namespace
