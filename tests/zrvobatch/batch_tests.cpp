// The batch scanner over a generated collection: it agrees input by input with
// single ZRVOSCAN runs on machines built by hand, its output does not depend on -j,
// no input changes and nothing stays in the temporary folder. Then its outputs,
// command line, emulator configurations and workers on small fixtures.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "generated_inputs.h"
#include "tests/support/temp_dir.h"
#include "zrvobatch/batch.h"
#include "zrvobatch/dosbox_config.h"
#include "zrvobatch/output.h"
#include "zrvobatch/workers.h"

namespace zrvobatch_test {
namespace {

namespace fs = std::filesystem;
using zorvo::testing::TempDir;

// Drives the batch scanner through its functions and as a separate program, and compares the
// results with fixed text or with reference runs. Batch gathers the table, JSON and CSV of one run
// into strings, so that runs with different job counts can be compared whole. TemporaryRoot
// redirects TMPDIR for the length of a test, which lets the test look for leftovers afterwards.
// MakeInputs supplies the collection and HandResult the expected result of each input in it.
// Smaller tests cover argument parsing, mount lines, dying workers, split runs and the progress
// line.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    // Keyed by full path, so comparing two of these maps shows a file that was added, removed,
    // renamed or changed. Folders themselves are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = ReadAll(entry.path());
    return files;
}

// TMPDIR pointed at a folder of the test's own while it lives.
class TemporaryRoot {
  public:
    TemporaryRoot() {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. An
        // empty optional means TMPDIR was unset, which differs from set but empty and is restored
        // with unsetenv.
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~TemporaryRoot() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const fs::path& path() const { return dir_.path(); }

  private:
    // Built before the constructor's body runs, so this folder exists before TMPDIR points at it.
    // It is removed after the destructor's body has put TMPDIR back.
    TempDir dir_;
    std::optional<std::string> old_;
};

struct BatchRun {
    int status = -1;
    std::string table;
    std::string json;
    std::string csv;
};

// Takes the options by value, so setting the output files leaves the caller's copy alone. The
// outputs folder must exist. A second run into the same folder reuses the file names, but the
// texts of the first are already in its BatchRun.
BatchRun Batch(zrvobatch::BatchOptions options, const fs::path& outputs) {
    options.jsonFile = (outputs / "out.json").string();
    options.csvFile = (outputs / "out.csv").string();
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* table = open_memstream(&buffer, &size);
    BatchRun run;
    run.status = zrvobatch::RunBatch(options, table, nullptr);
    // The stream has to be closed before buffer and size are read, since open_memstream brings
    // them up to date only on a flush or close. The buffer then belongs to the caller, hence the
    // free below.
    std::fclose(table);
    run.table.assign(buffer, size);
    std::free(buffer);
    run.json = ReadAll(options.jsonFile);
    run.csv = ReadAll(options.csvFile);
    return run;
}

size_t CollectionSize() {
    // ZRVOBATCH_INPUTS=200 makes the full collection; the default has each kind once.
    const char* text = std::getenv("ZRVOBATCH_INPUTS");
    // Text that is not a positive number falls back to 14, the value of kKinds in the generator,
    // so inputs 0 to 13 cover each kind once.
    return text != nullptr && std::atoi(text) > 0 ? static_cast<size_t>(std::atoi(text)) : 14;
}

TEST(Batch, AgreesWithSingleRunsInputByInput) {
    TempDir work;
    TemporaryRoot temporary;
    MakeDistribution(work / "dist");
    const std::vector<GeneratedInput> inputs = MakeInputs(work / "inputs", CollectionSize());
    // Taken before the first scan and compared at the end, after the batch runs and the reference
    // runs, so a write by either would show.
    const auto before = Contents(work / "inputs");

    zrvobatch::BatchOptions options;
    options.distribution = work / "dist";
    for (const GeneratedInput& input : inputs)
        options.inputs.push_back(input.path);
    options.jobs = 1;
    fs::create_directories(work / "one");
    const BatchRun one = Batch(options, work / "one");
    options.jobs = 4;
    fs::create_directories(work / "four");
    const BatchRun four = Batch(options, work / "four");

    // The collection holds inputs that cannot be scanned, such as the truncated image, and this
    // status takes precedence over the finds in the others.
    EXPECT_EQ(one.status, zrvobatch::kNotScanned);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.json, one.json);
    EXPECT_EQ(four.csv, one.csv);
    EXPECT_EQ(four.table, one.table);

