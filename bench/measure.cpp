// Runs one command several times and records the median wall time, the peak
// resident memory and the bytes the command read, as one line of a results file.
//
//   bench_measure --label TEXT --runs N --out RESULTS.tsv [--stdout FILE]
//                 [--warm N] [--env NAME=VALUE]... -- COMMAND ARGS...
//
// --warm runs (1 unless given) before the timed ones warm the page cache and are
// discarded. A script that takes its tools in turns, a run each, calls this once a
// run, so that a slow moment of the machine falls on every tool alike; the table
// takes the median over the lines of a label.
// Each run is started in a session of its own, so a program that writes to the
// terminal directly finds none and the numbers do not include terminal output.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct RunResult {
    double seconds = 0;
    long maxRssKb = 0;
    unsigned long long bytesRead = 0;  // rchar: every byte read() returned
    int status = 0;
    bool signaled = false;
};

unsigned long long ReadIoField(pid_t pid, const char* field) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char line[128];
    unsigned long long value = 0;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::strtoull(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
}

bool RunOnce(const std::vector<char*>& argv, const std::vector<std::string>& env,
             const char* stdoutFile, RunResult& result) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_measure: fork");
        return false;
    }
    if (pid == 0) {
        setsid();
        int out = open(stdoutFile ? stdoutFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    // Wait without reaping first, so the child's I/O counters can still be read.
    siginfo_t info{};
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    auto end = std::chrono::steady_clock::now();
    result.bytesRead = ReadIoField(pid, "rchar");
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.maxRssKb = usage.ru_maxrss;
    result.signaled = WIFSIGNALED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bench_measure --label TEXT --runs N --out RESULTS.tsv [--stdout FILE]\n"
                 "                     [--warm N] [--env NAME=VALUE]... -- COMMAND ARGS...\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string label, out;
    const char* stdoutFile = nullptr;
    int runs = 5;
    int warm = 1;
    std::vector<std::string> env;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--")
            break;
        if (i + 1 >= argc)
            Usage();
        if (a == "--label")
            label = argv[++i];
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--warm")
            warm = std::max(0, std::atoi(argv[++i]));
        else if (a == "--out")
            out = argv[++i];
        else if (a == "--stdout")
            stdoutFile = argv[++i];
        else if (a == "--env")
            env.emplace_back(argv[++i]);
        else
            Usage();
    }
    if (i + 1 >= argc || label.empty() || out.empty())
        Usage();
    std::vector<char*> command(argv + i + 1, argv + argc);
    command.push_back(nullptr);

    std::vector<RunResult> results;
    for (int r = 0; r < warm + runs; ++r) {
        RunResult result;
        if (!RunOnce(command, env, stdoutFile, result))
            return 1;
        // 126 and 127: the command could not be run; the others are its own answers
        // (a scanner's "viruses found" among them).
        if (result.signaled || result.status == 126 || result.status == 127) {
            std::fprintf(stderr, "bench_measure: %s: %s %d\n", label.c_str(),
                         result.signaled ? "killed by signal" : "exit status",
                         result.signaled ? result.status - 128 : result.status);
            return 1;
        }
        if (r >= warm)
            results.push_back(result);
    }
    std::vector<double> times;
    long maxRss = 0;
    std::vector<unsigned long long> reads;
    for (const auto& r : results) {
        times.push_back(r.seconds);
        reads.push_back(r.bytesRead);
        maxRss = std::max(maxRss, r.maxRssKb);
    }
    std::sort(times.begin(), times.end());
    std::sort(reads.begin(), reads.end());
    double median = times.size() % 2 ? times[times.size() / 2]
                                     : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    FILE* f = std::fopen(out.c_str(), "a");
    if (!f) {
        std::fprintf(stderr, "bench_measure: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(f, "%s\t%d\t%.6f\t%.6f\t%.6f\t%ld\t%llu\t%d\n", label.c_str(), runs, median,
                 times.front(), times.back(), maxRss, reads[reads.size() / 2],
                 results.back().status);
    std::fclose(f);
    std::fprintf(stderr, "  %-34s median %8.3f s  (min %.3f, max %.3f)  peak %6.1f MiB\n",
                 label.c_str(), median, times.front(), times.back(), maxRss / 1024.0);
    return 0;
}
