// Screen benchmarks: writing a whole screen of cells and rendering it (as the
// headless screen file and as the terminal view's bytes), and how many bytes
// the terminal view writes for a change of one cell. Prints one line a goal and
// ends with status 1 when a goal is missed.
//
//   bench_screen [TERM]     (default xterm-256color)
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/screen_memory.h"
#include "platform/console/screen_terminal_view.h"
#include "platform/machine.h"
#include "platform/screen.h"

namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The CPU time of one call of work, over enough calls to be measured.
template <typename Work>
double PerCall(Work work) {
    constexpr int kCalls = 2000;
    work(0);
    const double start = CpuSeconds();
    for (int i = 0; i < kCalls; ++i)
        work(i);
    return (CpuSeconds() - start) / kCalls;
}

bool Goal(const char* what, double value, double limit, const char* unit) {
    const bool met = value < limit;
    std::printf("%-62s %9.4f %s (goal < %g) %s\n", what, value, unit, limit,
                met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace platform;
    const char* term = argc > 1 ? argv[1] : "xterm-256color";
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = std::filesystem::temp_directory_path();
    config.start = "C:\\";
    config.waiting = false;
    Machine machine(config);
    machine.CaptureOutput(true);  // headless

    std::vector<uint8_t> cells(screen::kScreenBytes);
    size_t sink = 0;
    const double headless = PerCall([&](int i) {
        for (size_t at = 0; at < cells.size(); at += 2) {
            cells[at] = static_cast<uint8_t>(at / 2 + i);
            cells[at + 1] = static_cast<uint8_t>(at / 160 + i);
        }
        screen::WriteRect(screen::kWholeScreen, cells);
        sink += screen::ScreenFileText().size();
    });

    ScreenMemory memory;
    TerminalView view(term);
    const double terminal = PerCall([&](int i) {
        for (int r = 0; r < screen::kRows; ++r)
            for (int c = 0; c < screen::kColumns; ++c) {
                uint8_t* cell = memory.CellBytes(r, c);
                cell[0] = static_cast<uint8_t>(r * 80 + c + i);
                cell[1] = static_cast<uint8_t>(r + c + i);
            }
        sink += view.Render(memory, screen::kRows, screen::kColumns).size();
    });

    view.Render(memory, screen::kRows, screen::kColumns);
    memory.CellBytes(12, 40)[0] ^= 0x55;
    memory.CellBytes(12, 40)[1] ^= 0x33;
    const size_t oneCell = view.Render(memory, screen::kRows, screen::kColumns).size();

    bool met = Goal("full screen written and rendered headless (screen file)", headless * 1e3, 0.2,
                    "ms CPU");
    std::printf("%-62s %9.4f ms CPU\n", "full screen written and rendered for the terminal",
                terminal * 1e3);
    met = Goal("bytes the terminal view writes for one changed cell", static_cast<double>(oneCell),
               64, "bytes") &&
          met;
    return met && sink > 0 ? 0 : 1;
}
