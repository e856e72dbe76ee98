// How long a folder drive takes to list one directory of many long names that
// share a prefix (each needs a ~N alias) against as many names that already are
// 8.3 names: builds both folders once, lists each with find first/next on a
// fresh machine, and prints the times, their ratio and whether it is within the
// limit as a Markdown table.
//
//   bench_listing --dir WORK [--files N] [--runs R] [--limit X]
//
// Exits 1 when the ratio is above the limit (default 2).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

std::string ShortName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.COM", i);
    return name;
}
std::string LongName(int i) {
    char name[40];
    std::snprintf(name, sizeof name, "Annual Report %07d.txt", i);
    return name;
}

// Makes the folder with count empty files named by name(i), unless it is there.
void MakeFolder(const fs::path& folder, int count, std::string (*name)(int)) {
    fs::path stamp = folder;
    stamp += ".count";  // beside the folder: it is no name of the listing
    std::ifstream in(stamp);
    int made = -1;
    if (in >> made && made == count)
        return;
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(stamp);
    for (int i = 0; i < count; ++i) {
        int fd = open((folder / name(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name(i).c_str());
            std::exit(2);
        }
        close(fd);
    }
    std::ofstream(stamp) << count;
}

// Seconds one find first/next over the folder takes on a fresh machine; found
// receives the number of names listed.
double ListOnce(const fs::path& folder, long& found) {
    MachineConfig config;
    config.drives[2].kind = DriveConfig::Kind::Folder;
    config.drives[2].path = folder;
    config.start = "C:\\";
    config.waiting = false;
    Machine machine(config);
    machine.CaptureOutput(true);
    double seconds = 0;
    machine.Run(
        [&](std::string_view) {
            const auto start = std::chrono::steady_clock::now();
            dos::FindRecord record;
            found = 0;
            for (DosError e = dos::FindFirst("C:\\*.*", kHidden | kSystem, record);
                 e == DosError::None; e = dos::FindNext(record))
                ++found;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return 0;
        },
        "");
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    int files = 100000, runs = 5;
    double limit = 2.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view option = argv[i];
        if (option == "--dir")
            dir = argv[i + 1];
        else if (option == "--files")
            files = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--limit")
            limit = std::atof(argv[i + 1]);
    }
    if (dir.empty() || files <= 0 || runs <= 0) {
        std::fprintf(stderr,
                     "usage: bench_listing --dir WORK [--files N] [--runs R] [--limit X]\n");
        return 2;
    }
    const fs::path shortFolder = dir / "short", longFolder = dir / "long";
    MakeFolder(shortFolder, files, ShortName);
    MakeFolder(longFolder, files, LongName);
    long found = 0;
    ListOnce(shortFolder, found);  // a warm-up of each, for the page cache
    ListOnce(longFolder, found);
    std::vector<double> shortTimes, longTimes;
    long shortFound = 0, longFound = 0;
    for (int run = 0; run < runs; ++run) {  // in turns, so a slow moment hits both
        shortTimes.push_back(ListOnce(shortFolder, shortFound));
        longTimes.push_back(ListOnce(longFolder, longFound));
    }
    const double shortMedian = Median(shortTimes), longMedian = Median(longTimes);
    const double ratio = longMedian / shortMedian;
    const bool met = ratio <= limit && shortFound == files && longFound == files;
    std::printf("\n| Listing one directory (median of %d) | Names | Seconds |\n|---|---:|---:|\n",
                runs);
    std::printf("| 8.3 names | %ld | %.3f |\n", shortFound, shortMedian);
    std::printf("| long names sharing a prefix | %ld | %.3f |\n", longFound, longMedian);
    std::printf("\n| Goal | Measured | Limit | Met |\n|---|---:|---:|---|\n");
    std::printf("| listing %d long names sharing a prefix, × %d 8.3 names | %.2f | ≤ %.1f | %s |\n",
                files, files, ratio, limit, met ? "yes" : "**no**");
    return met ? 0 : 1;
}
