// Test machines and golden screens for the menu program's tests.
#include "shell_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/golden_file.h"
#include "tests/support/test_patterns.h"
#include "tools/images/make_image.h"

namespace zrvo_shell_test {

namespace {

// Sets up the machines the menu program is tested on and reads single cells back from a screen
// file. The constructor turns the options into a drive configuration, and Run then starts the menu
// program inside the finished machine. A screen file is either compared whole with a golden file
// or split into lines, and its text lines further into code points, so that a column number finds
// one cell.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The code points of a UTF-8 line, each kept as its bytes.
std::vector<std::string> Characters(const std::string& line) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < line.size();) {
        // A byte below 0xC0 counts as one character, so the loop moves on even at a stray
        // continuation byte. A lead byte of 0xE2 takes three bytes.
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(line[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        characters.push_back(line.substr(i, length));
        i += length;
    }
    return characters;
}

}  // namespace

ShellMachine::ShellMachine(std::string_view keys, ShellMachineOptions options) {
    platform::MachineConfig config;
    config.drives[0].kind = platform::DriveConfig::Kind::Folder;
    config.drives[0].path = a_.path();
    config.drives[2].kind = platform::DriveConfig::Kind::Folder;
    config.drives[2].path = c_.path();
    if (options.emptyFloppyB) {
        config.drives[1].kind = platform::DriveConfig::Kind::EmptyRemovable;
        config.drives[1].removable = true;
    }
    // With both B: options set this block wins, because it runs second and replaces the kind.
    if (options.writeProtectedB) {
        const auto image = images_.path() / "b.img";
        images::MakeFloppyImage(image, images::FileSystem{});
        platform::DriveConfig& b = config.drives[1];
        b.kind = platform::DriveConfig::Kind::Image;
        b.path = image;
        b.removable = true;
        b.writeProtected = true;
    }
    config.start = "A:\\";
    config.keyScript = std::string(keys);
    config.monochrome = options.monochrome;
    if (options.patternFile) {
        a_.Write("HVX$PTN.101", zorvo::testing::TestPatternFile());
    }
    machine_ = std::make_unique<zorvo::testing::TestMachine>(config);
}

int ShellMachine::Run(const zrvo::shell::MenuScreens& screens) {
    return machine_->Run([&screens](std::string_view) { return zrvo::shell::Run(screens); });
}

void ExpectGoldenScreen(std::string_view name, const std::string& screenFile) {
    zorvo::testing::ExpectGoldenFile(
        std::string(ZRVO_SHELL_GOLDEN_DIR) + "/" + std::string(name) + ".txt", screenFile);
}

std::string CellText(const std::string& screenFile, int x, int y, int width) {
    const std::vector<std::string> lines = Lines(screenFile);
    // Rows and columns count from 1, and at() throws when the cell lies outside the screen file.
    const std::vector<std::string> characters = Characters(lines.at(static_cast<size_t>(y - 1)));
    std::string text;
    for (int i = 0; i < width; ++i)
        text += characters.at(static_cast<size_t>(x - 1 + i));
    return text;
}

int CellAttribute(const std::string& screenFile, int x, int y) {
    const std::vector<std::string> lines = Lines(screenFile);
    const std::string& row = lines.at(static_cast<size_t>(25 + y));
    return std::stoi(row.substr(static_cast<size_t>(x - 1) * 2, 2), nullptr, 16);
}

}  // namespace zrvo_shell_test
