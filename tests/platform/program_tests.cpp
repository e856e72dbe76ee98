// Running programs: exit codes, break delivery, critical errors and their prompt.
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using zorvo::testing::TestMachine;

TEST(Program, ReturnCodeAndExitBecomeTheStatus) {
    TestMachine m;
    EXPECT_EQ(m.Run([](std::string_view) { return 7; }), 7);
    // The return type is spelled out because the body has no return statement; it would otherwise
    // be deduced as void. Exit leaves the program from inside, and Run still hands back its code.
    EXPECT_EQ(m.Run([](std::string_view) -> int { Exit(254); }), 254);
    // Only the low byte of the return code survives: 0x1FF becomes 0xFF.
    EXPECT_EQ(m.Run([](std::string_view) { return 0x1FF; }), 0xFF);
    std::string tail;
    m.Run(
        [&](std::string_view t) {
            tail = t;
            return 0;
        },
        " C: /S");
    // The tail arrives unchanged, with the leading space.
    EXPECT_EQ(tail, " C: /S");
}

TEST(Program, HandlersEndWithTheProgramDosStateStays) {
    // The key is typed while the first program works, but checking is still off there, so its DOS
    // calls pass over it and it stays pending for the second program.
    TestMachine m("C", "@CTRL-C");
    m.Run([](std::string_view) {
        SetBreakHandler(true);
        SetCriticalErrorHandler([](const CriticalError&) { return CriticalAction::Fail; });
        static_cast<void>(dos::MakeDirectory("WORK"));
        static_cast<void>(dos::ChangeDirectory("WORK"));
        return 0;
    });
    std::string dir;
    // Drive 0 means the current drive, and the answer comes without a drive letter or leading
    // backslash.
    static_cast<void>(dos::GetCurrentDirectory(0, dir));
    EXPECT_EQ(dir, "WORK");
    // No handler now: the pending break ends the next program as DOS does.
    int status = m.Run([](std::string_view) {
        dos::SetBreakChecking(true);
        dos::GetVersion();
        return 4;
    });
    // The program was ended at GetVersion, so its return value 4 is never reached.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.Console(), "^C\r\n");
}

TEST(Program, MachinesMayEndInAnyOrder) {
    auto first = std::make_unique<TestMachine>();
    auto second = std::make_unique<TestMachine>();
    EXPECT_EQ(&Machine::Current(), &second->machine());
    // Run makes its own machine current for as long as the program lasts and then puts the
    // previous one back.
    first->Run([&](std::string_view) {
        EXPECT_EQ(&Machine::Current(), &first->machine());
        return 0;
    });
    EXPECT_EQ(&Machine::Current(), &second->machine());
    // Ending a machine that is not the current one must leave the current one alone. Once the
    // second is gone too there is none left, and Current throws.
    first.reset();
    EXPECT_EQ(&Machine::Current(), &second->machine());
    second.reset();
    EXPECT_THROW(Machine::Current(), MachineError);
}

TEST(Program, FilesLeftOpenAreClosedAtTheEnd) {
    TestMachine m;
    m.Run([](std::string_view) {
        dos::Handle h = 0;
        // A DOS program has 20 handles by default and 5 are taken by the standard devices, so 15
        // files use up the rest.
        for (int i = 0; i < 15; ++i)
            static_cast<void>(dos::Create("OPEN.TXT", 0, h));
        return 0;
    });
    dos::Handle h = 0;
    EXPECT_EQ(dos::Open("OPEN.TXT", dos::kOpenRead, h), DosError::None);
    // Handles 0 to 4 are the standard ones, so 5 is the first free handle. Getting it shows that
    // the files of the finished program gave theirs back.
    EXPECT_EQ(h, 5);
}

// The break key typed while the program works, and where it arrives.
struct BreakCase {
    const char* name;
    const char* keys;
    bool checking;
    bool handler;
    int expectedCalls;  // DOS calls made before the break arrived; -1: never
    bool keyLeft;       // the key is still in the buffer afterwards
};

