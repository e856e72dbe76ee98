// Key scripts and the BIOS keyboard, and DOS character input over it.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

TEST(KeyScript, NamesDecodeToBiosKeyCodes) {
    // A code holds the scan code in the high byte and the character in the low byte: y is scan
    // code 0x15 and character 0x79, giving 0x1579. Keys without a character, such as UP, have a
    // low byte of 0.
    struct Case {
        const char* script;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"y n", {0x1579, 0x316E}},
        {"Y", {0x1559}},
        {"ENTER ESC TAB BKSP SPACE", {0x1C0D, 0x011B, 0x0F09, 0x0E08, 0x3920}},
        {"UP DOWN LEFT RIGHT", {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"HOME END INS DEL", {0x4700, 0x4F00, 0x5200, 0x5300}},
        {"CTRL-C CTRL-BREAK ctrl-c", {0x2E03, 0x0000, 0x2E03}},
        {"enter Esc", {0x1C0D, 0x011B}},
        {"1 / \\ : .", {0x0231, 0x352F, 0x2B5C, 0x273A, 0x342E}},
        {"F1 F10 PGUP PGDN", {0x3B00, 0x4400, 0x4900, 0x5100}},
        {"  @ESC\tIDLE  ", {0x011B, 0}},
        {"SNAP snap ENTER", {0, 0, 0x1C0D}},
    };
    for (const Case& c : cases) {
        std::vector<ScriptKey> keys;
        std::string fault;
        ASSERT_TRUE(ParseKeyScript(c.script, keys, fault)) << c.script << ": " << fault;
        // Must stop on a mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(keys.size(), c.codes.size()) << c.script;
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(keys[i].code, c.codes[i]) << c.script << " key " << i;
    }
    // IDLE, SNAP and CTRL-BREAK all decode to 0, so the code cannot tell them apart and the kind
    // has to.
    std::vector<ScriptKey> keys;
    ParseKeyScript("@ESC IDLE x SNAP", keys, *std::make_unique<std::string>());
    EXPECT_EQ(keys[0].kind, ScriptKey::Kind::Typed);
    EXPECT_EQ(keys[1].kind, ScriptKey::Kind::Idle);
    EXPECT_EQ(keys[2].kind, ScriptKey::Kind::Plain);
    EXPECT_EQ(keys[3].kind, ScriptKey::Kind::Snap);
}

TEST(KeyScript, UnknownNamesAreRefused) {
    // Each entry is a single word, so the fault quotes the whole script. F0010 shows that leading
    // zeros are refused, and the long F8888 name has more digits than a 64-bit integer holds.
    for (const char* bad :
         {"ENTERR", "F11", "F0010", "F8888888888888888888888", "CTRL-1", "@@@", "\x01"}) {
        std::vector<ScriptKey> keys;
        std::string fault;
        EXPECT_FALSE(ParseKeyScript(bad, keys, fault)) << bad;
        EXPECT_EQ(fault, "unknown key '" + std::string(bad) + "'") << bad;
    }
}

TEST(Keyboard, PlainKeysWaitForAReadAtKeysForThePoll) {
    TestMachine m("C", "y @ESC IDLE @x");
    EXPECT_FALSE(bios::KeyWaiting());  // "y" is typed only when the program waits
    EXPECT_EQ(bios::ReadKey(), 0x1579);
    EXPECT_TRUE(bios::KeyWaiting());  // @ESC was typed while the program worked
    EXPECT_TRUE(bios::KeyWaiting());  // and stays until read
    EXPECT_EQ(bios::ReadKey(), 0x011B);
    EXPECT_FALSE(bios::KeyWaiting());  // IDLE
    EXPECT_TRUE(bios::KeyWaiting());
    EXPECT_EQ(bios::ReadKey(), 0x2D78);
    // The script is used up: a poll just reports no key, while a read, which could never be
    // satisfied, throws.
    EXPECT_FALSE(bios::KeyWaiting());
    EXPECT_THROW(bios::ReadKey(), MachineError);
}

TEST(Keyboard, BlockingReadPassesOverIdle) {
    // An IDLE answers one poll with "no key"; a read has to return a key, so it skips both.
    TestMachine m("C", "IDLE IDLE ENTER");
    EXPECT_EQ(bios::ReadKey(), 0x1C0D);
}

TEST(Keyboard, ExhaustedKeyboardIsAMachineError) {
    TestMachine m;
    try {
        bios::ReadKey();
        FAIL() << "a key wait with no keys left returned";
    } catch (const MachineError& error) {
        EXPECT_STREQ(error.what(), "no keyboard input left");
    }
}

TEST(Keyboard, DosReadCharGivesExtendedKeysAsZeroThenScanCode) {
    TestMachine m("C", "a DOWN ENTER");
    EXPECT_EQ(dos::ReadChar(), 'a');
    EXPECT_EQ(dos::ReadChar(), 0);
    // DOWN is 0x5000, so the first read gave its low byte 0 and the scan code 0x50 is still owed.
    // ENTER is a plain key and not typed yet, so it is not what makes this true.
    EXPECT_TRUE(dos::KeyAvailable());
    EXPECT_EQ(dos::ReadChar(), 0x50);
    EXPECT_EQ(dos::ReadChar(), 0x0D);
}

TEST(Keyboard, TypeKeysAppendsAfterTheScript) {
    TestMachine m("C", "a");
    m.machine().TypeKeys("b");
    EXPECT_EQ(bios::ReadKey() & 0xFF, 'a');
    EXPECT_EQ(bios::ReadKey() & 0xFF, 'b');
    EXPECT_THROW(m.machine().TypeKeys("NOKEY"), MachineError);
}

TEST(Delay, ReturnsAtOnceWithWaitingOff) {
    TestMachine m;
    // A steady clock is not moved by changes to the host's time, so the difference below is real
    // elapsed time.
    auto start = std::chrono::steady_clock::now();
    bios::Delay(5000);
    dos::Idle();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
