// The least an entry-point scan must do through the virtual DOS machine: walk a
// drive with find first/next and, for every file, open it, read its first 1024
// bytes, read 1024 bytes at its entry point and close it, all with DOS calls.
// Set against the host-call floor it shows what the platform layer costs.
//
//   ZORVO_MACHINE=machine.toml bench_platform_floor [C:\DIR]   (default: the root of C:)
//
// Prints the number of files and the bytes read.
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/entry_point.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace {

using namespace platform;

struct Totals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
};

void ScanOne(const std::string& path, Totals& totals) {
    dos::Handle handle = 0;
    if (Failed(dos::Open(path, dos::kOpenRead, handle)))
        return;
    uint8_t buffer[1024];
    uint16_t count = 0;
    if (!Failed(dos::Read(handle, buffer, count)) && count > 0) {
        totals.bytes += count;
        uint32_t entry = bench::EntryOffset({buffer, count});
        uint32_t position = 0;
        if (!Failed(dos::Seek(handle, static_cast<int32_t>(entry), dos::kSeekSet, position)) &&
            !Failed(dos::Read(handle, buffer, count)))
            totals.bytes += count;
    }
    static_cast<void>(dos::Close(handle));
    ++totals.files;
}

// path: the directory with its closing '\'; names are put after it and taken
// off again, so that the walk builds no string of its own per file.
void Walk(std::string& path, Totals& totals) {
    const size_t dir = path.size();
    dos::FindRecord record;
    constexpr uint8_t kAll = kReadOnly | kHidden | kSystem | kDirectory | kArchive;
    path += "*.*";
    DosError e = dos::FindFirst(path, kAll, record);
    for (; !Failed(e); e = dos::FindNext(record)) {
        std::string_view name = record.name;
        path.resize(dir);
        path += name;
        if (record.attribute & kDirectory) {
            if (name != "." && name != "..") {
                path += '\\';
                Walk(path, totals);
            }
        } else {
            ScanOne(path, totals);
        }
    }
    path.resize(dir);
}

int FloorMain(std::string_view tail) {
    while (!tail.empty() && tail.front() == ' ')
        tail.remove_prefix(1);
    while (!tail.empty() && tail.back() == ' ')
        tail.remove_suffix(1);
    std::string root(tail.empty() ? "C:\\" : tail);
    if (root.back() != '\\')
        root += '\\';
    Totals totals;
    root.reserve(128);
    Walk(root, totals);
    console::Printf("%lu files, %llu bytes read\n", totals.files, totals.bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return RunOnHost(argc, argv, "FLOOR", FloorMain);
}
