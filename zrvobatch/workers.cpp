// The worker processes. Each is forked once and takes the next input itself from a
// counter that all workers share (in memory mapped before the forks), so that no
// worker waits for the parent between two inputs; it sends each record (the
// input's index, the length, the bytes) up a pipe of its own. Each worker also
// notes in its slot which input it holds, so that the parent can tell which
// input a worker that ended abruptly was scanning, and the scratch folder it made,
// which the parent removes once the worker has ended.
#include "zrvobatch/workers.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace zrvobatch {

namespace {

volatile sig_atomic_t interrupted = 0;

void NoteInterrupt(int) {
    interrupted = 1;
}

constexpr uint64_t kNone = UINT64_MAX;

// What a worker's slot says: the input it holds, and the scratch folder it made
// (the path is written before made is set).
struct Slot {
    std::atomic<uint64_t> holding{kNone};
    std::atomic<uint32_t> scratchMade{0};
    char scratch[PATH_MAX];  // left as the mapping has it (zeros) until a worker writes it
};
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "shared between processes");

// The memory the parent and every worker share: the index of the next input to
// take, and the workers' slots. Mapped before the forks and unmapped when the run
// is over.
class SharedQueue {
  public:
    explicit SharedQueue(size_t slots)
        : size_(sizeof(std::atomic<uint64_t>) + slots * sizeof(Slot)) {
        static_assert(sizeof(std::atomic<uint64_t>) % alignof(Slot) == 0);
        void* memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        memory_ = memory;
        next_ = new (memory) std::atomic<uint64_t>(0);
        slots_ = reinterpret_cast<Slot*>(static_cast<char*>(memory) + sizeof *next_);
        for (size_t i = 0; i < slots; ++i)
            new (&slots_[i]) Slot;
    }
    ~SharedQueue() {
        if (memory_ != nullptr)
            munmap(memory_, size_);
    }
    SharedQueue(const SharedQueue&) = delete;
    SharedQueue& operator=(const SharedQueue&) = delete;
    explicit operator bool() const { return memory_ != nullptr; }
    std::atomic<uint64_t>& next() { return *next_; }
    std::atomic<uint64_t>& holding(size_t slot) { return slots_[slot].holding; }
    Slot& slot(size_t index) { return slots_[index]; }

  private:
    size_t size_;
    void* memory_ = nullptr;
    std::atomic<uint64_t>* next_ = nullptr;
    Slot* slots_ = nullptr;
};

// The scratch folder of a worker that has ended, with all in it.
void RemoveScratch(Slot& slot) {
    if (slot.scratchMade.load() == 0)
        return;
    std::error_code error;
    std::filesystem::remove_all(slot.scratch, error);
    slot.scratchMade.store(0);
}

// The worker's side of its scratch folder: made by the first call.
class WorkerScratch {
  public:
    explicit WorkerScratch(Slot& slot) : slot_(slot) {}
    std::filesystem::path Get(std::string& fault) {
        if (!made_) {
            std::error_code error;
            const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
            if (error) {
                fault = "no temporary folder: " + error.message();
                return {};
            }
            const std::string pattern = (temporary / "zrvobatch-XXXXXX").string();
            if (pattern.size() >= sizeof slot_.scratch) {
                fault = "the temporary folder's name is too long";
                return {};
            }
            char name[sizeof slot_.scratch];
            std::memcpy(name, pattern.c_str(), pattern.size() + 1);
            if (mkdtemp(name) == nullptr) {
                fault = std::string("cannot make a temporary folder: ") + std::strerror(errno);
                return {};
            }
            std::memcpy(slot_.scratch, name, sizeof name);
            slot_.scratchMade.store(1);
            made_ = name;
        }
        return *made_;
    }

  private:
    Slot& slot_;
    std::optional<std::filesystem::path> made_;
};

