// ZRVOCFG's interactive mode, run whole with key scripts: the pages as golden
// screens in colour and monochrome, the keys of the main menu, the pages and the
// field editor judged by the record saved, and the closing questions.
#include <gtest/gtest.h>

#include "config_machine.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"
#include "zrvocfg/zrvocfg.h"

namespace zrvocfg {
namespace {

using testing::Sensor;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

std::string RecordWith(uint16_t word) {
    std::string record = testing::DefaultRecordBytes();
    record[0] = static_cast<char>(word & 0xFF);
    record[1] = static_cast<char>(word >> 8);
    return record;
}

TEST(ConfigScreens, EveryPageInColourAndMonochrome) {
    // Main screen, then each tab opened in turn (Enter), left with Esc.
    const char* keys =
        "SNAP ENTER SNAP ESC RIGHT ENTER SNAP ESC RIGHT ENTER SNAP ESC RIGHT ENTER SNAP ESC "
        "ESC SNAP n ESC y";
    const char* pages[] = {"main", "sensitivity", "display", "message", "exceptions", "question"};
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        TempDir root;
        root.Write("c/ZRVO/ZRVOVT.CFG", RecordWith(0x8241));
        platform::MachineConfig config = testing::ConfigMachine(root, {}, keys);
        config.monochrome = mono;
        TestMachine m(config);
        EXPECT_EQ(m.Run(Main), kDone);
        ASSERT_EQ(m.Snapshots().size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            testing::ExpectGoldenScreen(std::string(mono ? "mono-" : "colour-") + pages[i],
                                        m.Snapshots()[i]);
        EXPECT_EQ(m.Stdout(), "");
    }
}

// N to "Configuration Completed?" goes back to the main screen as it was, the
// separator under the tabs included; only the hidden cursor has moved.
TEST(ConfigScreens, NoToTheCompletedQuestionLeavesTheMainScreenWhole) {
    TempDir root;
    root.Write("c/ZRVO/ZRVOVT.CFG", testing::DefaultRecordBytes());
    TestMachine m(testing::ConfigMachine(root, {}, "SNAP ESC n SNAP ESC y"));
    EXPECT_EQ(m.Run(Main), kDone);
    ASSERT_EQ(m.Snapshots().size(), 2u);
    const auto cells = [](const std::string& screen) {
        return screen.substr(0, screen.rfind("cursor "));
    };
    EXPECT_EQ(cells(m.Snapshots()[1]), cells(m.Snapshots()[0]));
}

struct KeyCase {
    const char* name;
    const char* keys;  // the whole session, ending with the save question answered
    std::string (*expected)(std::string record);  // the file afterwards, from the one before
    std::string before = testing::DefaultRecordBytes();
};

std::string FortyCharacters() {
    return "0123456789abcdefghijABCDEFGHIJ0123456789";
}

std::string FullMessage() {
    std::string record = testing::DefaultRecordBytes();
    record.replace(2, 40, FortyCharacters());
    record.replace(42, 8, "KEEP.COM");
    return record;
}

class ConfigKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConfigKeys, ChangeTheRecordAsTheyShould) {
    const KeyCase& c = GetParam();
    TempDir root;
    root.Write("c/ZRVO/ZRVOVT.CFG", c.before);
    TestMachine m(testing::ConfigMachine(root, {}, c.keys));
    EXPECT_EQ(m.Run(Main), kDone);
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), c.expected(c.before));
}

