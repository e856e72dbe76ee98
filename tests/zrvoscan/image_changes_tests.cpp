// Scans of disk images that other programs change while the scanner runs: what
// they add while the scanner waits for an answer stays on the image, and damaged
// trees that loop back on themselves are walked once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/machine/machine_state.h"
#include "scan_machine.h"
#include "tools/images/make_image.h"

namespace zrvoscan_test {
namespace {

const std::string kTitle = "ZRVOSCAN Version 2.5  Command-line virus scanner";
const std::string kHeader = "\n\r" + kTitle + "\n\r\n\rVerifying for known viruses.\n\r";
const std::string kQuestion = "\n\r\a        Delete this file(y/n) ? ";

std::string Found(const std::string& path) {
    return "\nFound Virus 'Test.Alpha      ' in " + path;
}

std::string Summary(unsigned checked, unsigned infected) {
    return "\n\r" + kTitle + "\n\r" + std::to_string(checked) + " files have been checked." +
           "\n\r Found " + std::to_string(infected) + " files containing viruses.";
}

// A 1.44 MB diskette image made by the image builder, as drive A:.
std::filesystem::path AttachFloppy(
    ScanMachine& machine, const images::FileSystem& fs,
    const std::function<void(const std::filesystem::path&)>& damage = {}) {
    const std::filesystem::path built = machine.Folder('T') / "built.img";
    images::MakeFloppyImage(built, fs);
    if (damage)
        damage(built);
    std::ifstream in(built, std::ios::binary);
    machine.AttachImage('A', std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), 0);
    std::filesystem::remove(built);
    return machine.config.drives[0].path;
}

images::FileSystem WithInfected(std::vector<std::string> paths) {
    images::FileSystem fs;
    fs.sizeKb = 1440;
    const std::vector<uint8_t> infected = AlphaInfectedCom();
    for (const std::string& path : paths)
        fs.files.push_back({path, std::string(infected.begin(), infected.end()), 0x20, 0, 0});
    return fs;
}

// The user answers the delete question after another program has put a file and
// a folder on the image: both are still there afterwards, beside the deletion.
TEST(ImageChanges, WhatAnotherProgramAddsDuringTheQuestionIsKept) {
    ScanMachine machine;
    const auto image = AttachFloppy(machine, WithInfected({"INF.COM"}));
    std::filesystem::path added = machine.Folder('T') / "added.txt";
    std::ofstream(added) << "added by another program";
    int asked = 0;
    const RunResult result = machine.Run("A:\\ /NM /NB /D", "", [&] {
        // The key script is empty: the wait at the question asks the terminal.
        platform::Machine::Current().State().keyboard.SetTerminal([&](bool wait) {
            if (!wait)  // the break checks between DOS calls find no key
                return std::optional<uint16_t>();
            ++asked;
            EXPECT_EQ(
                images::RunTool({"mcopy", "-i", image.string(), added.string(), "::ADDED.TXT"})
                    .status,
                0);
            EXPECT_EQ(images::RunTool({"mmd", "-i", image.string(), "::NEWDIR"}).status, 0);
            return std::optional<uint16_t>(platform::KeyForCharacter('y'));
        });
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, kHeader + Found("A:\\INF.COM") + kQuestion + "Yes\n\n\r" + Summary(1, 1));
    EXPECT_EQ(images::ReadFile(image, 0, "ADDED.TXT"), "added by another program");
    EXPECT_NE(images::ListDirectory(image, 0, "NEWDIR").find("."), std::string::npos);
    EXPECT_EQ(images::RunTool({"mdir", "-i", image.string(), "::INF.COM"}).status, 1);
    std::string report;
    EXPECT_EQ(images::CheckFileSystem(image, {0, 2880}, report), 0) << report;
}

// Two directory entries that lead back to an ancestor: the scan ends, finding
// each file once, as on the same tree without them.
TEST(ImageChanges, ATreeThatLoopsBackIsScannedOnce) {
    const images::FileSystem fs = WithInfected({"GAMES\\A.COM", "GAMES\\DEEP\\B.COM"});
    ScanMachine plain;
    AttachFloppy(plain, fs);
    const RunResult expected = plain.Run("A: /NM /NB");
    ScanMachine looped;
    AttachFloppy(looped, fs, [](const std::filesystem::path& image) {
        images::LoopDirectory(image, 0, "GAMES\\LOOP", "GAMES");
        images::LoopDirectory(image, 0, "GAMES\\DEEP\\UP", "GAMES");
    });
    const RunResult result = looped.Run("A: /NM /NB");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.out, kHeader + Found("A:\\GAMES\\A.COM") + "\n\n\r" +
                              Found("A:\\GAMES\\DEEP\\B.COM") + "\n\n\r" + Summary(2, 2));
}

}  // namespace
}  // namespace zrvoscan_test
