// The worker processes. Each is forked once and scans the inputs the parent hands
// it: the index of the next input down one pipe, its record (length, then bytes)
// back up another. Forking once per worker rather than once per input keeps the
// parent's part of the work, which does not run in parallel, small, and a worker
// holds two indices at a time, so that it never waits for the parent between two
// inputs.
#include "zrvobatch/workers.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace zrvobatch {

namespace {

volatile sig_atomic_t interrupted = 0;

void NoteInterrupt(int) {
    interrupted = 1;
}

struct Worker {
    pid_t pid = -1;
    int tasks = -1;             // parent -> worker: input indices
    int results = -1;           // worker -> parent: records
    std::deque<size_t> queued;  // handed to it; the first is the one it scans
    std::string bytes;
};

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the pipe.
bool ReadAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void RunWorker(const WorkFunction& work, int tasks, int results) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // No terminal for the machines: they read no keys and show nothing.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    // Each input builds a machine and lets it go again: keep its large blocks
    // (the memory of the machine among them) in the heap for the next input
    // rather than giving them back to the system and faulting them in anew.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    uint64_t index = 0;
    while (ReadAll(tasks, &index, sizeof index)) {
        std::string record;
        try {
            record = Serialize(work(static_cast<size_t>(index)));
        } catch (...) {
            _exit(1);
        }
        const uint64_t size = record.size();
        if (!WriteAll(results, &size, sizeof size) || !WriteAll(results, record.data(), size))
            _exit(1);
    }
    _exit(0);
}

std::string EndReason(int status) {
    if (WIFSIGNALED(status))
        return std::string("the scan ended abnormally (signal ") +
               std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) + ")";
    return "the scan ended abnormally (status " + std::to_string(WEXITSTATUS(status)) + ")";
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A new worker, or one with pid -1 and the reason in fault.
Worker StartWorker(const WorkFunction& work, const std::vector<Worker>& others,
                   std::string& fault) {
    Worker worker;
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0) {
        fault = std::string("no worker: ") + std::strerror(errno);
        return worker;
    }
    if (pipe2(up, O_CLOEXEC) != 0) {
        fault = std::string("no worker: ") + std::strerror(errno);
        close(down[0]);
        close(down[1]);
        return worker;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        for (const Worker& other : others) {  // their ends of the other workers' pipes
            close(other.tasks);
            close(other.results);
        }
        RunWorker(work, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    if (pid < 0) {
        fault = std::string("no worker: ") + std::strerror(errno);
        close(down[1]);
        close(up[0]);
        return worker;
    }
    worker.pid = pid;
    worker.tasks = down[1];
    worker.results = up[0];
    return worker;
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
    }, oldTerm{}, oldHup{}, oldPipe{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);  // a worker that died is found by its pipe's end

    std::vector<Worker> workers;
    size_t next = 0;
    std::deque<size_t> again;  // inputs queued on a worker that ended before them
    const auto haveWork = [&] { return !again.empty() || next < count; };
    const auto takeWork = [&] {
        if (again.empty())
            return next++;
        const size_t index = again.front();
        again.pop_front();
        return index;
    };
    // Keeps two inputs queued on the worker; closes its task pipe once there is
    // nothing left to hand out and it has finished what it holds.
    const auto assign = [&](Worker& worker) {
        if (worker.tasks < 0)
            return;
        while (worker.queued.size() < 2 && haveWork()) {
            const size_t index = takeWork();
            const uint64_t word = index;
            worker.queued.push_back(index);
            if (!WriteAll(worker.tasks, &word, sizeof word))
                return;  // the worker is gone: the end of its pipe says why
        }
        if (worker.queued.empty()) {
            close(worker.tasks);
            worker.tasks = -1;
        }
    };
    const auto startWorkers = [&] {
        while (workers.size() < jobs && haveWork() && !interrupted) {
            std::string fault;
            Worker worker = StartWorker(work, workers, fault);
            if (worker.pid < 0) {
                if (!workers.empty())
                    return;  // the ones running go on
                InputResult failed;
                failed.problems.push_back(fault);
                done(takeWork(), std::move(failed));
                continue;
            }
            workers.push_back(std::move(worker));
            assign(workers.back());
        }
    };

    startWorkers();
    while (!workers.empty() && !interrupted) {
        std::vector<pollfd> polls;
        for (const Worker& worker : workers)
            polls.push_back({worker.results, POLLIN, 0});
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0)
                continue;
            Worker& worker = workers[i];
            char buffer[64 * 1024];
            const ssize_t n = read(worker.results, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                worker.bytes.append(buffer, static_cast<size_t>(n));
                uint64_t size = 0;
                while (worker.bytes.size() >= sizeof size) {
                    std::memcpy(&size, worker.bytes.data(), sizeof size);
                    if (worker.bytes.size() - sizeof size < size)
                        break;
                    InputResult result;
                    if (!Deserialize(std::string_view(worker.bytes).substr(sizeof size, size),
                                     result)) {
                        result = InputResult{};
                        result.problems.push_back("the scan gave a damaged record");
                    }
                    worker.bytes.erase(0, sizeof size + size);
                    if (worker.queued.empty())
                        break;  // a record nobody asked for
                    const size_t index = worker.queued.front();
                    worker.queued.pop_front();
                    done(index, std::move(result));
                    assign(worker);
                }
                continue;
            }
            // The worker has ended: normally once its task pipe was closed, otherwise
            // in the middle of an input.
            close(worker.results);
            if (worker.tasks >= 0)
                close(worker.tasks);
            const int status = Reap(worker.pid);
            std::deque<size_t> queued = std::move(worker.queued);
            workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
            if (!queued.empty()) {
                InputResult result;
                result.problems.push_back(EndReason(status));
                done(queued.front(), std::move(result));
                queued.pop_front();
                again.insert(again.begin(), queued.begin(), queued.end());
            }
        }
        startWorkers();
    }
    const bool complete = !interrupted;
    for (Worker& worker : workers) {
        kill(worker.pid, SIGKILL);
        if (worker.tasks >= 0)
            close(worker.tasks);
        close(worker.results);
        Reap(worker.pid);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    return complete;
}

}  // namespace zrvobatch
