// The host terminal: raw key input, size, the signal handlers, and the
// terminal handed back as it was found.
#include "platform/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console/code_page.h"
#include "platform/console/terminfo.h"
#include "platform/keyboard.h"

namespace platform {
namespace terminal {

volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t termination = 0;

namespace {

bool started = false;
bool raw = false;
termios saved{};
int consoleFd = -2;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
// Is the program in a job of its own? Under a shell without job control ("sh
// script", "sh -c") it shares its session leader's process group.
volatile sig_atomic_t jobControl = 1;
std::string input;

// The leave sequence, kept where a signal handler can reach it.
char leave[256];
volatile sig_atomic_t leaveLength = 0;
int leaveFd = -1;

void EnterRaw() {
    termios mode = saved;
    // Input only: no line editing and no echo; output processing and the
    // interrupt key stay as the user has them.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0)
        raw = true;
}

// Async-signal-safe: only write and tcsetattr.
void RestoreMode() {
    if (leaveLength > 0 && leaveFd >= 0) {
        ssize_t ignored = write(leaveFd, leave, static_cast<size_t>(leaveLength));
        (void)ignored;
    }
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        raw = false;
    }
}

void OnInterrupt(int) {
    // Three unanswered interrupts: the program is not listening; end it as the
    // host would, with the terminal given back.
    interrupts = interrupts + 1;
    if (interrupts >= 3) {
        RestoreMode();
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

// A termination waits for the end of the DOS call under way, so that no file
// or image is left half-written.
void OnTerminate(int sig) {
    if (termination == 0)
        termination = sig;
}

void OnResize(int) {
    resized = 1;
}

void OnFatal(int sig) {
    RestoreMode();
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnStop(int);

void OnContinue(int) {
    if (started && isatty(STDIN_FILENO))
        EnterRaw();
    signal(SIGTSTP, OnStop);
    continued = 1;  // the full-screen view is entered and drawn again
    resized = 1;
}

void OnStop(int) {
    // Without job control the kernel drops the stop (the group is orphaned) and
    // no SIGCONT would ever give the terminal back: the program keeps it.
    if (!jobControl)
        return;
    RestoreMode();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void Install(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;  // without SA_RESTART a waiting key read sees the signal
    sigaction(sig, &action, nullptr);
}

}  // namespace

void Start() {
    if (started)
        return;
    started = true;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0)
        EnterRaw();
    Install(SIGINT, OnInterrupt);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT})
        Install(sig, OnTerminate);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        Install(sig, OnFatal);
    jobControl = getpgrp() != getsid(0);
    Install(SIGTSTP, OnStop);
    Install(SIGCONT, OnContinue);
    Install(SIGWINCH, OnResize, SA_RESTART);  // a key wait still sees it: poll is not restarted
    std::atexit(Restore);
}

void Restore() {
    RestoreMode();
    leaveLength = 0;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO);
}

bool TerminalIsMonochrome() {
    if (!isatty(STDOUT_FILENO))
        return false;
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor && *noColor)
        return true;
    const Terminfo entry(nullptr);
    if (entry.Loaded())
        return entry.Number("colors", 0) < 8;
    const char* term = std::getenv("TERM");
    std::string_view name = term ? term : "";
    return name.empty() || name == "dumb" || name.find("mono") != std::string_view::npos;
}

bool StdinIsTerminal() {
    return started && isatty(STDIN_FILENO);
}

int ConsoleFd() {
    if (consoleFd == -2)
        consoleFd = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return consoleFd;
}

const KeyTable& Keys() {
    static const KeyTable table = KeyTableFor(nullptr);
    return table;
}

bool TakeInterrupt() {
    if (interrupts == 0)
        return false;
    interrupts = 0;
    return true;
}

int PendingTermination() {
    return termination;
}

bool TakeContinued() {
    if (continued == 0)
        return false;
    continued = 0;
    return true;
}

bool ResizePending() {
    return resized != 0;
}

bool TakeResize() {
    if (resized == 0)
        return false;
    resized = 0;
    return true;
}

bool Size(int fd, int& rows, int& columns) {
    winsize size{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void SetLeaveSequence(int fd, std::string_view bytes) {
    leaveLength = 0;
    leaveFd = fd;
    const size_t length = std::min(bytes.size(), sizeof leave);
    if (length > 0)
        std::memcpy(leave, bytes.data(), length);
    leaveLength = static_cast<sig_atomic_t>(length);
}

std::optional<uint16_t> ReadKey(bool wait) {
    const KeyTable& table = Keys();
    for (;;) {
        std::optional<uint16_t> key;
        size_t used = DecodeTerminalKey(table, input, true, key);
        if (used > 0) {
            input.erase(0, used);
            if (key)
                return key;
            continue;
        }
        if (termination != 0)
            return std::nullopt;
        // An incomplete sequence is completed within a moment or is what it is.
        int timeout = !input.empty() ? 50 : wait ? -1 : 0;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            if (TakeInterrupt())
                return keys::kCtrlC;
            if (resized != 0 && wait)
                return std::nullopt;  // the caller draws the screen again and waits on
            continue;
        }
        if (ready <= 0) {
            if (!input.empty()) {
                used = DecodeTerminalKey(table, input, false, key);
                input.erase(0, used);
                if (key)
                    return key;
                continue;
            }
            return std::nullopt;
        }
        char bytes[64];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;  // the terminal is gone
        input.append(bytes, static_cast<size_t>(n));
    }
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void Nap(int milliseconds) {
    poll(nullptr, 0, milliseconds);
}

}  // namespace terminal
}  // namespace platform
