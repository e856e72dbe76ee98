// ZRVOVT.CFG: found beside the program, created or completed from the default
// record, and saved so that a save that fails leaves the old file whole.
#include <gtest/gtest.h>

#include <cstring>

#include "config_machine.h"
#include "platform/dos.h"
#include "platform/write_faults.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"
#include "zrvocfg/sensor_settings.h"
#include "zrvocfg/zrvocfg.h"

namespace zrvocfg {
namespace {

namespace dos = platform::dos;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

// Loads the settings in a run of the machine and hands them to check.
template <typename Check>
int LoadIn(TestMachine& m, Check check) {
    // The SettingsFile lives inside the run, so check can still save through it, and it is
    // destroyed before the run ends. The fixed program path makes C:\ZRVO\ZRVOVT.CFG the file
    // under test.
    return m.Run([&](std::string_view) {
        SettingsFile file;
        SensorSettings settings = LoadSensorSettings("C:\\ZRVO\\ZRVOCFG.EXE", file);
        check(settings, file);
        return 0;
    });
}

TEST(SettingsPath, IsBesideTheProgram) {
    EXPECT_EQ(SettingsPath("C:\\ZRVO\\ZRVOCFG.EXE"), "C:\\ZRVO\\ZRVOVT.CFG");
    EXPECT_EQ(SettingsPath("A:\\ZRVOCFG.EXE"), "A:\\ZRVOVT.CFG");
    // Without a backslash: the current directory of the program's drive, or the
    // current directory.
    EXPECT_EQ(SettingsPath("A:ZRVOCFG.EXE"), "A:ZRVOVT.CFG");
    EXPECT_EQ(SettingsPath("ZRVOCFG.EXE"), "ZRVOVT.CFG");
}

// The lambda checks the settings in memory and the last line checks the bytes on disk, so a
// default that was used but never written would fail here.
TEST(LoadSensorSettings, MissingFileIsCreatedWithTheDefaultRecord) {
    TempDir root;
    TestMachine m(testing::ConfigMachine(root, {}));
    LoadIn(m, [](const SensorSettings& settings, const SettingsFile& file) {
        // The word is stored low byte first, so the default record begins with the bytes FF FB.
        EXPECT_EQ(settings.settingsWord, 0xFBFF);
        EXPECT_EQ(WarningMessage(settings), "Contact a Software Engineer for Help.");
        EXPECT_FALSE(file.readWhole());
    });
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), testing::DefaultRecordBytes());
}

TEST(LoadSensorSettings, ShortFileIsCompletedFromTheDefault) {
    TempDir root;
    std::string start(100, '\0');
    // A pattern unlike the default's first bytes shows whether the existing part of the file was
    // kept or overwritten.
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<char>(0xA0 + i % 16);
    root.Write("c/ZRVO/ZRVOVT.CFG", start);
    TestMachine m(testing::ConfigMachine(root, {}));
    LoadIn(m, [](const SensorSettings& settings, const SettingsFile& file) {
        // Bytes 0 and 1 of the pattern are A0 and A1, which read low byte first as 0xA1A0. The
        // settings come from the short file as far as it goes.
        EXPECT_EQ(settings.settingsWord, 0xA1A0);
        EXPECT_FALSE(file.readWhole());
    });
    // Only the gap is filled: the first 100 bytes stay, and the default supplies everything from
    // offset 100 on.
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), start + testing::DefaultRecordBytes().substr(100));
}

TEST(LoadSensorSettings, FullMessageHasNoNulAndTheFirstExceptionFollows) {
    TempDir root;
    std::string record = testing::DefaultRecordBytes();
    const std::string message = "0123456789012345678901234567890123456789";
    // The message field takes bytes 2 to 41 and the first exception starts at 42. Forty characters
    // fill the field with no room for a NUL, so WarningMessage must stop at the field's width or
    // it would run on into "A.COM".
    record.replace(2, 40, message);
    record.replace(42, 6, "A.COM");
    record.replace(200, 3, "xyz");  // reserved bytes come back as they were
    const std::string tail = "bytes beyond the record";
    root.Write("c/ZRVO/ZRVOVT.CFG", record + tail);
    TestMachine m(testing::ConfigMachine(root, {}));
    LoadIn(m, [&](SensorSettings& settings, SettingsFile& file) {
        EXPECT_TRUE(file.readWhole());
        EXPECT_EQ(WarningMessage(settings), message);
        EXPECT_STREQ(settings.exceptions[0], "A.COM");
        settings.settingsWord = 0x0001;
        EXPECT_TRUE(SaveSensorSettings(file, settings));
    });
    // Word 0x0001 is saved as 01 00. Everything else, the tail included, must come back as it was
    // written above.
    record[0] = '\x01';
    record[1] = '\x00';
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), record + tail);
    EXPECT_FALSE(root.Exists("c/ZRVO/ZRVOVT.NEW"));
    EXPECT_FALSE(root.Exists("c/ZRVO/ZRVOVT.OLD"));
}

