// Builds the benchmark corpus: a deterministic tree of DOS software as a user's
// collection holds it. The same seed gives the same bytes on every machine.
//
//   bench_corpus tree --out DIR [--files N] [--seed S] [--signatures FILE]
//                [--manifest FILE]
//   bench_corpus uniform --out DIR --files N --size BYTES [--seed S]
//
// tree: plain COM (1 KB to 63 KB) and EXE (1 KB to 500 KB) programs, programs
// packed with each packer, 1% infected files (specimens of the shipped set around
// generated hosts), and non-executables (text, archives, pictures, data), spread
// over a few hundred directories. Clean files are kept free of every signature in
// --signatures ("NUMBER HEX..." per line), so that a tool which searches whole
// files finds only the infected ones. The manifest names each file's kind:
// "specimen" for an infected file whose signature bytes lie in it as they stand
// (also a packed one, when the packer left them together), which a whole-file
// search can find too; "specimen-packed", "specimen-builtin" and
// "specimen-traced" for ones that only an entry-point scan with unpackers,
// built-in detections and start normalisation finds.
//
// uniform: N EXE files of exactly BYTES bytes whose entry lies near their end,
// for showing that the cost per file does not grow with the file's size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "bench/corpus_pack.h"
#include "bench/corpus_specimens.h"

namespace fs = std::filesystem;
using namespace bench;
using Bytes = std::vector<uint8_t>;

