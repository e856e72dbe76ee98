// The resident sensor's state file and the boot-time reading of AUTOEXEC.BAT.
#include "platform/sensor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// A missing file reads as nullopt, a written one gives its record back field by field, and a
// malformed one throws MachineError, so a caller can tell a first start from a damaged state.
TEST(SensorState, StateFileRoundTrips) {
    // The process id in the name keeps test runs going on at the same time from sharing one file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("sensor_tests_" + std::to_string(::getpid()) + ".state");
    EXPECT_EQ(ReadStateFile(file), std::nullopt);
    // The two words differ, and so do the two loaded flags, so a reader or writer that mixed up
    // [sensor] and [machine_file] would fail below.
    MachineRecord record{true, 0xFBFF, true, 3, false, 0x0004};
    WriteStateFile(file, record);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole text is compared, so section order, comments, blank lines and the padding of words
    // to four hex digits (4 becomes 0x0004) are all part of the format.
    EXPECT_EQ(text,
              "# The machine's state between program runs (written by the machine).\n"
              "[sensor]\n"
              "resident = true\n"
              "word = 0xFBFF\n"
              "\n"
              "[machine]\n"
              "restart_pending = true\n"
              "boots = 3\n"
              "\n"
              "# What the machine file said when this state began.\n"
              "[machine_file]\n"
              "sensor_loaded = false\n"
              "sensor_word = 0x0004\n");
    auto back = ReadStateFile(file);
    // ASSERT leaves the test here if nothing was read; the lines below dereference the optional.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sensorResident);
    EXPECT_EQ(back->sensorWord, 0xFBFF);
    EXPECT_TRUE(back->restartPending);
    EXPECT_EQ(back->boots, 3u);
    EXPECT_FALSE(back->configLoaded);
    EXPECT_EQ(back->configWord, 0x0004);

    // 0x10000 is 65536, one more than the largest 16-bit value 0xFFFF. The unnamed stream closes
    // at the end of the statement, so the text is in the file before it is read.
    std::ofstream(file) << "[sensor]\nword = 0x10000\n";
    try {
        ReadStateFile(file);
        ADD_FAILURE() << "accepted a word of 17 bits";
    } catch (const MachineError& e) {
        // The message names the file and gives the word in decimal, although the file holds it in
        // hex.
        EXPECT_EQ(std::string(e.what()),
                  file.string() + ": sensor word 65536 is not a 16-bit value");
    }
    // A key with nothing after the equals sign is an error, not a default value.
    std::ofstream(file) << "[sensor]\nresident = \n";
    EXPECT_THROW(ReadStateFile(file), MachineError);
    std::filesystem::remove(file);
}

// A link planted where the temporary file goes is removed, not written
// through; a leftover temporary file of an interrupted run is replaced.
TEST(SensorState, TheTemporaryFileIsNeverWrittenThroughALink) {
    zorvo::testing::TempDir dir;
    dir.Write("victim.txt", "keep me");
    const std::filesystem::path state = dir / "m.state";
    std::filesystem::create_symlink(dir / "victim.txt", dir / "m.state.new");
    MachineRecord record{true, 0x1234, false, 1, true, 0x1234};
    WriteStateFile(state, record);
    std::ifstream victim(dir / "victim.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), {}), "keep me");
    // Renaming the planted link into place would make the state file itself a link to the victim.
    EXPECT_FALSE(std::filesystem::is_symlink(state));
    ASSERT_TRUE(ReadStateFile(state));
    EXPECT_EQ(ReadStateFile(state)->sensorWord, 0x1234);
    // symlink_status looks at the link itself, so even a link whose target is gone would count as
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "m.state.new")));

    dir.Write("m.state.new", "left over from an interrupted run, longer than the state");
    // The record has to differ from the stored one, or the write would be skipped and the leftover
    // never met.
    record.boots = 2;
    WriteStateFile(state, record);
    EXPECT_EQ(ReadStateFile(state)->boots, 2u);
}

// A run that changed nothing leaves the file as it was (no second write, no
// rename); a changed state is written.
TEST(SensorState, TheSameStateIsNotWrittenAgain) {
    zorvo::testing::TempDir dir;
    const std::filesystem::path state = dir / "m.state";
    MachineRecord record{false, 0, false, 0, false, 0};
    WriteStateFile(state, record);
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);
    WriteStateFile(state, record);
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    // The inode number tells whether the file was replaced: a rename over it would bring in
    // another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    record.boots = 1;
    WriteStateFile(state, record);
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadStateFile(state)->boots, 1u);
}