    // The JSON has one line per input in the order given, so line and input advance together. The
    // four-job run needs no second pass, as its JSON was just found equal.
    std::istringstream lines(one.json);
    for (const GeneratedInput& input : inputs) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << input.path;
        // getline drops the line end that JsonLine writes, so it is put back before comparing.
        EXPECT_EQ(line + "\n", zrvobatch::JsonLine(HandResult(input, work / "dist"))) << input.path;
    }
    std::string extra;
    EXPECT_FALSE(std::getline(lines, extra)) << extra;

    EXPECT_EQ(Contents(work / "inputs"), before);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    // The climbing archive lies in work/inputs, so its entry "../EVIL.COM" would land here if it
    // were unpacked beside the archive. The next check does the same for its absolute entry.
    EXPECT_FALSE(fs::exists(work / "EVIL.COM"));
    EXPECT_FALSE(fs::exists("/abs/ROOT.COM"));
}

// Two small inputs whose whole outputs are known.
class SmallBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        // MakeDistribution and MakeInputs create the folders they need. The count of 2 relies on
        // the generator's first two kinds, whose names in0.img and in1.ima have the same length;
        // the column widths in the table test depend on that.
        MakeDistribution(work_ / "dist");
        inputs_ = MakeInputs(work_ / "inputs", 2);  // a clean and an infected floppy
        options_.distribution = work_ / "dist";
        options_.jobs = 2;
    }
    TempDir work_;
    TemporaryRoot temporary_;
    std::vector<GeneratedInput> inputs_;
    zrvobatch::BatchOptions options_;
};

TEST_F(SmallBatch, TableJsonAndCsvInFull) {
    // The third path does not exist. It shows that an input that fails still gets its row and its
    // JSON line, and does not keep the other two from being scanned.
    options_.inputs = {inputs_[0].path, inputs_[1].path, (work_ / "missing").string()};
    const BatchRun run = Batch(options_, work_.path());
    const std::string clean = inputs_[0].path, infected = inputs_[1].path,
                      missing = (work_ / "missing").string();
    const std::string w(clean.size() - 5, ' ');  // the input column beyond "Input"
    EXPECT_EQ(run.status, zrvobatch::kNotScanned);
    // The input column is as wide as the longest path in its own section, so it is narrower under
    // "Not scanned", where just the short missing path stands. The clean image holds three files
    // but counts 2, as README.TXT is not checked; the total is 2 + 3 + 0 = 5.
    EXPECT_EQ(run.table,
              "Input" + w + "  Kind          Files  Finds  Result\n" + clean +
                  "  floppy image      2      0  clean\n" + infected +
                  "  floppy image      3      2  infected\n" + missing +
                  std::string(clean.size() - missing.size(), ' ') +
                  "  unknown           0      0  error\n"
                  "\nFinds\n"
                  "Input" +
                  w + "  Where               Virus           Packer\n" + infected +
                  "  A:\\GAMES\\MAZE.COM   Spec.ComJump\n" + infected +
                  "  A:\\GAMES\\CHESS.EXE  Spec.ExeAppend\n"
                  "\nNot scanned\n"
                  "Input" +
                  std::string(missing.size() - 5, ' ') + "  Reason\n" + missing +
                  "  no such file or folder\n"
                  "\n3 inputs: 1 clean, 1 infected, 1 not scanned; 5 files checked, 2 finds.\n");
    // An input that was never scanned has a null scan_status, while a clean scan has 0 and the
    // infected one 253. Backslashes in DOS paths are doubled in the JSON itself, hence four of
    // them in the literal.
    EXPECT_EQ(
        run.json,
        "{\"input\":\"" + clean +
            "\",\"kind\":\"floppy image\",\"status\":\"clean\","
            "\"files_checked\":2,\"scan_status\":0,\"finds\":[],\"unreadable\":[],\"notes\":[],"
            "\"problems\":[]}\n"
            "{\"input\":\"" +
            infected +
            "\",\"kind\":\"floppy image\",\"status\":\"infected\","
            "\"files_checked\":3,\"scan_status\":253,\"finds\":["
            "{\"type\":\"file\",\"path\":\"A:\\\\GAMES\\\\MAZE.COM\",\"virus\":\"Spec.ComJump\"},"
            "{\"type\":\"file\",\"path\":\"A:\\\\GAMES\\\\CHESS.EXE\",\"virus\":\"Spec.ExeAppend\"}"
            "],\"unreadable\":[],\"notes\":[],\"problems\":[]}\n"
            "{\"input\":\"" +
            missing +
            "\",\"kind\":\"unknown\",\"status\":\"error\","
            "\"files_checked\":0,\"scan_status\":null,\"finds\":[],\"unreadable\":[],\"notes\":[],"
            "\"problems\":[\"no such file or folder\"]}\n");
    // The CSV has a row for each find, so the clean and the missing input leave no trace in it.
    // Fields without a value stay empty between their commas, and lines end in CR LF.
    EXPECT_EQ(run.csv, "input,kind,member,type,path,sector,host_path,virus,packer\r\n" + infected +
                           ",floppy image,,file,A:\\GAMES\\MAZE.COM,,,Spec.ComJump,\r\n" +
                           infected +
                           ",floppy image,,file,A:\\GAMES\\CHESS.EXE,,,Spec.ExeAppend,\r\n");
}