namespace {

// A fixed time stamp for every file and directory: 1 June 1994, 12:00 UTC.
constexpr time_t kStamp = 770472000;

struct Rng {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
    uint32_t Range(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
};

// Sizes skewed towards small files, as in real collections: 1 KB * (max/1 KB)^(u^2).
uint32_t SkewedSize(Rng& rng, uint32_t lo, uint32_t hi) {
    double u = rng.Unit();
    double size = lo * std::pow(static_cast<double>(hi) / lo, u * u);
    return std::clamp(static_cast<uint32_t>(size), lo, hi);
}

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Start-up code of ordinary programs: DOS version checks, segment set-up, stack
// switches. None begins with a jump, padding or a byte a signature keys on.
const std::vector<Bytes> kPrologues = {
    {0xFC, 0x8C, 0xC8, 0x8E, 0xD8, 0xB4, 0x30, 0xCD, 0x21, 0x3C, 0x02, 0x72, 0x10},
    {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x56, 0x57, 0x1E, 0xB4, 0x30, 0xCD, 0x21},
    {0xFA, 0x8C, 0xC8, 0x8E, 0xD0, 0xBC, 0x00, 0xFE, 0xFB, 0x0E, 0x1F, 0xB4, 0x4A},
    {0x8C, 0xDA, 0x89, 0x16, 0x10, 0x01, 0xB4, 0x30, 0xCD, 0x21, 0x8B, 0x2E, 0x02},
    {0xBA, 0x10, 0x01, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x24},
};

// Program body: runs of instruction-like bytes, zeros, and message text.
void FillBody(Rng& rng, Bytes& b, size_t from) {
    static const char* kTexts[] = {
        "Copyright (C) 1991 Software Inc.", "Insufficient memory$", "Usage: PROG [options] file",
        "Press any key to continue...$",    "Error reading file$",  "Abnormal program termination"};
    size_t i = from;
    while (i < b.size()) {
        uint32_t choice = rng.Below(10);
        size_t run = rng.Range(16, 512);
        if (choice < 6) {
            for (size_t k = 0; k < run && i < b.size(); ++k)
                b[i++] = rng.Byte();
        } else if (choice < 8) {
            for (size_t k = 0; k < run && i < b.size(); ++k)
                b[i++] = 0;
        } else {
            std::string_view t = kTexts[rng.Below(6)];
            for (size_t k = 0; k < t.size() && i < b.size(); ++k)
                b[i++] = static_cast<uint8_t>(t[k]);
        }
    }
}

void PutPrologue(Rng& rng, Bytes& b, size_t at) {
    const Bytes& p = kPrologues[rng.Below(kPrologues.size())];
    for (size_t k = 0; k < p.size() && at + k < b.size(); ++k)
        b[at + k] = p[k];
}

// A COM program; most begin with a near jump over their data to the start-up code.
Bytes MakeCom(Rng& rng, uint32_t size) {
    Bytes b(size);
    FillBody(rng, b, 0);
    if (rng.Below(3) != 0 && size > 64) {
        uint32_t target = rng.Range(3, std::min<uint32_t>(size - 32, 0x4000));
        b[0] = 0xE9;
        Put16(b, 1, target - 3);
        PutPrologue(rng, b, target);
    } else {
        PutPrologue(rng, b, 0);
    }
    return b;
}

// An EXE program with an MZ header. entryNearEnd puts the entry point in the last
// 2 KB, the farthest a scan of the entry has to reach.
Bytes MakeExe(Rng& rng, uint32_t size, bool entryNearEnd = false) {
    size = std::max<uint32_t>(size, 1024);
    Bytes b(size);
    uint32_t headerParagraphs = rng.Below(2) ? 2 : 32;
    uint32_t header = headerParagraphs * 16;
    FillBody(rng, b, header);
    std::fill(b.begin(), b.begin() + header, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put16(b, 2, size % 512);
    Put16(b, 4, (size + 511) / 512);
    Put16(b, 6, 0);  // relocations
    Put16(b, 8, headerParagraphs);
    Put16(b, 0x0A, 0x0100);  // minimum extra paragraphs
    Put16(b, 0x0C, 0xFFFF);
    uint32_t module = size - header;
    uint32_t entry = entryNearEnd ? module - rng.Range(64, std::min<uint32_t>(module - 32, 2048))
                                  : rng.Below(std::min<uint32_t>(module - 32, 0x8000));
    uint32_t cs = entry / 16, ip = entry % 16;
    Put16(b, 0x0E, std::min<uint32_t>(module / 16 + 16, 0xFFFF));  // SS
    Put16(b, 0x10, 0x0200);                                        // SP
    Put16(b, 0x14, ip);
    Put16(b, 0x16, cs);
    Put16(b, 0x18, 0x1C);  // relocation table offset
    PutPrologue(rng, b, header + entry);
    return b;
}

enum class DataKind { Text, Zip, Gif, Bmp, Dat };
struct DataType {
    DataKind kind;
    const char* ext;
};
const DataType kDataTypes[] = {
    {DataKind::Text, "TXT"}, {DataKind::Text, "DOC"}, {DataKind::Text, "BAS"},
    {DataKind::Text, "PAS"}, {DataKind::Text, "C"},   {DataKind::Text, "BAT"},
    {DataKind::Zip, "ZIP"},  {DataKind::Gif, "GIF"},  {DataKind::Bmp, "BMP"},
    {DataKind::Dat, "DAT"},  {DataKind::Dat, "OVL"},  {DataKind::Dat, ""},
};

Bytes MakeData(Rng& rng, DataKind kind, uint32_t size) {
    Bytes b(size);
    if (kind == DataKind::Text) {
        static const char* kWords[] = {"the ",  "program ", "file ",    "disk ", "memory ",
                                       "DOS ",  "version ", "install ", "copy ", "drive ",
                                       "run ",  "a ",       "to ",      "and ",  "is ",
                                       "with ", "README ",  "press "};
        size_t col = 0;
        for (size_t i = 0; i < size;) {
            std::string_view w = kWords[rng.Below(18)];
            for (size_t k = 0; k < w.size() && i < size; ++k, ++col)
                b[i++] = static_cast<uint8_t>(w[k]);
            if (col > 64 && i + 2 <= size) {
                b[i++] = '\r';
                b[i++] = '\n';
                col = 0;
            }
        }
        return b;
    }
    for (auto& x : b)
        x = rng.Byte();
    auto magic = [&](std::string_view m) { std::memcpy(b.data(), m.data(), m.size()); };
    switch (kind) {
        case DataKind::Zip:
            magic("PK\x03\x04\x14\x00");
            break;
        case DataKind::Gif:
            magic("GIF89a");
            break;
        case DataKind::Bmp:
            magic("BM");
            break;
        default:
            magic("DATA");
            break;
    }
    return b;
}

// Keeps generated files free of the peers' signatures: every occurrence is broken
// by changing its last byte.
class Scrubber {
  public:
    bool Load(const fs::path& file) {
        std::ifstream in(file);
        if (!in)
            return false;
        std::string line;
        while (std::getline(in, line)) {
            Bytes sig;
            size_t space = line.find(' ');
            if (space == std::string::npos)
                continue;
            uint16_t number = static_cast<uint16_t>(std::stoul(line.substr(0, space)));
            for (size_t i = space + 1; i + 1 < line.size();) {
                if (line[i] == ' ') {
                    ++i;
                    continue;
                }
                sig.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
                i += 2;
            }
            if (sig.size() >= 2) {
                prefix_[sig[0] | sig[1] << 8] = true;
                numbers_.push_back(number);
                sigs_.push_back(std::move(sig));
            }
        }
        return true;
    }
    void Scrub(Bytes& b) const {
        if (sigs_.empty())
            return;
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            if (!prefix_[b[i] | b[i + 1] << 8])
                continue;
            for (const auto& s : sigs_)
                if (i + s.size() <= b.size() && std::equal(s.begin(), s.end(), b.begin() + i))
                    b[i + s.size() - 1] ^= 0x5A;
        }
    }

    // Does b hold a signature of virus number as it stands?
    bool Contains(const Bytes& b, uint16_t number) const {
        for (size_t k = 0; k < sigs_.size(); ++k)
            if (numbers_[k] == number &&
                std::search(b.begin(), b.end(), sigs_[k].begin(), sigs_[k].end()) != b.end())
                return true;
        return false;
    }

  private:
    std::vector<Bytes> sigs_;
    std::vector<uint16_t> numbers_;
    std::vector<bool> prefix_ = std::vector<bool>(65536);
};

// 8.3 names from syllables, unique within a directory.
std::string MakeBase(Rng& rng, size_t maxLen) {
    static const char* kSyl[] = {"AR", "BO", "CA", "DI", "ED", "FO", "GA", "HE", "IN", "JO",
                                 "KE", "LO", "MA", "NO", "OP", "PA", "QU", "RE", "SE", "TO",
                                 "UN", "VI", "WA", "XE", "YO", "ZE", "X",  "2",  "3",  "86"};
    std::string s;
    size_t target = rng.Range(3, static_cast<uint32_t>(maxLen));
    while (s.size() < target)
        s += kSyl[rng.Below(30)];
    s.resize(std::min(s.size(), maxLen));
    return s;
}

std::string Lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Directory {
    fs::path relative;
    std::set<std::string> taken;  // upper-case names in use
};

std::string UniqueName(Rng& rng, Directory& dir, const std::string& ext, bool lower) {
    for (;;) {
        std::string name = MakeBase(rng, 8);
        if (!ext.empty())
            name += "." + ext;
        if (dir.taken.insert(name).second)
            return lower ? Lower(name) : name;
    }
}

bool WriteFile(const fs::path& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "bench_corpus: cannot write %s\n", path.c_str());
        return false;
    }
    timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return true;
}

