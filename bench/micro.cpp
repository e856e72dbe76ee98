// Micro-benchmarks of the engine on the virtual machine: ScanFile on a plain, a
// packed and an infected file, ScanMemory over 1 MiB, loading a pattern file
// whose every section is at its 64 KB limit, and refusing a hostile memory dump
// (goal: under 0.1 s).
//
//   ZORVO_BENCH_DIST=build/dist ZORVO_BENCH_FILES=DIR bench_micro [benchmark options]
//
// DIR holds PLAIN.EXE, PACKED.COM and INFECTED.COM (bench/run.sh takes them from
// the corpus); the pattern file of the distribution folder is loaded for the scans.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/engine.h"
#include "engine/pattern_tables.h"
#include "platform/bios/memory_layout.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// A pattern file of all seven section types, each with as many records as fit
// below 65,536 bytes, written the way the loader expects them.
std::vector<uint8_t> FullPatternFile(uint16_t version) {
    std::vector<uint8_t> file;
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    for (const auto& type : engine::kSectionTypes) {
        uint16_t count = static_cast<uint16_t>(65535 / type.recordSize);
        std::vector<uint8_t> records(size_t{count} * type.recordSize);
        for (uint16_t i = 0; i < count; ++i) {
            uint8_t* r = records.data() + size_t{i} * type.recordSize;
            std::vector<uint8_t> rec(type.recordSize);
            if (type.recordSize == 42) {
                std::snprintf(reinterpret_cast<char*>(rec.data()), 16, "Bench.%u", i);
                rec[17] = i % 7 == 0 ? 0x01 : 0;                  // some on the memory lists
                rec[18] = static_cast<uint8_t>(i * 255 / count);  // ascending, < 256 groups
                rec[19] = static_cast<uint8_t>(i % 3);
                put16(rec, 20, 1000u + i);
                rec[26] = static_cast<uint8_t>(1 + i % 15);
                for (int k = 0; k < 15; ++k)
                    rec[27 + k] = static_cast<uint8_t>(i * 31 + k * 7);
                // Stored complemented: name bytes 0-14 and signature bytes 27-41.
                for (int k = 0; k < 15; ++k)
                    rec[k] ^= 0xFF;
                for (int k = 27; k < 42; ++k)
                    rec[k] ^= 0xFF;
            } else if (type.recordSize == 18) {
                put16(rec, 0, 5000u + i);
                std::snprintf(reinterpret_cast<char*>(rec.data() + 2), 16, "Name.%u", i);
                for (int k = 2; k < 17; ++k)
                    rec[k] ^= 0xFF;
            } else if (type.recordSize == 73) {
                put16(rec, 0, i);
                for (int field = 0; field < 4; ++field)
                    for (int k = 0; k < 15; ++k)
                        rec[2 + field * 16 + k] = static_cast<uint8_t>(('A' + k) ^ 0xFF);
            } else {
                put16(rec, 0, 1000u + i);
            }
            std::copy(rec.begin(), rec.end(), r);
        }
        std::vector<uint8_t> header(engine::kSectionHeaderSize);
        put16(header, 0, type.tag);
        put16(header, 2, engine::kSectionMark);
        put16(header, 4, count);
        uint32_t crc = engine::Crc32(records);
        put16(header, 6, crc & 0xFFFF);
        put16(header, 8, crc >> 16);
        put16(header, 10, version);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), records.begin(), records.end());
    }
    return file;
}

void BenchScanFile(benchmark::State& state, const char* path) {
    engine::VirusName name{};
    uint8_t packer = 0;
    uint16_t found = 0;
    for (auto _ : state) {
        found = engine::ScanFile(path, name, packer);
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(found ? std::string("found ") + name.data() : std::string("clean"));
}

void BenchScanMemory(benchmark::State& state) {
    engine::VirusName name{};
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::ScanMemory(0, 0, 1u << 20, name));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

// Runs last: it replaces the shipped set with the big one.
void BenchLoadFullPatternFile(benchmark::State& state) {
    engine::FreePatternTables();
    int16_t result = 0;
    for (auto _ : state) {
        std::string pattern = "D:\\HVX$PTN.*";
        result = engine::ReadPatternFile(0, pattern, 0x7F);
        engine::FreePatternTables();
    }
    if (result != 0)
        state.SkipWithError(("ReadPatternFile gave " + std::to_string(result)).c_str());
}

// A 1 MiB dump in which every paragraph is an empty 'M' block leading to the
// next, so that every segment starts a chain to the end of memory, and none
// ends at the top: the loader must refuse it in one pass.
void BenchRefuseHostileMemoryDump(benchmark::State& state) {
    std::vector<uint8_t> dump(platform::memory::kAddressSpace, 0);
    for (size_t at = 0x500; at + 16 <= dump.size(); at += 16)
        dump[at] = 'M';
    dump[0x413] = 0x80;  // 640K
    dump[0x414] = 0x02;
    std::vector<uint8_t> memory(platform::memory::kAddressSpace);
    platform::memory::Layout layout;
    std::string reason;
    double slowest = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        reason = platform::memory::LoadMemoryDump(dump, std::nullopt, memory, layout);
        slowest = std::max(
            slowest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (reason.empty())
        state.SkipWithError("the hostile dump was accepted");
    state.counters["within_0.1s"] = slowest < 0.1 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* dist = std::getenv("ZORVO_BENCH_DIST");
    const char* files = std::getenv("ZORVO_BENCH_FILES");
    if (!dist || !files) {
        std::fprintf(stderr, "bench_micro: set ZORVO_BENCH_DIST and ZORVO_BENCH_FILES\n");
        return 2;
    }
    fs::path big = fs::temp_directory_path() / ("zorvo-bench-ptn-" + std::to_string(getpid()));
    fs::create_directories(big);
    {
        auto bytes = FullPatternFile(101);
        std::ofstream(big / "HVX$PTN.101", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    platform::MachineConfig config;
    config.start = "A:\\";
    config.waiting = false;
    auto folder = [](const std::filesystem::path& path) {
        platform::DriveConfig drive;
        drive.kind = platform::DriveConfig::Kind::Folder;
        drive.path = path;
        return drive;
    };
    config.drives[0] = folder(dist);
    config.drives[2] = folder(files);
    config.drives[3] = folder(big);
    int status = 0;
    {
        platform::Machine machine(config);
        machine.CaptureOutput(true);
        status = machine.Run(
            [](std::string_view) {
                std::string pattern = "HVX$PTN.*";
                if (int16_t r = engine::ReadPatternFile(0, pattern, 0x0F); r != 0) {
                    std::fprintf(stderr, "bench_micro: ReadPatternFile gave %d\n", r);
                    return 1;
                }
                benchmark::RegisterBenchmark("ScanFile/plain EXE", BenchScanFile, "C:\\PLAIN.EXE");
                benchmark::RegisterBenchmark("ScanFile/packed COM", BenchScanFile,
                                             "C:\\PACKED.COM");
                benchmark::RegisterBenchmark("ScanFile/specimen", BenchScanFile,
                                             "C:\\INFECTED.COM");
                benchmark::RegisterBenchmark("ScanMemory/1 MiB", BenchScanMemory);
                benchmark::RegisterBenchmark("ReadPatternFile/all sections at 64 KB",
                                             BenchLoadFullPatternFile);
                benchmark::RegisterBenchmark("LoadMemoryDump/hostile 1 MiB refused",
                                             BenchRefuseHostileMemoryDump);
                benchmark::RunSpecifiedBenchmarks();
                return 0;
            },
            "");
    }
    fs::remove_all(big);
    benchmark::Shutdown();
    return status;
}
