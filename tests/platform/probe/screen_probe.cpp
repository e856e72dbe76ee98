// A full-screen program for the terminal tests: it draws every attribute and
// the whole code page, keeps the screen file of what it drew where
// PROBE_SCREEN names, and waits for a key (so the test can look at the
// terminal, type, interrupt or kill it).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace {

int ProbeMain(std::string_view) {
    using namespace platform;
    screen::SetFullScreen(true);
    std::vector<uint8_t> cells(screen::kScreenBytes);
    auto put = [&](int row, int column, uint8_t character, uint8_t attribute) {
        const size_t at = (static_cast<size_t>(row) * screen::kColumns + column) * 2;
        cells[at] = character;
        cells[at + 1] = attribute;
    };
    // Rows 1-16: the 256 attributes, five cells each.
    for (int attribute = 0; attribute < 256; ++attribute)
        for (int i = 0; i < 5; ++i)
            put(attribute / 16, (attribute % 16) * 5 + i, static_cast<uint8_t>("Zrvo "[i]),
                static_cast<uint8_t>(attribute));
    // Rows 17-24: the 256 characters, 32 a row with a space between them.
    for (int c = 0; c < 256; ++c) {
        put(16 + c / 32, (c % 32) * 2, static_cast<uint8_t>(c), 0x1F);
        put(16 + c / 32, (c % 32) * 2 + 1, ' ', 0x1F);
    }
    for (int row = 16; row < 24; ++row)
        for (int column = 64; column < 80; ++column)
            put(row, column, 0xB0, 0x1F);
    const std::string title = "SCREEN PROBE: press a key";
    for (int column = 0; column < 80; ++column)
        put(24, column, column < static_cast<int>(title.size()) ? title[column] : ' ', 0x4F);
    screen::WriteRect(screen::kWholeScreen, cells);
    screen::MoveCursorOnScreen({27, 25});

    if (const char* file = std::getenv("PROBE_SCREEN")) {
        const std::string temporary = std::string(file) + ".new";
        std::ofstream(temporary) << screen::ScreenFileText() << getpid() << "\n";
        std::rename(temporary.c_str(), file);
    }
    if (std::getenv("PROBE_CRASH")) {
        bios::KeyWaiting();  // the screen is drawn at a key request
        std::raise(SIGSEGV);
    }
    bios::ReadKey();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return platform::RunOnHost(argc, argv, "PROBE.EXE", ProbeMain);
}