struct Options {
    std::string mode;
    fs::path out, signatures, manifest;
    uint32_t files = 20000;
    uint32_t size = 0;
    uint64_t seed = 1;
};

const char* kKindNames[] = {"pklite-com", "pklite-exe", "lzexe", "z1", "z2"};

int BuildTree(const Options& opt) {
    Rng rng{opt.seed};
    Scrubber scrubber;
    if (!opt.signatures.empty() && !scrubber.Load(opt.signatures)) {
        std::fprintf(stderr, "bench_corpus: cannot read %s\n", opt.signatures.c_str());
        return 1;
    }
    auto specimenTypes = FileSpecimenTypes();

    // Directories: about one per 80 files, up to three levels deep.
    std::vector<Directory> dirs(1);
    size_t wanted = std::max<size_t>(1, opt.files / 80);
    while (dirs.size() < wanted) {
        size_t parent = dirs.size() < 24 ? 0 : rng.Below(static_cast<uint32_t>(dirs.size()));
        if (std::distance(dirs[parent].relative.begin(), dirs[parent].relative.end()) >= 3)
            continue;
        std::string name = MakeBase(rng, 8);
        if (!dirs[parent].taken.insert(name).second)
            continue;
        dirs.push_back({dirs[parent].relative / (rng.Below(4) ? name : Lower(name)), {}});
    }
    fs::create_directories(opt.out);
    for (const auto& d : dirs)
        fs::create_directories(opt.out / d.relative);

    std::ofstream manifest;
    if (!opt.manifest.empty())
        manifest.open(opt.manifest);
    uint32_t specimenCount = specimenTypes.empty() ? 0 : std::max<uint32_t>(1, opt.files / 100);
    bool packers = PackersAvailable();
    uint64_t totalBytes = 0;
    std::map<std::string, int> kinds;

    for (uint32_t i = 0; i < opt.files; ++i) {
        Directory& dir = dirs[rng.Below(static_cast<uint32_t>(dirs.size()))];
        bool lower = rng.Below(10) < 3;
        Bytes data;
        std::string kind, name, detail;
        // Specimens at fixed intervals, the rest drawn by kind.
        if (specimenCount && i % (opt.files / specimenCount) == 0 &&
            i / (opt.files / specimenCount) < specimenCount) {
            size_t k = i / (opt.files / specimenCount);
            const SpecimenType& type = specimenTypes[k % specimenTypes.size()];
            Bytes host = type.exeType ? MakeExe(rng, SkewedSize(rng, 2048, 60000))
                                      : MakeCom(rng, SkewedSize(rng, 2048, 30000));
            scrubber.Scrub(host);
            data = MakeSpecimenFile(type, host);
            if (data.empty()) {
                std::fprintf(stderr, "bench_corpus: no specimen %s\n", type.name.c_str());
                return 1;
            }
            detail = type.name;
            kind = type.builtin ? "specimen-builtin" : "specimen";
            // Every fourth infected program is packed afterwards, unless packing
            // takes away what finds it: the call wrapper is looked for in plain COM
            // files only, and detections 5011 and 5012 hold for the file's length,
            // which packing changes.
            const bool survivesPacking =
                type.name != "Spec.Wrapped" && type.number != 5011 && type.number != 5012;
            if (packers && k % 4 == 3 && survivesPacking) {
                static const PackedKind kCom[] = {PackedKind::PkliteCom, PackedKind::Z1,
                                                  PackedKind::Z2};
                static const PackedKind kExe[] = {PackedKind::PkliteExe, PackedKind::Lzexe};
                PackedKind pk = type.exeType ? kExe[k / 4 % 2] : kCom[k / 4 % 3];
                if (auto packed = PackProgram(pk, data)) {
                    data = std::move(*packed);
                    kind = "specimen-packed";
                    detail += std::string(" ") + kKindNames[static_cast<int>(pk)];
                }
            }
            // What a whole-file search can find is decided on the bytes as written: a
            // packer may leave the signature's bytes together as literals.
            if (scrubber.Contains(data, type.number))
                kind = "specimen";
            else if (kind == "specimen")
                kind = "specimen-traced";
            name = UniqueName(rng, dir, type.exeType ? "EXE" : "COM", lower);
        } else {
            uint32_t roll = rng.Below(100);
            if (roll < 5 && packers) {
                PackedKind pk = kPackedKinds[roll];
                Bytes plain = PacksExe(pk) ? MakeExe(rng, SkewedSize(rng, 2048, 60000))
                                           : MakeCom(rng, SkewedSize(rng, 2048, 60000));
                scrubber.Scrub(plain);
                if (auto packed = PackProgram(pk, plain)) {
                    data = std::move(*packed);
                    kind = kKindNames[roll];
                    name = UniqueName(rng, dir, PacksExe(pk) ? "EXE" : "COM", lower);
                }
            }
            if (kind.empty() && roll < 40) {
                data = MakeCom(rng, SkewedSize(rng, 1024, 63 * 1024));
                kind = "com";
                name = UniqueName(rng, dir, rng.Below(20) ? "COM" : "BIN", lower);
            } else if (kind.empty() && roll < 75) {
                data = MakeExe(rng, SkewedSize(rng, 1024, 500 * 1024));
                kind = "exe";
                name = UniqueName(rng, dir, rng.Below(25) ? "EXE" : "SYS", lower);
            } else if (kind.empty()) {
                const DataType& t = kDataTypes[rng.Below(std::size(kDataTypes))];
                data = MakeData(rng, t.kind, SkewedSize(rng, 1024, 500 * 1024));
                kind = "data";
                name = UniqueName(rng, dir, t.ext, lower);
            }
            if (kind == "com" || kind == "exe" || kind == "data")
                scrubber.Scrub(data);
            // A few host names that are no DOS names, which the folder drive must alias.
            if (rng.Below(100) == 0) {
                auto dot = name.find('.');
                std::string ext = dot == std::string::npos ? "" : name.substr(dot);
                name = "Long name " + std::to_string(i) + ext;
            }
        }
        fs::path rel = dir.relative / name;
        if (!WriteFile(opt.out / rel, data))
            return 1;
        totalBytes += data.size();
        ++kinds[kind];
        if (manifest)
            manifest << rel.string() << '\t' << kind << '\t' << data.size() << '\t' << detail
                     << '\n';
    }
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
        utimensat(AT_FDCWD, (opt.out / it->relative).c_str(), times, 0);
    }
    std::printf("%u files in %zu directories, %llu bytes:", opt.files, dirs.size(),
                static_cast<unsigned long long>(totalBytes));
    for (const auto& [k, n] : kinds)
        std::printf(" %s %d", k.c_str(), n);
    std::printf("\n");
    if (!packers)
        std::printf("note: no packer encoders in this build, so no packed files\n");
    return 0;
}