std::string WithWord(std::string record, uint16_t word) {
    record[0] = static_cast<char>(word & 0xFF);
    record[1] = static_cast<char>(word >> 8);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigKeys,
    ::testing::Values(
        // Right on Exceptions selects Sensitivity: Left from Sensitivity opens Exceptions.
        KeyCase{"TabsWrapAround", "LEFT ENTER RIGHT ESC RIGHT ENTER LEFT ESC ESC y y",
                [](std::string r) { return WithWord(r, (0xFBFF & ~0x0080) | 0x0400); }},
        // Up from the first item reaches the last; Down from the last the first.
        KeyCase{"ItemsWrapAround", "ENTER UP RIGHT DOWN LEFT ESC ESC y y",
                [](std::string r) { return WithWord(r, (0xFBFF & ~0x0040) | 0x0400); }},
        KeyCase{"DisplaySwitches", "RIGHT ENTER RIGHT DOWN RIGHT UP UP LEFT ESC ESC y y",
                [](std::string r) { return WithWord(r, 0xFBFF & ~0x0002); }},
        KeyCase{"ThirteenthCharacterIgnoredLettersUpperCased",
                "LEFT ENTER DOWN a b c d e f g h . c o m x ENTER ESC ESC y y",
                [](std::string r) { return r.replace(42, 13, std::string("ABCDEFGH.COM\0", 13)); }},
        KeyCase{
            "InsertInAFullMessageDropsTheLastCharacter", "RIGHT RIGHT ENTER INS X ENTER ESC y y",
            [](std::string r) { return r.replace(2, 40, "X" + FortyCharacters().substr(0, 39)); },
            FullMessage()},
        KeyCase{"MessageEditing",
                "RIGHT RIGHT ENTER END BKSP BKSP HOME DEL RIGHT x INS y ESC ESC y y",
                [](std::string r) {
                    return r.replace(
                        2, 40,
                        std::string("oxytact a Software Engineer for Hel") + std::string(5, '\0'));
                }},
        // Up in entry 1 goes back to the switch (Right turns it off); Enter in
        // entry 10 stays there (z lands in entry 10).
        KeyCase{"ExceptionListEnds",
                "LEFT ENTER DOWN UP RIGHT DOWN ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER "
                "ENTER ENTER z ESC ESC y y",
                [](std::string r) {
                    r = WithWord(r, 0xFBFF & ~0x0080);
                    return r.replace(42 + 9 * 13, 2, std::string("Z\0", 2));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuestionCase {
    const char* name;
    Sensor sensor;
    const char* keys;  // an extra question would find no key and fail the run
    uint16_t fileWord;
    uint16_t sensorWord;
};

class ClosingQuestions : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(ClosingQuestions, AreAskedOnlyWhenTheyMatter) {
    const QuestionCase& c = GetParam();
    TempDir root;
    root.Write("c/ZRVO/ZRVOVT.CFG", RecordWith(0xFBFF));
    platform::MachineConfig config = testing::ConfigMachine(root, c.sensor, c.keys);
    {
        TestMachine m(config);
        EXPECT_EQ(m.Run(Main), kDone);
        EXPECT_EQ(m.Stdout(), "");
    }
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), RecordWith(c.fileWord));
    EXPECT_EQ(testing::SensorInStateFile(config).word, c.sensorWord);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, ClosingQuestions,
    ::testing::Values(
        // Without a sensor, nothing changed: no question after the first.
        QuestionCase{"NoSensorNoChange", {}, "ESC y", 0xFBFF, 0},
        // Keys other than Y and N are echoed and ignored.
        QuestionCase{"NoSensorSaved", {}, "ENTER DOWN RIGHT ESC ESC q y x Y", 0x7BFF, 0},
        // The sensor's word replaces the file's: unchanged, only the sensor is asked.
        QuestionCase{"SensorNoChange", {true, 0x1234}, "ESC y y", 0xFBFF, 0x1234},
        QuestionCase{
            "SensorToldFileKept", {true, 0x8000}, "ENTER DOWN RIGHT ESC ESC y y n", 0xFBFF, 0x0000},
        QuestionCase{"FileSavedSensorNotTold",
                     {true, 0x8000},
                     "ENTER DOWN RIGHT ESC ESC y n y",
                     0x0000,
                     0x8000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosingQuestions, FailedSaveIsReported) {
    TempDir root;
    images::FileSystem fs;
    fs.sizeKb = 360;
    fs.directories = {"ZRVO"};
    fs.files = {{"ZRVO\\ZRVOVT.CFG", RecordWith(0xFBFF)}};
    const auto image = root / "c.img";
    images::MakeFloppyImage(image, fs);
    // F: "Fail" at DOS's critical-error prompt.
    platform::MachineConfig config =
        testing::ConfigMachine(root, {}, "ENTER DOWN RIGHT ESC ESC y y F");
    config.drives[2].kind = platform::DriveConfig::Kind::Image;
    config.drives[2].path = image;
    config.drives[2].writeProtected = true;
    {
        TestMachine m(config);
        EXPECT_EQ(m.Run(Main), kFileError);
        EXPECT_EQ(m.Stdout(),
                  "\r\nSave configuration file error. C:\\ZRVO\\ZRVOVT.CFG was not changed.\r\n");
    }
    EXPECT_EQ(images::ReadFile(image, 0, "ZRVO\\ZRVOVT.CFG"), RecordWith(0xFBFF));
}

}  // namespace
}  // namespace zrvocfg