TEST_F(SmallBatch, ExitStatusSaysWhatWasFound) {
    // The last case pairs an infected input with a missing one: an input that could not be scanned
    // outranks a find in the exit status.
    const struct {
        std::vector<std::string> inputs;
        int status;
    } cases[] = {
        {{inputs_[0].path}, zrvobatch::kNothingFound},
        {{inputs_[0].path, inputs_[1].path}, zrvobatch::kSomethingFound},
        {{inputs_[1].path, (work_ / "missing").string()}, zrvobatch::kNotScanned},
    };
    for (const auto& c : cases) {
        options_.inputs = c.inputs;
        EXPECT_EQ(Batch(options_, work_.path()).status, c.status) << c.inputs.size();
    }
}

TEST(BatchCommandLine, OptionsAndFaults) {
    // Options may follow inputs, a value may be attached as in -j8, and after "--" a name with a
    // leading dash is an input. The jobs column matters only in the rows that parse; the faulty
    // rows carry 0 as filler.
    const struct {
        std::vector<std::string> arguments;
        bool ok;
        std::string fault;
        unsigned jobs;
    } cases[] = {
        {{"a.img", "-j", "3", "--json", "-", "--csv", "x.csv", "-A", "b"}, true, "", 3},
        {{"-j8", "--", "-odd-name"}, true, "", 8},
        {{"--jobs", "2", "x"}, true, "", 2},
        {{}, false, "no input given", 0},
        {{"-j", "0", "x"}, false, "-j needs a number of jobs from 1 to 1024, not '0'", 0},
        {{"-jx", "x"}, false, "-j needs a number of jobs from 1 to 1024, not 'x'", 0},
        {{"x", "--json"}, false, "--json needs a value", 0},
        {{"-q", "x"}, false, "unknown option -q", 0},
        {{"--json", "o", "--csv", "o", "x"}, false, "--json and --csv need different files", 0},
    };
    for (const auto& c : cases) {
        zrvobatch::BatchOptions options;
        std::string fault;
        EXPECT_EQ(zrvobatch::ParseBatchArguments(c.arguments, options, fault), c.ok) << fault;
        EXPECT_EQ(fault, c.fault);
        if (c.ok) {
            EXPECT_EQ(options.jobs, c.jobs);
        }
    }
}

TEST(BatchCommandLine, HelpVersionAndUsageStatus) {
    const std::string program = ZRVOBATCH_EXECUTABLE;
    const auto run = [&](const std::string& arguments, std::string& out) {
        // The error output is discarded, so out holds only what the program writes to its standard
        // output, and the usage faults below are judged by status alone.
        std::FILE* pipe = popen((program + " " + arguments + " 2>/dev/null").c_str(), "r");
        char buffer[4096];
        out.clear();
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pclose(pipe);
        // pclose returns a wait status, from which the exit code has to be extracted before it can
        // be compared with 64.
        return WEXITSTATUS(status);
    };
    std::string out;
    EXPECT_EQ(run("--help", out), 0);
    EXPECT_EQ(out, zrvobatch::kHelpText);
    // The version is printed and the status is 0 although an input is named too.
    EXPECT_EQ(run("x.img --version", out), 0);
    EXPECT_EQ(out, "zrvobatch (Zorvo 2.5), pattern set 101\n");
    EXPECT_EQ(run("--no-such-option x", out), 64);
    EXPECT_EQ(run("", out), 64);
}