TEST(LoadSensorSettings, FileIsBesideTheProgramWhateverTheCurrentDirectory) {
    TempDir root;
    std::string record = testing::DefaultRecordBytes();
    record[0] = '\x34';
    record[1] = '\x12';
    root.Write("c/ZRVO/ZRVOVT.CFG", record);
    // Writing a file here is what makes C:\WORK exist, so that it can become the current
    // directory.
    root.Write("c/WORK/README.TXT", "x");
    platform::MachineConfig config = testing::ConfigMachine(root, {});
    config.start = "C:\\WORK";
    TestMachine m(config);
    m.Run([](std::string_view) {
        EXPECT_EQ(dos::ChangeDirectory("C:\\WORK"), platform::DosError::None);
        SettingsFile file;
        // The bytes 34 12 read as 0x1234, a value the default does not have, so a freshly created
        // file could not pass for this one.
        EXPECT_EQ(LoadSensorSettings(platform::ProgramPath(), file).settingsWord, 0x1234);
        EXPECT_EQ(file.path(), "C:\\ZRVO\\ZRVOVT.CFG");
        return 0;
    });
    EXPECT_FALSE(root.Exists("c/WORK/ZRVOVT.CFG"));
}

TEST(LoadSensorSettings, FileThatCannotBeCreatedEndsTheProgram) {
    TempDir root;
    platform::MachineConfig config = testing::ConfigMachine(root, {});
    // Drives are indexed from A: as 0, so 2 is C:, the drive that holds the program and should
    // receive the new file.
    config.drives[2].readOnly = true;
    TestMachine m(config);
    EXPECT_EQ(m.Run(Main, ""), kFileError);
    EXPECT_EQ(m.Stdout(), "\r\nCreate configuration file error.");
    EXPECT_FALSE(root.Exists("c/ZRVO/ZRVOVT.CFG"));
}

// A floppy holding ZRVO\ZRVOVT.CFG as drive C: of the test machine.
struct FloppyMachine {
    // root is declared before image because members are initialised in that order and the image
    // path is built from root.
    TempDir root;
    std::filesystem::path image = root / "floppy.img";
    std::string record = testing::DefaultRecordBytes();
    platform::MachineConfig config;

    explicit FloppyMachine(bool writeProtected, std::string keys = "") {
        // The default begins with FF, so 55 tells this file from one that was created anew.
        record[0] = '\x55';
        images::FileSystem fs;
        fs.sizeKb = 360;
        fs.directories = {"ZRVO"};
        fs.files = {{"ZRVO\\ZRVOVT.CFG", record}};
        images::MakeFloppyImage(image, fs);
        // ConfigMachine fills in the whole configuration first; drive C: is then switched from its
        // usual setting to the image.
        config = testing::ConfigMachine(root, {}, keys);
        platform::DriveConfig& c = config.drives[2];
        c.kind = platform::DriveConfig::Kind::Image;
        c.path = image;
        c.writeProtected = writeProtected;
    }