int BuildUniform(const Options& opt) {
    Rng rng{opt.seed};
    fs::create_directories(opt.out);
    Directory dir;
    for (uint32_t i = 0; i < opt.files; ++i) {
        Bytes b = MakeExe(rng, opt.size, true);
        if (!WriteFile(opt.out / UniqueName(rng, dir, "EXE", false), b))
            return 1;
    }
    std::printf("%u files of %u bytes\n", opt.files, opt.size);
    return 0;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bench_corpus tree --out DIR [--files N] [--seed S] [--signatures FILE]\n"
                 "                    [--manifest FILE]\n"
                 "       bench_corpus uniform --out DIR --files N --size BYTES [--seed S]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        Usage();
    Options opt;
    opt.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        if (i + 1 >= argc)
            Usage();
        const char* v = argv[++i];
        if (a == "--out")
            opt.out = v;
        else if (a == "--files")
            opt.files = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--size")
            opt.size = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        else if (a == "--seed")
            opt.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--signatures")
            opt.signatures = v;
        else if (a == "--manifest")
            opt.manifest = v;
        else
            Usage();
    }
    if (opt.out.empty() || opt.files == 0)
        Usage();
    if (opt.mode == "tree")
        return BuildTree(opt);
    if (opt.mode == "uniform" && opt.size >= 1024)
        return BuildUniform(opt);
    Usage();
}
