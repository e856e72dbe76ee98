// The cost of one key press in the menu program's main menu: the CPU time of a
// run with many highlight moves, less that of a run with none, per key, on a
// headless machine (the goal: under 0.2 ms).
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

#include "platform/machine.h"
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
    const bool met = perKeyMs < 0.2;
    std::printf("| menu key press, headless | %.4f ms CPU | under 0.2 ms | %s |\n", perKeyMs,
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