    // Call this only after the machine using the image is gone. Apart from the file's content it
    // looks for remains of a broken-off save, both as directory entries and as damage to the file
    // system.
    void ExpectOldFileWhole() {
        EXPECT_EQ(images::ReadFile(image, 0, "ZRVO\\ZRVOVT.CFG"), record);
        std::string listing = images::ListDirectory(image, 0, "ZRVO");
        // The search covers the whole listing text, so a fixture file in ZRVO with NEW or OLD in
        // its name would fail it.
        EXPECT_EQ(listing.find("NEW"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("OLD"), std::string::npos) << listing;
        std::string report;
        // 720 is the 360 KB disk counted in sectors of 512 bytes.
        EXPECT_EQ(images::CheckFileSystem(image, {0, 720}, report), 0) << report;
    }
};

TEST(SaveSensorSettings, WriteProtectedDiskIsReportedAndTheOldFileStays) {
    FloppyMachine floppy(true, "F");  // "Fail" at DOS's critical-error prompt
    {
        // The inner block ends the machine before the image is read from outside.
        TestMachine m(floppy.config);
        LoadIn(m, [](SensorSettings& settings, SettingsFile& file) {
            EXPECT_TRUE(file.readWhole());
            settings.settingsWord = 0;
            EXPECT_FALSE(SaveSensorSettings(file, settings));
            EXPECT_FALSE(file.isOpen());
        });
    }
    floppy.ExpectOldFileWhole();
}

TEST(SaveSensorSettings, FullDiskIsReportedAndTheOldFileStays) {
    FloppyMachine floppy(false);
    {
        TestMachine m(floppy.config);
        LoadIn(m, [](SensorSettings& settings, SettingsFile& file) {
            // Fill the disk to the last cluster.
            dos::Handle fill = 0;
            // A failing ASSERT returns from this lambda only; the check of the image after the
            // block still runs.
            ASSERT_EQ(dos::Create("C:\\FILL.BIN", 0, fill), platform::DosError::None);
            std::vector<uint8_t> block(4096, 0xEE);
            uint16_t written = 0;
            // DOS reports a full disk as a successful write of fewer bytes than asked, so the loop
            // runs until a write comes up short.
            do
                ASSERT_EQ(dos::Write(fill, block, written), platform::DosError::None);
            while (written == block.size());
            ASSERT_EQ(dos::Close(fill), platform::DosError::None);
            // The record must differ from the one on disk, or a file that was wrongly replaced
            // would look the same as the old one.
            std::strcpy(settings.exceptions[3], "GAME.EXE");
            EXPECT_FALSE(SaveSensorSettings(file, settings));
            // The names a save goes through are gone again.
            uint8_t attributes = 0;
            EXPECT_NE(dos::GetAttributes("C:\\ZRVO\\ZRVOVT.NEW", attributes),
                      platform::DosError::None);
            ASSERT_EQ(dos::Delete("C:\\FILL.BIN"), platform::DosError::None);
        });
    }
    floppy.ExpectOldFileWhole();
}

}  // namespace
}  // namespace zrvocfg

namespace zrvocfg {
namespace {

// Each changing call of the save fails in turn: ZRVOVT.CFG is always the old
// file or the new one, and the save says which.
TEST(SaveSensorSettings, EveryFailingWriteLeavesTheOldFileOrTheNewOne) {
    // The tail makes the test cover bytes outside the record as well: they must survive in both
    // outcomes.
    const std::string tail = "kept beyond the record";
    const std::string before = testing::DefaultRecordBytes() + tail;
    std::string after = before;
    // The saved word 0xFB00 differs from the default 0xFBFF in its low byte alone, which is byte 0
    // of the file.
    after[0] = '\x00';
    // Each pass makes the nth changing call fail, on a fresh directory. If a save makes 5 such
    // calls, passes 1 to 5 hit one each, and pass 6 sees only 5, meets no failure and ends the
    // loop.
    for (long n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        TempDir root;
        root.Write("c/ZRVO/ZRVOVT.CFG", before);
        bool saved = false;
        long seen = 0;
        {
            TestMachine m(testing::ConfigMachine(root, {}));
            LoadIn(m, [&](SensorSettings& settings, SettingsFile& file) {
                settings.settingsWord = 0xFB00;
                // The fault is set after loading, so that n counts the save's calls, and taken off
                // again before the run goes on to close things down.
                platform::write_faults::FailWrite(n);
                saved = SaveSensorSettings(file, settings);
                seen = platform::write_faults::WritesSeen();
                platform::write_faults::FailWrite(0);
            });
        }
        // This holds for every n: the return value must match what is on disk, even where a call
        // failed and the save still succeeded.
        EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), saved ? after : before);
        if (seen < n) {
            // Leftover names are checked only in the pass without a failure. The others are held
            // to the content of ZRVOVT.CFG alone.
            EXPECT_TRUE(saved);
            EXPECT_FALSE(root.Exists("c/ZRVO/ZRVOVT.NEW"));
            EXPECT_FALSE(root.Exists("c/ZRVO/ZRVOVT.OLD"));
            break;
        }
    }
}

}  // namespace
}  // namespace zrvocfg
