// Whole runs over folders the host has made awkward: links and second names of
// infected files answered one by one, and a tree deeper than DOS's paths reach.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "scan_machine.h"

namespace zrvoscan_test {
namespace {

namespace fs = std::filesystem;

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

TEST(HostFolder, DeletingALinkOrASecondNameLeavesTheFileKeptUnderItsOtherName) {
    ScanMachine machine;
    const fs::path c = machine.Folder('C');
    const fs::path outside = c.parent_path() / "outside.com";
    machine.WriteFile('C', "IN.COM", AlphaInfectedCom());
    fs::create_symlink("IN.COM", c / "LNK.COM");
    fs::copy_file(c / "IN.COM", outside);
    fs::create_hard_link(outside, c / "HARD.COM");
    // HARD.COM: yes; IN.COM: no, the user keeps it; LNK.COM: yes.
    const RunResult result = machine.Run("C: /NM /NB /D", "y n y");
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, kHeader + Found("C:\\HARD.COM") + kQuestion + "Yes\n\n\r" +
                              Found("C:\\IN.COM") + kQuestion + "No\n\n\r" + Found("C:\\LNK.COM") +
                              kQuestion + "Yes\n\n\r" + Summary(3, 3));
    const std::vector<uint8_t> infected = AlphaInfectedCom();
    EXPECT_EQ(machine.ReadFile('C', "IN.COM"), std::string(infected.begin(), infected.end()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(c / "LNK.COM")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(c / "HARD.COM")));
    EXPECT_EQ(fs::file_size(outside), AlphaInfectedCom().size());
}

// While the scanner deletes the infected files of D1, the host moves D1 out of
// the folder: what was moved is neither deleted nor emptied afterwards.
TEST(HostFolder, ADirectoryMovedOutDuringADeletingWalkKeepsItsFiles) {
    ScanMachine machine;
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        machine.WriteFile('C', "D1\\F" + std::to_string(i) + ".COM", AlphaInfectedCom());
    const fs::path d1 = machine.Folder('C') / "D1";
    const fs::path moved = machine.Folder('C').parent_path() / "elsewhere";
    auto count = [](const fs::path& dir) {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };
    std::atomic<long> left{-1};
    std::thread mover([&] {
        // As soon as the first file is gone (a bounded wait), D1 goes.
        for (int tries = 0; tries < 200000 && count(d1) == kFiles; ++tries)
            std::this_thread::yield();
        fs::rename(d1, moved);
        left = count(moved);
    });
    const RunResult result = machine.Run("C:\\D1 /NM /NB /D /R");
    mover.join();
    EXPECT_EQ(result.status, 253);
    ASSERT_GT(left.load(), 0) << "the walk ended before the move";
    // Only the file whose deletion was under way at the moment of the move may
    // be touched (the call had found its directory inside); every other one
    // is there and whole.
    long touched = left.load() - count(moved);
    for (const auto& file : fs::directory_iterator(moved))
        if (fs::file_size(file.path()) != AlphaInfectedCom().size())
            ++touched;
    EXPECT_LE(touched, 1);
}

TEST(HostFolder, ATreeDeeperThanDosPathsIsWalkedAsFarAsDirectoriesCanBeMadeCurrent) {
    ScanMachine machine;
    std::string path;
    for (int depth = 0; depth < 64; ++depth) {
        machine.WriteFile('C', path + "X.COM", AlphaInfectedCom());
        path += "D\\";
    }
    const RunResult result = machine.Run("C: /NM /NB");
    // The current directory holds at most 63 characters: D\D\...\D, 32 levels.
    std::string expected = kHeader;
    std::string dir = "C:\\";
    for (int depth = 0; depth <= 32; ++depth) {
        expected += Found(dir + "X.COM") + "\n\n\r";
        dir += "D\\";
    }
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.out, expected + Summary(33, 33));
}

}  // namespace
}  // namespace zrvoscan_test
