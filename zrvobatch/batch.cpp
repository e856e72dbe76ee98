// The batch run: the command line, the workers, and the outputs written in input
// order as the inputs finish (an input's lines wait for those of the inputs before
// it), so that they do not depend on -j.
#include "zrvobatch/batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "platform/host_options.h"
#include "platform/machine/machine_file.h"
#include "zrvobatch/output.h"
#include "zrvobatch/scan_input.h"
#include "zrvobatch/workers.h"

namespace zrvobatch {

const char* const kHelpText =
    "Usage: zrvobatch [-j N] [-A] [--json FILE] [--csv FILE] INPUT...\n"
    "Scans DOS floppy and hard-disk images, folders, ZIP archives and emulator\n"
    "configuration files for viruses, each input on a read-only machine of its own.\n"
    "\n"
    "  INPUT           a floppy image (known by its size), a hard-disk image (every\n"
    "                  FAT partition), a folder, a ZIP archive (its images as images,\n"
    "                  its other files as a folder), or a configuration file whose\n"
    "                  [autoexec] mount and imgmount lines give the drives\n"
    "  -j N, --jobs N  scan N inputs at once (default: the number of cores)\n"
    "  -A, --all       scan every file, not only .EXE, .COM, .SYS and .BIN\n"
    "  --json FILE     one JSON object per input, a line each, as inputs finish\n"
    "                  (FILE - is standard output)\n"
    "  --csv FILE      one CSV row per find (FILE - is standard output)\n"
    "  --help          show this text\n"
    "  --version       show the suite's and the pattern set's versions\n"
    "\n"
    "Memory is not scanned; the boot sector and partition record of each disk are.\n"
    "Exit status: 0 nothing found, 1 something found, 2 an input could not be\n"
    "scanned, 64 a wrong command line.\n";

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != stdout)
            std::fclose(file);
    }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

bool Open(const std::string& name, OutputFile& file, std::string& fault) {
    if (name.empty())
        return true;
    file.reset(name == "-" ? stdout : std::fopen(name.c_str(), "w"));
    if (!file)
        fault = "cannot write " + name;
    return static_cast<bool>(file);
}

void Write(std::FILE* file, const std::string& text) {
    if (file != nullptr && !text.empty()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
    }
}

}  // namespace

bool ParseBatchArguments(const std::vector<std::string>& arguments, BatchOptions& options,
                         std::string& fault) {
    bool optionsEnd = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                fault = argument + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        if (optionsEnd || argument == "-" || !argument.starts_with('-')) {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "-A" || argument == "--all") {
            options.allFiles = true;
        } else if (argument == "--json") {
            if (!value(options.jsonFile))
                return false;
        } else if (argument == "--csv") {
            if (!value(options.csvFile))
                return false;
        } else if (argument == "-j" || argument == "--jobs" || argument.starts_with("-j")) {
            std::string text = argument.size() > 2 && argument[1] == 'j' ? argument.substr(2) : "";
            if (text.empty() && !value(text))
                return false;
            char* end = nullptr;
            const long jobs = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || jobs < 1 || jobs > 1024) {
                fault = "-j needs a number of jobs from 1 to 1024, not '" + text + "'";
                return false;
            }
            options.jobs = static_cast<unsigned>(jobs);
        } else {
            fault = "unknown option " + argument;
            return false;
        }
    }
    if (options.inputs.empty()) {
        fault = "no input given";
        return false;
    }
    if (!options.jsonFile.empty() && options.jsonFile == options.csvFile) {
        fault = "--json and --csv need different files";
        return false;
    }
    return true;
}

int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* progress) {
    std::string fault;
    OutputFile json, csv;
    if (!Open(options.jsonFile, json, fault) || !Open(options.csvFile, csv, fault)) {
        std::fprintf(stderr, "zrvobatch: %s\n", fault.c_str());
        return kNotScanned;
    }
    if (options.jsonFile == "-" || options.csvFile == "-")
        out = nullptr;  // standard output carries the records
    if (progress != nullptr && !isatty(fileno(progress)))
        progress = nullptr;

    ScanSettings settings;
    settings.allFiles = options.allFiles;
    settings.distribution =
        options.distribution.empty() ? platform::FindDistributionFolder() : options.distribution;
    unsigned jobs = options.jobs;
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());

    const size_t count = options.inputs.size();
    std::vector<std::optional<InputResult>> results(count);
    size_t written = 0;
    Progress shown;
    shown.total = count;
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start - std::chrono::seconds(1);
    if (csv)
        Write(csv.get(), CsvHeader());

    const auto work = [&](size_t index, const ScratchFunction& scratch) {
        return ScanInput(options.inputs[index], settings, scratch);
    };
    bool found = false, failed = false, finished = false;
    const auto done = [&](size_t index, InputResult result) {
        if (result.input.empty())
            result.input = options.inputs[index];
        if (result.kind.empty())
            result.kind = "unknown";
        ++shown.done;
        shown.filesChecked += result.filesChecked;
        shown.finds += result.finds.size();
        found = found || !result.finds.empty();
        failed = failed || result.Failed();
        results[index] = std::move(result);
        while (written < count && results[written]) {
            if (json)
                Write(json.get(), JsonLine(*results[written]));
            if (csv)
                Write(csv.get(), CsvRows(*results[written]));
            ++written;
        }
        if (written < count) {
            // A terminal takes the line ten times a second at most: one write per
            // record could make the batch wait for a slow terminal.
            const auto now = std::chrono::steady_clock::now();
            if (progress != nullptr && now - lastShown >= std::chrono::milliseconds(100)) {
                lastShown = now;
                shown.elapsed = now - start;
                Write(progress, ProgressLine(shown));
            }
            return;
        }
        // The last record: the table goes out at once, while the workers end.
        finished = true;
        if (progress != nullptr)
            Write(progress, "\r\x1b[K");
        if (out != nullptr) {
            std::vector<InputResult> all;
            all.reserve(count);
            for (std::optional<InputResult>& each : results)
                all.push_back(std::move(*each));
            Write(out, SummaryTable(all));
        }
    };
    const bool complete = RunInWorkers(count, jobs, work, done);
    if (!finished && progress != nullptr)
        Write(progress, "\r\x1b[K");
    if (!complete) {
        std::fprintf(stderr, "zrvobatch: interrupted after %zu of %zu inputs\n", shown.done, count);
        return kInterrupted;
    }
    return failed ? kNotScanned : found ? kSomethingFound : kNothingFound;
}

int Main(int argc, const char* const* argv) {
    if (std::optional<int> answered =
            platform::AnswerHostOptions(argc, argv, "zrvobatch", kHelpText))
        return *answered;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    BatchOptions options;
    std::string fault;
    if (!ParseBatchArguments(arguments, options, fault))
        return platform::HostUsageError("zrvobatch", fault);
    return RunBatch(options, stdout, stderr);
}

}  // namespace zrvobatch
