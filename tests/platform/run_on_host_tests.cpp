// A program run the way the host runs it: machine file or default machine, key
// scripts from the environment, exit status, the one-line host faults with status 3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using zorvo::testing::TempDir;

struct Result {
    int status = -1;
    int signal = 0;  // the signal that ended the probe, if one did
    std::string out, err;
};

// Runs the probe with the given environment additions, stdin from /dev/null or
// from the terminal named by stdinPath.
// whileRunning, when given, is called once the probe runs, with its process id
// and the folder of its "out" and "err" files.
Result RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::filesystem::path& cwd = std::filesystem::current_path(),
                const char* stdinPath = "/dev/null",
                const std::function<void(pid_t, const TempDir&)>& whileRunning = {}) {
    TempDir capture;
    std::string outFile = (capture / "out").string(), errFile = (capture / "err").string();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ZORVO_", 0) != 0)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp, argv;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ZORVO_HOST_PROBE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath, O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        if (whileRunning)
            whileRunning(pid, capture);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = capture.Read("out");
    result.err = capture.Read("err");
    return result;
}

TEST(RunOnHost, BadMachineFileIsOneLineAndStatusThree) {
    TempDir dir;
    dir.Write("m.toml", "start = 'A:\\'\ncolour = 1\n");
    Result r = RunProbe({"hello"}, {"ZORVO_MACHINE=" + (dir / "m.toml").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, (dir / "m.toml").string() + ":2: colour: unknown key\n");
}

TEST(RunOnHost, ExhaustedKeyboardEndsWithStatusThree) {
    Result r = RunProbe({"key"}, {});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "no keyboard input left\n");
}

TEST(RunOnHost, KeysComeFromZorvoKeysBeforeTheMachineFile) {
    TempDir dir;
    dir.Write("m.toml", "[drives]\nA = { folder = \".\" }\n[keyboard]\nscript = \"n\"\n");
    Result r = RunProbe({"key"}, {"ZORVO_MACHINE=" + (dir / "m.toml").string(), "ZORVO_KEYS=y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1579\n");
    r = RunProbe({"key"}, {"ZORVO_MACHINE=" + (dir / "m.toml").string()});
    EXPECT_EQ(r.out, "316E\n");
    r = RunProbe({"key"}, {"ZORVO_KEYS=y QQ"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "ZORVO_KEYS: unknown key 'QQ'\n");
}

TEST(RunOnHost, StatusIsTheReturnCodeAndStdoutIsExact) {
    EXPECT_EQ(RunProbe({"exit", "42"}, {}).status, 42);
    Result r = RunProbe({"hello"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Hello \xC4\n");
    EXPECT_EQ(r.err, "");
    r = RunProbe({"a", "/S"}, {});
    EXPECT_EQ(r.out, "tail [ a /S]\n");
}

TEST(RunOnHost, InterruptKeyIsABreakOnlyWhileCheckingIsOn) {
    Result r = RunProbe({"interrupt"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "break\n1 2E03\n");
}

// A pseudo-terminal standing in for the user's terminal.
struct PseudoTerminal {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    std::string slave;
    int slaveFd = -1;
    PseudoTerminal() {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slave = ptsname(master);
            slaveFd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        }
    }
    ~PseudoTerminal() {
        if (slaveFd >= 0)
            close(slaveFd);
        if (master >= 0)
            close(master);
    }
    tcflag_t LocalModes() const {
        termios mode{};
        tcgetattr(slaveFd, &mode);
        return mode.c_lflag;
    }
};

TEST(RunOnHost, TerminalKeysAreDecodedAndTheTerminalIsGivenBack) {
    PseudoTerminal tty;
    ASSERT_GE(tty.slaveFd, 0);
    tcflag_t before = tty.LocalModes();
    ASSERT_TRUE(before & ICANON);
    ASSERT_EQ(write(tty.master, "\x1b[B", 3), 3);  // Down, typed ahead
    Result r = RunProbe({"key"}, {}, std::filesystem::current_path(), tty.slave.c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5000\n");
    EXPECT_EQ(tty.LocalModes(), before);

    r = RunProbe({"crash"}, {}, std::filesystem::current_path(), tty.slave.c_str());
    EXPECT_EQ(r.status, -1);  // killed by the signal, as it would have been
    EXPECT_EQ(tty.LocalModes(), before);
}

// SIGTERM, SIGHUP and SIGQUIT do not end the program inside a DOS call: it
// stops at the next one (here the key wait it is in), gives the terminal back
// and ends as the signal ends a process.
TEST(RunOnHost, TerminationSignalsEndTheProgramBetweenDosCallsWithTheTerminalBack) {
    PseudoTerminal tty;
    ASSERT_GE(tty.slaveFd, 0);
    const tcflag_t before = tty.LocalModes();
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        Result r = RunProbe({"terminate"}, {}, std::filesystem::current_path(), tty.slave.c_str(),
                            [&](pid_t pid, const TempDir& files) {
                                // Standard output is flushed when the key wait begins.
                                for (int i = 0; i < 5000 && files.Read("out").empty(); ++i)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                kill(pid, sig);
                            });
        if (sig == SIGQUIT) {
            EXPECT_EQ(r.status, 128 + SIGQUIT);  // without the core dump
        } else {
            EXPECT_EQ(r.signal, sig);
        }
        EXPECT_EQ(r.out, "waiting\n") << sig;
        EXPECT_EQ(r.err, "") << sig;
        EXPECT_EQ(tty.LocalModes(), before) << sig;
    }
}

TEST(RunOnHost, DefaultMachineStartsInADiskWithTheHostFolderAsC) {
    TempDir here;
    here.Write("GAME.EXE", "MZ");
    here.Write("notes.txt", "n");
    Result r = RunProbe({"where"}, {}, here.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A:\\ A:\\PROBE.EXE\nGAME.EXE\nNOTES.TXT\n");
}

}  // namespace