TEST(Break, ReachesTheHandlerOnlyWhileCheckingIsOn) {
    // In "second poll", IDLE answers the check made by the first call, so one call completes and
    // the break arrives in the next, giving 1. A plain CTRL-C is typed only when the program waits
    // for a key, which the loop never does.
    const BreakCase cases[] = {
        {"ctrl-c with checking on", "@CTRL-C", true, true, 0, false},
        {"ctrl-break with checking on", "@CTRL-BREAK", true, true, 0, false},
        {"second poll", "IDLE @CTRL-C", true, true, 1, false},
        {"checking off: just a key", "@CTRL-C", false, true, -1, true},
        {"plain key is not typed yet", "CTRL-C", true, true, -1, false},
    };
    for (const BreakCase& c : cases) {
        TestMachine m("C", c.keys);
        // Stays -1 when all five calls go through without a break.
        int calls = -1;
        m.Run([&](std::string_view) {
            dos::SetBreakChecking(c.checking);
            // Set inside the program, since a handler does not outlast the program that installed
            // it.
            SetBreakHandler(c.handler);
            int made = 0;
            try {
                for (; made < 5; ++made)
                    dos::GetVersion();
            } catch (const BreakInterrupt&) {
                calls = made;
            }
            return 0;
        });
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(bios::KeyWaiting(), c.keyLeft) << c.name;
    }
}

TEST(Break, WithoutAHandlerDosEndsTheProgramWithCaretC) {
    TestMachine m("C", "@CTRL-C");
    int status = m.Run([](std::string_view) {
        dos::SetBreakChecking(true);
        dos::DisplayString("before\r\n");
        dos::DisplayString("after\r\n");
        return 5;
    });
    EXPECT_EQ(status, 0);
    // The check comes before the output of the first DisplayString, so not even "before" is
    // written. The ^C goes to the console and not to standard output.
    EXPECT_EQ(m.Stdout(), "");
    EXPECT_EQ(m.Console(), "^C\r\n");
}

TEST(Break, SwitchingCheckingIsNoBreakPoint) {
    // Function 33h never checks for a break: a program can switch checking off
    // with a break pending (or just caught), and the key then waits in the buffer.
    TestMachine m("C", "@CTRL-C");
    m.Run([](std::string_view) {
        dos::SetBreakChecking(true);
        SetBreakHandler(true);
        try {
            EXPECT_TRUE(dos::GetBreakChecking());
            dos::SetBreakChecking(false);
        } catch (const BreakInterrupt&) {
            ADD_FAILURE() << "break at function 33h";
        }
        EXPECT_FALSE(dos::GetBreakChecking());
        EXPECT_TRUE(bios::KeyWaiting());
        // The whole key is 0x2E03; the low byte 0x03 is the Ctrl-C character.
        EXPECT_EQ(bios::ReadKey() & 0xFF, 0x03);
        return 0;
    });
}

TEST(Break, RecoveryPointRunsDestructors) {
    // IDLE is spent on the check in Create, which lets the file be made; the break then comes at
    // the next DOS call.
    TestMachine m("C", "IDLE @CTRL-C");
    m.Run([](std::string_view) {
        dos::SetBreakChecking(true);
        SetBreakHandler(true);
        try {
            dos::Handle h = 0;
            static_cast<void>(dos::Create("WALK.TMP", 0, h));
            struct Closer {
                dos::Handle h;
                // Runs while the exception unwinds the stack. The script has no second break key,
                // and must not: an exception leaving this destructor would end the process.
                ~Closer() { static_cast<void>(dos::Close(h)); }
            } closer{h};
            dos::GetVersion();  // the break arrives here
            ADD_FAILURE() << "no break";
        } catch (const BreakInterrupt&) {
            dos::SetBreakChecking(false);
        }
        dos::Handle h = 0;
        EXPECT_EQ(dos::Open("WALK.TMP", dos::kOpenRead, h), DosError::None);
        EXPECT_EQ(h, 5);  // the walk's handle was closed on the way out
        return 0;
    });
}