TEST(EmulatorConfiguration, MountLines) {
    // Fixes what "~" stands for, so that "~/floppy" becomes /home/user/floppy on whatever machine
    // the test runs.
    setenv("HOME", "/home/user", 1);
    // Only lines of the [autoexec] section count, so the first and the last mount are ignored. A
    // later mount of a letter replaces the earlier one, as disk.img does with /dos for C:, and "-u
    // x" takes X: away again. Relative paths are resolved against the second argument, /conf.
    const zrvobatch::DosboxDrives drives = zrvobatch::ReadDosboxConfig(
        "mount c /outside/autoexec\n"
        "[autoexec]\n"
        "# a comment\n"
        "@MOUNT D \"my games\" -t cdrom -label GAMES\n"
        "mount a ~/floppy -t floppy\n"
        "mount c /dos\n"
        "imgmount c disk.img -size 512,63,16,142\n"
        "imgmount b one.img two.img -t floppy\n"
        "imgmount 2 boot.img -fs none\n"
        "mount x /gone\n"
        "mount -u x\n"
        "mount q\n"
        "mount e /tmp -t overlay\n"
        "[sdl]\n"
        "mount f /ignored\n",
        "/conf");
    // An assertion that stops the test, because the loop below indexes four mounts.
    ASSERT_EQ(drives.mounts.size(), 4u);
    using T = zrvobatch::Mount::Type;
    // In order of drive letter, not of the lines: D: is mounted first in the text but comes last
    // here. The folder mounted with "-t floppy" is removable, while the floppy image on B: is not
    // marked so.
    const struct {
        char drive;
        T type;
        std::string path;
        bool removable;
    } expected[] = {{'A', T::Folder, "/home/user/floppy", true},
                    {'B', T::Floppy, "/conf/one.img", false},
                    {'C', T::ImageBySize, "/conf/disk.img", false},
                    {'D', T::Folder, "/conf/my games", false}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drives.mounts[i].drive, expected[i].drive);
        EXPECT_EQ(drives.mounts[i].type, expected[i].type) << i;
        EXPECT_EQ(drives.mounts[i].path, expected[i].path);
        EXPECT_EQ(drives.mounts[i].removable, expected[i].removable);
    }
    // Line numbers count from the start of the whole text, not of the section. Notes name mounts
    // that were understood but are left out; a line that cannot be understood, such as "mount q",
    // goes to the faults instead.
    EXPECT_EQ(drives.notes,
              (std::vector<std::string>{"line 8: only the first of the images of B: is scanned",
                                        "line 9: a disk mounted by BIOS number only: not scanned",
                                        "line 13: an overlay of E: is not scanned"}));
    EXPECT_EQ(drives.faults,
              (std::vector<std::string>{"line 12: needs a drive letter and a path: mount q"}));
}

