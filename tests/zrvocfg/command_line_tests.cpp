// ZRVOCFG with arguments: options change the running sensor's word, which the
// machine keeps for the programs that run after; ZRVOVT.CFG is never touched.
#include <gtest/gtest.h>

#include "config_machine.h"
#include "tests/support/test_machine.h"
#include "zrvocfg/command_line.h"
#include "zrvocfg/zrvocfg.h"

namespace zrvocfg {
namespace {

using testing::Sensor;
using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

const std::string kSuccess = "\r\nZorvo Sensor program reconfigure successful !\r\n";
const std::string kNotActivated = "\r\nERROR : Zorvo Sensor not activated!\a\r\n";

struct CommandCase {
    const char* name;
    Sensor before;
    const char* tail;
    uint16_t wordAfter;  // the sensor's word after the run (when resident)
    std::string out;     // "usage" stands for the usage text
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ChangesOnlyTheRunningSensorsWord) {
    const CommandCase& c = GetParam();
    TempDir root;
    // A settings file that the mode must leave alone (its word differs from all).
    const std::string file = "odd settings file";
    root.Write("c/ZRVO/ZRVOVT.CFG", file);
    platform::MachineConfig config = testing::ConfigMachine(root, c.before);
    {
        TestMachine m(config);
        EXPECT_EQ(m.Run(Main, c.tail), 0);
        const std::string usage = testing::Golden("usage.txt");
        std::string expected = c.out;
        if (size_t at = expected.find("usage"); at != std::string::npos)
            expected.replace(at, 5, usage);
        EXPECT_EQ(m.Stdout(), expected);
    }
    EXPECT_EQ(root.Read("c/ZRVO/ZRVOVT.CFG"), file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "c/ZRVO"),
                            std::filesystem::directory_iterator()),
              1);
    const Sensor after = testing::SensorInStateFile(config);
    EXPECT_EQ(after.resident, c.before.resident);
    if (c.before.resident) {
        EXPECT_EQ(after.word, c.wordAfter);
        EXPECT_EQ(testing::SensorSeenByNextRun(config), c.wordAfter);
    } else {
        EXPECT_EQ(testing::SensorSeenByNextRun(config), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        // The sensor's word is the base: bit 7 is off in it, on in the default.
        CommandCase{"BootSecurityOffExceptionsOn", {true, 0xFB7F}, " /1- /EL+", 0x7BFF, kSuccess},
        CommandCase{"CaseIsIgnored", {true, 0xFBFF}, " /act-", 0xFBFB, kSuccess},
        CommandCase{"PrefixWithSignMatches", {true, 0x0000}, " /10+", 0x8000, kSuccess},
        CommandCase{"TabsSeparateToo", {true, 0x0000}, "\t/PC+\t/6+", 0x0042, kSuccess},
        CommandCase{"NoSignShowsUsageAndSendsNothing", {true, 0x1234}, " /5+ /1", 0x1234, "usage"},
        CommandCase{"HelpWithSensor", {true, 0x1234}, " /H", 0x1234, "usage"},
        CommandCase{"HelpWithoutSensor", {false, 0}, " /?", 0, "usage" + kNotActivated},
        CommandCase{"UnknownOption", {true, 0x1234}, " /ACTIVE", 0x1234, "usage"},
        CommandCase{"NoSensorOnlyTheErrorLine", {false, 0}, " /5+", 0, kNotActivated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageIsTheBoxAndTheOptionList) {
    // The golden file is the usage text as reviewed: 18 lines of output, the box
    // 65 columns of code page 437 double lines indented by 6.
    const std::string usage = testing::Golden("usage.txt");
    size_t lines = 0, at = 0;
    while ((at = usage.find("\r\n", at)) != std::string::npos) {
        ++lines;
        at += 2;
    }
    EXPECT_EQ(lines, 20u);  // 18 lines printed; two of them end with an empty line
    const std::string top = usage.substr(0, usage.find("\r\n"));
    EXPECT_EQ(top, std::string(6, ' ') + "\xC9" + std::string(63, '\xCD') + "\xBB");
}

TEST(CommandLine, OptionTableBelongsToTheWordsBits) {
    uint16_t word = 0;
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (std::string(kOptionTable[bit]) == " ")
            continue;
        word = 0;
        ASSERT_TRUE(ApplyOptions({std::string(kOptionTable[bit]) + "+"}, word));
        EXPECT_EQ(word, 1u << bit) << kOptionTable[bit];
    }
    word = 0;
    EXPECT_FALSE(ApplyOptions({"+"}, word));  // the spaces of unused bits match nothing
    EXPECT_FALSE(ApplyOptions({"/EL+", "/E+"}, word));
    EXPECT_EQ(word, 0x0080);  // the changes up to the bad argument
}

}  // namespace
}  // namespace zrvocfg
