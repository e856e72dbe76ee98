// The cost of one key press in the menu program's main menu: the CPU time of a
// run with many highlight moves, less that of a run with none, per key, on a
// headless machine (the goal: under 0.2 ms); and the bytes the terminal view
// writes to show one move of the highlight (the goal: under 300), the most of
// the four moves round the menu.
//
//   bench_menu_keys DIST-FOLDER [KEYS]
//
// DIST-FOLDER holds the pattern file; it is drive A: of the machine.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/screen_terminal_view.h"
#include "platform/machine.h"
#include "tools/screenshot/screen_file_image.h"
#include "zrvo/shell/shell.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of one run of the menu program that presses DOWN `keys` times, then ESC.
double TimeRun(const std::filesystem::path& dist, int keys) {
    platform::MachineConfig config = platform::DefaultMachine(dist);
    config.waiting = false;
    std::string script;
    script.reserve(static_cast<size_t>(keys) * 5 + 4);
    for (int i = 0; i < keys; ++i)
        script += "DOWN ";
    script += "ESC";
    config.keyScript = script;
    platform::Machine machine(config);
    machine.CaptureOutput(true);
    const double start = CpuSeconds();
    machine.Run([](std::string_view tail) { return zrvo::shell::Main(tail); }, "");
    return CpuSeconds() - start;
}

// The screens of the main menu with each item selected, in turn and back to the first.
std::vector<std::string> MenuScreens(const std::filesystem::path& dist) {
    platform::MachineConfig config = platform::DefaultMachine(dist);
    config.waiting = false;
    config.keyScript = "SNAP DOWN SNAP DOWN SNAP DOWN SNAP DOWN SNAP ESC";
    platform::Machine machine(config);
    machine.CaptureOutput(true);
    machine.Run([](std::string_view tail) { return zrvo::shell::Main(tail); }, "");
    return machine.Snapshots();
}

platform::ScreenMemory ScreenMemoryOf(const std::string& screenFile) {
    std::string fault;
    const auto cells = screenshot::ReadScreenFile(screenFile, fault);
    if (!cells) {
        std::fprintf(stderr, "bench_menu_keys: %s\n", fault.c_str());
        std::exit(2);
    }
    platform::ScreenMemory screen;
    std::copy(cells->begin(), cells->end(), screen.CellBytes(0, 0));
    screen.row = 24;  // the menu parks the cursor at column 80, row 25
    screen.column = 79;
    return screen;
}

struct MoveCost {
    size_t bytes = 0;         // what the terminal view wrote
    size_t changedCells = 0;  // cells whose character or attribute changed
};

// The move of the highlight for which the terminal view writes the most bytes.
MoveCost CostliestMove(const std::filesystem::path& dist, const char* term) {
    const std::vector<std::string> screens = MenuScreens(dist);
    platform::TerminalView view(term);
    view.Enter();
    platform::ScreenMemory before = ScreenMemoryOf(screens.at(0));
    view.Render(before, 25, 80);
    MoveCost costliest;
    for (size_t i = 1; i < screens.size(); ++i) {
        const platform::ScreenMemory after = ScreenMemoryOf(screens[i]);
        MoveCost cost;
        cost.bytes = view.Render(after, 25, 80).size();
        for (size_t cell = 0; cell < platform::screen::kScreenBytes; cell += 2) {
            if (before.Bytes()[cell] != after.Bytes()[cell] ||
                before.Bytes()[cell + 1] != after.Bytes()[cell + 1])
                ++cost.changedCells;
        }
        if (cost.bytes > costliest.bytes)
            costliest = cost;
        before = after;
    }
    return costliest;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_menu_keys DIST-FOLDER [KEYS]\n");
        return 2;
    }
    const std::filesystem::path dist = argv[1];
    const int keys = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    double base = 1e9, loaded = 1e9;
    for (int turn = 0; turn < 3; ++turn) {
        base = std::min(base, TimeRun(dist, 0));
        loaded = std::min(loaded, TimeRun(dist, keys));
    }
    const double perKeyMs = std::max(0.0, loaded - base) * 1000.0 / keys;
    const bool cpuMet = perKeyMs < 0.2;
    std::printf("| menu key press, headless | %.4f ms CPU | under 0.2 ms | %s |\n", perKeyMs,
                cpuMet ? "met" : "NOT met");
    // Every move also rewrites the description pane, so a move changes a few hundred
    // cells: the byte goal is shown against that floor and does not fail the run.
    const MoveCost move = CostliestMove(dist, "xterm-256color");
    std::printf(
        "| menu key press, terminal (xterm-256color) | %zu bytes for %zu changed cells | under "
        "300 bytes | %s |\n",
        move.bytes, move.changedCells, move.bytes < 300 ? "met" : "NOT met");
    return cpuMet ? 0 : 1;
}
