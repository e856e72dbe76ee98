// The worker processes: fork, scan, hand the record back through a pipe, _exit.
// The parent waits on the pipes with poll and starts the next input as one ends.
#include "zrvobatch/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zrvobatch {

namespace {

volatile sig_atomic_t interrupted = 0;

void NoteInterrupt(int) {
    interrupted = 1;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    size_t index = 0;
    std::string bytes;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void RunChild(const WorkFunction& work, size_t index, int fd) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // No terminal for the machine: it reads no keys and shows nothing.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    int status = 1;
    try {
        status = WriteAll(fd, Serialize(work(index))) ? 0 : 1;
    } catch (...) {
        status = 1;
    }
    close(fd);
    _exit(status);
}

std::string EndReason(int status) {
    if (WIFSIGNALED(status))
        return std::string("the scan ended abnormally (signal ") +
               std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) + ")";
    return "the scan ended abnormally (status " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

bool RunInWorkers(size_t count, unsigned jobs, const WorkFunction& work, const DoneFunction& done) {
    if (jobs == 0)
        jobs = 1;
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);

    std::vector<Worker> running;
    size_t next = 0;
    while ((next < count || !running.empty()) && !interrupted) {
        while (next < count && running.size() < jobs && !interrupted) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) {
                InputResult failed;
                failed.problems.push_back(std::string("no worker: ") + std::strerror(errno));
                done(next++, std::move(failed));
                continue;
            }
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                RunChild(work, next, fds[1]);
            }
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                InputResult failed;
                failed.problems.push_back(std::string("no worker: ") + std::strerror(errno));
                done(next++, std::move(failed));
                continue;
            }
            running.push_back({pid, fds[0], next++, {}});
        }
        if (running.empty())
            break;
        std::vector<pollfd> polls;
        for (const Worker& worker : running)
            polls.push_back({worker.fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0)
                continue;
            Worker& worker = running[i];
            char buffer[64 * 1024];
            const ssize_t n = read(worker.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                worker.bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            close(worker.fd);
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            InputResult result;
            const bool whole =
                WIFEXITED(status) && WEXITSTATUS(status) == 0 && Deserialize(worker.bytes, result);
            if (!whole) {
                result = InputResult{};
                result.problems.push_back(EndReason(status));
            }
            const size_t index = worker.index;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            done(index, std::move(result));
        }
    }
    const bool complete = !interrupted;
    for (Worker& worker : running) {
        kill(worker.pid, SIGKILL);
        close(worker.fd);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    return complete;
}

}  // namespace zrvobatch