// A: is a diskette drive with no diskette in it and C: a folder. The machine starts on C: because
// A: cannot be read. The config keeps only the path, so the caller has to keep the folder alive as
// long as the machine.
MachineConfig WithEmptyDiskette(zorvo::testing::TempDir& c) {
    MachineConfig config;
    config.drives[0].kind = DriveConfig::Kind::EmptyRemovable;
    config.drives[0].removable = true;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = c.path();
    config.start = "C:\\";
    return config;
}

TEST(CriticalError, DefaultPromptForANotReadyDrive) {
    zorvo::testing::TempDir c;
    MachineConfig config = WithEmptyDiskette(c);
    // x is no valid answer, so the prompt is repeated without an echo. r is echoed and tries
    // again, which raises the same error with its full message, and f then fails the call.
    config.keyScript = "x r f";
    TestMachine m(config);
    dos::FindRecord record;
    EXPECT_EQ(dos::FindFirst("A:\\*.*", 0, record), DosError::FailOnInt24);
    // The call itself reports only that the critical error was failed; the cause remains available
    // here.
    EXPECT_EQ(dos::GetExtendedError(), DosError::NotReady);
    EXPECT_EQ(m.Console(),
              "\r\nNot ready reading drive A\r\n"
              "Abort, Retry, Fail?\r\n"
              "Abort, Retry, Fail?r\r\n"
              "\r\nNot ready reading drive A\r\n"
              "Abort, Retry, Fail?f\r\n");
}

TEST(CriticalError, AbortEndsTheProgram) {
    zorvo::testing::TempDir c;
    MachineConfig config = WithEmptyDiskette(c);
    config.keyScript = "A ";  // Abort
    TestMachine m(config);
    bool after = false;
    int status = m.Run([&](std::string_view) {
        dos::Handle h = 0;
        // Creating a file counts as a write, so the prompt says "writing" where the directory
        // search above says "reading".
        static_cast<void>(dos::Create("A:\\REPORT.TXT", 0, h));
        after = true;
        return 9;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.Console(), "\r\nNot ready writing drive A\r\nAbort, Retry, Fail?A\r\n");
}

TEST(CriticalError, InstalledHandlerDecidesWithoutAPrompt) {
    zorvo::testing::TempDir c;
    TestMachine m(WithEmptyDiskette(c));
    std::vector<CriticalError> seen;
    // Installed outside Run, so no program end removes it. It refers to the local list seen, which
    // is why it is cleared at the end of the test.
    SetCriticalErrorHandler([&](const CriticalError& error) {
        seen.push_back(error);
        return CriticalAction::Fail;
    });
    dos::AllocationInfo info;
    // This call counts drives from 1 for A:, while the handler is given 0 for the same drive.
    EXPECT_EQ(dos::GetAllocationInfo(1, info), DosError::FailOnInt24);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].drive, 0);
    EXPECT_EQ(seen[0].code, 2);
    EXPECT_FALSE(seen[0].writing);
    EXPECT_EQ(m.Console(), "");
    bool removable = false;
    EXPECT_EQ(dos::IsRemovable(1, removable), DosError::None);  // needs no medium
    EXPECT_TRUE(removable);
    SetCriticalErrorHandler({});
}

TEST(ProgramPath, ProgramDirOrStartFolderAndTheName) {
    zorvo::testing::TempDir c;
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = c.path();
    config.start = "C:\\";
    config.programName = "ZRVOSCAN.EXE";
    {
        // Without a program folder, the start folder is used. The block ends this machine before
        // the next one is made.
        TestMachine m(config);
        EXPECT_EQ(ProgramPath(), "C:\\ZRVOSCAN.EXE");
    }
    config.programDir = "C:\\ZRVO";
    TestMachine m(config);
    EXPECT_EQ(ProgramPath(), "C:\\ZRVO\\ZRVOSCAN.EXE");
}

}  // namespace