// Each worker leaves a file in its scratch folder; two of them die with it there.
TEST(Workers, AWorkerThatDiesCostsOnlyItsInputAndLeavesNoScratchFolder) {
    TemporaryRoot temporary;
    // Sized beforehand so that each result can be stored by its index, whatever order the results
    // arrive in.
    std::vector<zrvobatch::InputResult> results(4);
    const bool complete = zrvobatch::RunInWorkers(
        4, 2,
        [&temporary](size_t index, const zrvobatch::ScratchFunction& scratch) {
            std::string fault;
            const fs::path folder = scratch(fault);
            std::ofstream(folder / ("left-" + std::to_string(index))) << "x";
            // _exit runs no destructors and the signal ends the process at once, so these workers
            // cannot remove their own scratch folders. Both would end the test too if the scan ran
            // in the test's process.
            if (index == 1)
                _exit(7);
            if (index == 2)
                raise(SIGTERM);
            zrvobatch::InputResult result;
            // Asking for the scratch folder a second time must give the same one, and it must lie
            // directly in TMPDIR.
            result.input = folder.parent_path() == temporary.path() && scratch(fault) == folder
                               ? "fine"
                               : "another folder: " + folder.string() + fault;
            // An empty find, added to show that the list of finds comes back from the worker
            // process with the rest of the result.
            result.finds.push_back({});
            return result;
        },
        [&](size_t index, zrvobatch::InputResult result) { results[index] = std::move(result); });
    // Workers that die still leave the batch complete, because their inputs get a result that
    // states how the scan ended.
    EXPECT_TRUE(complete);
    EXPECT_EQ(results[0].input, "fine");
    EXPECT_EQ(results[0].finds.size(), 1u);
    EXPECT_EQ(results[1].problems,
              (std::vector<std::string>{"the scan ended abnormally (status 7)"}));
    EXPECT_EQ(results[2].problems,
              (std::vector<std::string>{"the scan ended abnormally (signal 15, Terminated)"}));
    EXPECT_EQ(results[3].input, "fine");
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// Without a temporary folder only the inputs that need one fail, each saying why.
TEST(Workers, NoTemporaryFolderFailsOnlyWhatNeedsOne) {
    TemporaryRoot temporary;
    // Points TMPDIR at a folder that does not exist. The destructor of temporary still restores
    // the value from before the test.
    setenv("TMPDIR", (temporary.path() / "missing").c_str(), 1);
    std::vector<std::string> faults(2);
    zrvobatch::RunInWorkers(
        2, 1,
        [](size_t index, const zrvobatch::ScratchFunction& scratch) {
            zrvobatch::InputResult result;
            std::string fault = "not asked";
            // Input 0 never calls scratch, as the index is tested first, and so it must come
            // through without a problem. Input 1 asks, gets an empty path and passes on the reason
            // set in fault.
            if (index == 1 && scratch(fault).empty())
                result.problems.push_back(fault);
            return result;
        },
        [&](size_t index, zrvobatch::InputResult result) {
            faults[index] = result.problems.empty() ? "" : result.problems[0];
        });
    EXPECT_EQ(faults,
              (std::vector<std::string>{"", "no temporary folder: No such file or directory"}));
}

}  // namespace
}  // namespace zrvobatch_test

namespace zrvobatch_test {
namespace {

std::string Shell(const std::string& command) {
    // Returns standard output alone and drops the exit status, so a command that is not found
    // simply yields no text. The check for GNU parallel relies on this.
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(BatchSplit, ParallelSlotsMergedByConcatenationEqualOneRun) {
    if (Shell("command -v parallel").empty())
        GTEST_SKIP() << "GNU parallel is not installed";
    TempDir work;
    TemporaryRoot temporary;
    // An odd count on purpose to the test: 13 inputs at two a job make seven jobs, the last with a
    // single input.
    const std::vector<GeneratedInput> inputs = MakeInputs(work / "inputs", 13);
    std::string list;
    for (const GeneratedInput& input : inputs)
        list += " " + Quoted(input.path);
    const std::string program = Quoted(ZRVOBATCH_EXECUTABLE);
    const std::string whole = Shell(program + " -j 2 --json -" + list + " 2>/dev/null");
    // Three slots, two inputs a job, the jobs' lines kept in input order (-k).
    const std::string split =
        Shell("printf '%s\\n'" + list + " | parallel --will-cite -k -j 3 -N 2 " + program +
              " -j 1 --json - {} 2>/dev/null");
    // One line per input, also for those that could not be scanned. Without this count two equally
    // empty outputs would pass as equal.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 13);
    EXPECT_EQ(split, whole);
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

}  // namespace
}  // namespace zrvobatch_test

namespace zrvobatch_test {
namespace {

TEST(BatchProgress, LineWithEstimateUntilTheEnd) {
    zrvobatch::Progress progress;
    // 50 inputs in 70 seconds are 1.4 seconds each, so the remaining 150 take 210 seconds, shown
    // as 3:30.
    progress.done = 50;
    progress.total = 200;
    progress.filesChecked = 1234;
    progress.finds = 3;
    progress.elapsed = std::chrono::seconds(70);
    EXPECT_EQ(zrvobatch::ProgressLine(progress),
              "\r50/200 inputs, 1234 files checked, 3 finds, 1:10 elapsed, about 3:30 left\x1b[K");
    progress.done = 200;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. With done equal to total the estimate
    // disappears, and the closing escape sequence erases what a longer line left on the screen.
    progress.elapsed = std::chrono::seconds(3725);
    EXPECT_EQ(zrvobatch::ProgressLine(progress),
              "\r200/200 inputs, 1234 files checked, 3 finds, 1:02:05 elapsed\x1b[K");
}

}  // namespace
}  // namespace zrvobatch_test