struct Worker {
    pid_t pid = -1;
    size_t slot = 0;
    int results = -1;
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

[[noreturn]] void RunWorker(const WorkFunction& work, size_t count, SharedQueue& shared,
                            size_t slot, int results) {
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
    WorkerScratch scratch(shared.slot(slot));
    const ScratchFunction scratchFolder = [&scratch](std::string& fault) {
        return scratch.Get(fault);
    };
    for (;;) {
        const uint64_t index = shared.next().fetch_add(1);
        if (index >= count)
            break;
        shared.holding(slot).store(index);
        // The header and the record in one write, which wakes the parent once.
        uint64_t header[2] = {index, 0};
        std::string message(sizeof header, '\0');
        try {
            message += Serialize(work(static_cast<size_t>(index), scratchFolder));
        } catch (...) {
            _exit(1);
        }
        header[1] = message.size() - sizeof header;
        std::memcpy(message.data(), header, sizeof header);
        if (!WriteAll(results, message.data(), message.size()))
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

}  // namespace

bool RunInWorkers(size_t count, unsigned jobs, const WorkFunction& work, const DoneFunction& done) {
    if (jobs == 0)
        jobs = 1;
    if (jobs > count)
        jobs = static_cast<unsigned>(count);
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);

    SharedQueue shared(jobs);
    std::vector<bool> reported(count, false);
    size_t reportedCount = 0;
    const auto report = [&](size_t index, InputResult result) {
        if (index >= count || reported[index])
            return;
        reported[index] = true;
        ++reportedCount;
        done(index, std::move(result));
    };
    const auto failAll = [&](const std::string& fault) {
        for (size_t i = 0; i < count; ++i) {
            InputResult failed;
            failed.problems.push_back(fault);
            report(i, std::move(failed));
        }
    };
    if (!shared) {
        failAll(std::string("no worker: ") + std::strerror(errno));
        return true;
    }

    std::vector<Worker> workers;
    // Starts a worker in slot; false when it cannot be made.
    const auto start = [&](size_t slot, std::string& fault) {
        int up[2];
        if (pipe2(up, O_CLOEXEC) != 0) {
            fault = std::string("no worker: ") + std::strerror(errno);
            return false;
        }
        shared.holding(slot).store(kNone);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(up[0]);
            for (const Worker& other : workers)  // the other workers' pipes are not its own
                close(other.results);
            RunWorker(work, count, shared, slot, up[1]);
        }
        close(up[1]);
        if (pid < 0) {
            fault = std::string("no worker: ") + std::strerror(errno);
            close(up[0]);
            return false;
        }
        workers.push_back({pid, slot, up[0], {}});
        return true;
    };
    for (size_t slot = 0; slot < jobs; ++slot) {
        std::string fault;
        if (!start(slot, fault)) {
            if (workers.empty()) {
                failAll(fault);
                return true;
            }
            break;  // the ones running share the work
        }
    }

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
                uint64_t header[2];
                while (worker.bytes.size() >= sizeof header) {
                    std::memcpy(header, worker.bytes.data(), sizeof header);
                    if (worker.bytes.size() - sizeof header < header[1])
                        break;
                    InputResult result;
                    if (!Deserialize(
                            std::string_view(worker.bytes).substr(sizeof header, header[1]),
                            result)) {
                        result = InputResult{};
                        result.problems.push_back("the scan gave a damaged record");
                    }
                    worker.bytes.erase(0, sizeof header + header[1]);
                    report(header[0], std::move(result));
                }
                continue;
            }
            // The worker has ended: after the last input, or in the middle of one,
            // whose record then never came.
            close(worker.results);
            const int status = Reap(worker.pid);
            const size_t slot = worker.slot;
            RemoveScratch(shared.slot(slot));
            workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
            const uint64_t holding = shared.holding(slot).load();
            if (holding != kNone && holding < count && !reported[holding]) {
                InputResult result;
                result.problems.push_back(EndReason(status));
                report(holding, std::move(result));
            }
            std::string fault;
            if (shared.next().load() < count && !interrupted)
                start(slot, fault);  // a replacement; without one the others go on
        }
    }
    const bool complete = !interrupted || reportedCount == count;
    for (Worker& worker : workers) {
        kill(worker.pid, SIGKILL);
        close(worker.results);
        Reap(worker.pid);
        RemoveScratch(shared.slot(worker.slot));
    }
    // An input taken by a worker that ended before it said so, or left when no
    // worker could be started any more.
    if (complete && reportedCount < count)
        failAll("not scanned: its worker ended");
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    return complete;
}

}  // namespace zrvobatch
