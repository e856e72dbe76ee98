// How the screen memory reaches the host: which view a machine uses, when it
// draws, and the order of standard output and console output on one terminal.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include "platform/machine/machine_state.h"

namespace platform {
namespace {

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Output to a full view is drawn at most this often while the program works.
constexpr int64_t kRenderEvery = 20'000;
// How long standard output's reader gets to take what was written.
constexpr int kReaderWaitMs = 100;

// Bytes written to fd and not yet taken by its reader (a pipe or socket); -1
// when fd is neither, or cannot tell.
int Unread(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return -1;
    int count = 0;
    if (S_ISFIFO(info.st_mode))
        return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
    if (S_ISSOCK(info.st_mode))
        return ioctl(fd, TIOCOUTQ, &count) == 0 ? count : -1;
    return -1;
}

}  // namespace

void MachineState::FlushOutput() {
    if (output.pending.empty())
        return;
    terminal::WriteAll(output.stdoutFd, output.pending);
    output.pending.clear();
    if (!output.consoleTerminal)
        return;
    for (int waited = 0; waited < kReaderWaitMs && Unread(output.stdoutFd) > 0; ++waited) {
        if (terminal::PendingTermination() != 0)
            break;
        terminal::Nap(1);
    }
}

void MachineState::AttachView() {
    Output& out = output;
    const bool full = screen.fullScreen && !out.capture && config.screenFolder.empty() &&
                      (out.stdoutTerminal || out.consoleTerminal);
    if (!full && out.terminalView)
        LeaveView();
    if (full) {
        screen.observer = nullptr;
        out.lineView.reset();
        if (!out.terminalView) {
            out.terminalView = std::make_unique<TerminalView>(nullptr);
            out.viewFd = out.stdoutTerminal ? out.stdoutFd : out.consoleFd;
            out.viewStarted = false;
            out.bellsRung = screen.bells;
        }
        return;
    }
    // A full-screen program without its full view is headless: nothing is drawn.
    const bool lines =
        !screen.fullScreen &&
        (out.capture ? out.stdoutTerminal : (out.stdoutTerminal || out.consoleTerminal));
    if (!lines) {
        screen.observer = nullptr;
        out.lineView.reset();
        return;
    }
    if (!out.lineView) {
        out.lineView = std::make_unique<LineView>(screen);
        screen.observer = out.lineView.get();
    }
    out.viewFd = out.stdoutTerminal ? out.stdoutFd : out.consoleFd;
}

void MachineState::ShowOutput() {
    Output& out = output;
    if (out.lineView) {
        out.lineView->FollowCursor();
        std::string bytes = out.lineView->Take();
        if (bytes.empty())
            return;
        if (out.capture) {
            out.stdoutBytes += bytes;
            return;
        }
        if (!out.stdoutTerminal)
            FlushOutput();
        terminal::WriteAll(out.viewFd, bytes);
        return;
    }
    if (out.terminalView && NowMicroseconds() - out.renderedAt >= kRenderEvery)
        ShowScreen();
}

void MachineState::ShowScreen() {
    Output& out = output;
    if (!out.terminalView)
        return;
    TerminalView& view = *out.terminalView;
    if (!out.viewStarted) {
        out.viewStarted = true;
        terminal::WriteAll(out.viewFd, view.Enter());
        terminal::SetLeaveSequence(out.viewFd, view.Leave());
        out.renderedChanges = ~uint64_t{0};
    }
    if (terminal::TakeContinued())
        terminal::WriteAll(out.viewFd, view.Enter());  // the stop left the full view
    if (screen.bells != out.bellsRung) {
        out.bellsRung = screen.bells;
        terminal::WriteAll(out.viewFd, "\a");
    }
    for (;;) {
        const bool resized = terminal::TakeResize();
        if (resized)
            view.Invalidate();
        else if (out.renderedChanges == screen.changes && !view.ShowingSizeMessage())
            return;
        int rows = screen::kRows, columns = screen::kColumns;
        terminal::Size(out.viewFd, rows, columns);
        terminal::WriteAll(out.viewFd, view.Render(screen, rows, columns));
        out.renderedChanges = screen.changes;
        out.renderedAt = NowMicroseconds();
        if (!view.ShowingSizeMessage())
            return;
        // Too small: the program waits here until the terminal is made larger.
        CheckTermination();
        terminal::Nap(100);
    }
}

void MachineState::Resized() {
    if (output.terminalView && output.viewStarted)
        ShowScreen();  // takes the resize
    else
        terminal::TakeResize();
}

void MachineState::LeaveView() {
    Output& out = output;
    if (out.terminalView && out.viewStarted) {
        terminal::WriteAll(out.viewFd, out.terminalView->Leave());
        terminal::SetLeaveSequence(-1, {});
    }
    out.terminalView.reset();
    out.viewStarted = false;
}

void MachineState::CheckTermination() {
    if (terminating)
        return;
    if (const int sig = terminal::PendingTermination(); sig != 0) {
        terminating = true;
        throw ProgramTerminated{sig};
    }
}

}  // namespace platform