TEST(SensorState, QueryAndPresenceCodesDiffer) {
    EXPECT_EQ(kSensorSet, 0xA5A9);
    EXPECT_NE(kSensorPresent, kSensorQuery >> 8);
}

// A C: drive of a few files and directories, by full DOS path.
struct FakeDisk {
    // Keys are compared exactly, so a path is found only if the code under test asks for it in
    // full and in upper case.
    std::map<std::string, std::string> files;
    std::set<std::string> dirs = {"C:\\"};
    // The callbacks hold a pointer to this FakeDisk, which must outlive the BootDisk made from it.
    BootDisk Disk() const {
        BootDisk disk;
        disk.readFile = [this](std::string_view p) -> std::optional<std::string> {
            auto f = files.find(std::string(p));
            return f == files.end() ? std::nullopt : std::optional(f->second);
        };
        disk.isFile = [this](std::string_view p) { return files.count(std::string(p)) > 0; };
        disk.isDirectory = [this](std::string_view p) { return dirs.count(std::string(p)) > 0; };
        return disk;
    }
};

TEST(SensorAtBoot, AutoexecDecidesWhetherTheSensorLoads) {
    FakeDisk installed;
    installed.dirs.insert("C:\\ZRVO");
    installed.files["C:\\ZRVO\\ZRVOVT.COM"] = "program";
    // The word is stored low byte first: 0x34 then 0x12 reads as 0x1234. The zeros bring the file
    // to 274 bytes.
    installed.files["C:\\ZRVO\\ZRVOVT.CFG"] = std::string("\x34\x12", 2) + std::string(272, '\0');
    // Each variant is a copy of the full disk less one file, so a different result comes from that
    // file alone.
    FakeDisk noConfig = installed;
    noConfig.files.erase("C:\\ZRVO\\ZRVOVT.CFG");
    FakeDisk noProgram = installed;
    noProgram.files.erase("C:\\ZRVO\\ZRVOVT.COM");

    struct Case {
        const char* name;
        const FakeDisk& disk;
        const char* autoexec;
        bool resident;
        uint16_t word;
    };
    // Commands run from the root until a CD succeeds, so a bare ZRVOVT loads only after CD \ZRVO.
    // A missing settings file still loads the sensor, with the default word; whenever it does not
    // load, the word is 0.
    const Case cases[] = {
        {"installer's block", installed, "ECHO OFF\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n", true,
         0x1234},
        {"without ECHO OFF", installed,
         "@ECHO OFF\r\nPATH C:\\DOS\r\nCD \\ZRVO\r\nZRVOVT\r\nCD ..\r\n", true, 0x1234},
        {"lower case, CD without a blank", installed, "cd\\zrvo\r\n@zrvovt\r\n", true, 0x1234},
        {"full path with extension and option", installed, "C:\\ZRVO\\ZRVOVT.COM /X\r\n", true,
         0x1234},
        {"relative path", installed, "ZRVO\\ZRVOVT\r\n", true, 0x1234},
        {"loaded high", installed, "LH /L:1,4000 \\ZRVO\\ZRVOVT\r\n", true, 0x1234},
        {"settings file missing", noConfig, "CD \\ZRVO\r\nZRVOVT\r\n", true, kSensorDefaultWord},
        {"program missing", noProgram, "CD \\ZRVO\r\nZRVOVT\r\n", false, 0},
        {"run from the root", installed, "ZRVOVT\r\n", false, 0},
        {"CD to a missing directory", installed, "CD \\NONE\r\nZRVOVT\r\n", false, 0},
        {"CD .. back to the root", installed, "CD \\ZRVO\r\nCD ..\r\nZRVOVT\r\n", false, 0},
        {"remark", installed, "CD \\ZRVO\r\nREM ZRVOVT\r\n", false, 0},
        {"another program", installed, "CD \\ZRVO\r\nZRVOVTX\r\n", false, 0},
        {"after Ctrl-Z", installed, "CD \\ZRVO\r\n\x1AZRVOVT\r\n", false, 0},
        {"no AUTOEXEC lines", installed, "", false, 0},
    };
    for (const Case& c : cases) {
        SensorAtBoot sensor = SensorFromAutoexec(c.autoexec, c.disk.Disk());
        EXPECT_EQ(sensor.resident, c.resident) << c.name;
        EXPECT_EQ(sensor.word, c.word) << c.name;
    }
}

}  // namespace
}  // namespace platform
