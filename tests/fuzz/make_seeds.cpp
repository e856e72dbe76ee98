// Writes the seed corpora of the fuzz targets, all made by our own builders: the
// shipped pattern set compiled from its source, the specimens, our packer
// encoders' output, small disk images from the image helper, machine files.
//
//   fuzz_seeds OUTDIR PATTERN-SOURCE
//
// OUTDIR/<target>/ receives the seeds of each target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/packers/encoders.h"
#include "tools/zrvoptn/pattern_source.h"
#ifdef ZORVO_SEEDS_SPECIMENS
#include "tools/zrvospec/specimens.h"
#endif
#ifdef ZORVO_SEEDS_IMAGES
#include "tools/images/make_image.h"
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Root of all the seed folders. main sets it before it calls the first seed function; Seed and
// ImageSeeds build their paths from it.
fs::path out;

// Creates the target's folder when needed and replaces a seed of the same name, so names must
// differ within a target or the later seed wins.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out / target);
    std::ofstream f(out / target / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Puts a selector byte in front of the content. FuzzFatImage, for one, strips it off again and
// uses its lowest bit to choose the partition.
Bytes Prefixed(uint8_t first, const Bytes& b) {
    Bytes r{first};
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// Reads a little-endian word, or 0 when either byte lies outside the buffer. DecoderSeeds relies
// on this to read header fields of short files without checks of its own.
uint16_t Word(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

// A small plain program: a message and the DOS calls that print it and end.
Bytes ComProgram(size_t size) {
    // Filled with NOPs first, so the gap between the 12 bytes of code and the text at 16 is
    // harmless. The size must be at least 12, or the copy below would overrun the buffer.
    Bytes b(size, 0x90);
    // The first instruction loads DX with 0x110: a COM file is loaded at 0x100, so that is file
    // offset 16, where the text starts.
    const uint8_t code[] = {0xBA, 0x10, 0x01, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(code), std::end(code), b.begin());
    for (size_t i = 16; i < size; ++i)
        b[i] = static_cast<uint8_t>("A small program that says hello. "[i % 33]);
    return b;
}

// Builds an MZ file with a 32-byte header and a ComProgram behind it, so size must be at least 44.
// CS and IP stay zero, which puts the entry right after the header.
Bytes ExeProgram(size_t size) {
    Bytes b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The header holds the bytes used in the last 512-byte page and the page count, rounded up:
    // 600 bytes give 88 and 2, 3000 give 440 and 6. The count is written as one byte, enough for
    // 255 pages.
    b[2] = static_cast<uint8_t>(size % 512);
    b[3] = static_cast<uint8_t>((size % 512) >> 8);
    b[4] = static_cast<uint8_t>((size + 511) / 512);
    b[8] = 2;  // 32-byte header
    b[0x0E] = 0x10;
    b[0x10] = 0x00;
    b[0x11] = 0x02;
    Bytes code = ComProgram(size - 32);
    std::copy(code.begin(), code.end(), b.begin() + 32);
    return b;
}

// The compressed block and image size of a packed file, as the decoders see them.
void DecoderSeeds(const std::string& name, const Bytes& f, tools::packers::Packer p) {
    // Builds the layout FuzzDecoders reads: decoder number, image size low byte first, then the
    // block. A start beyond the file makes no seed, and a length that runs past the end is cut to
    // what is there.
    auto seed = [&](uint8_t which, size_t from, size_t length, uint16_t imageSize) {
        if (from >= f.size())
            return;
        length = std::min(length, f.size() - from);
        Bytes s{which, static_cast<uint8_t>(imageSize), static_cast<uint8_t>(imageSize >> 8)};
        s.insert(s.end(), f.begin() + static_cast<ptrdiff_t>(from),
                 f.begin() + static_cast<ptrdiff_t>(from + length));
        Seed("decoders", name, s);
    };
    bool exe = f.size() > 2 && f[0] == 'M' && f[1] == 'Z';
    // File offset of the entry point: header paragraphs plus CS, times 16, plus IP. An ExeProgram
    // has 2, 0 and 0 there, which gives 32.
    uint32_t entry = exe ? (Word(f, 8) + Word(f, 0x16)) * 16u + Word(f, 0x14) : 0;
    // Wraps at 20 bits, as real-mode addresses do: 2 header paragraphs and a CS of 0xFFFF give
    // 0x100010, which becomes 0x10.
    entry &= 0xFFFFF;
    using tools::packers::Packer;
    switch (p) {
        case Packer::kPklite:
            // Sizes held in paragraphs are multiplied by 16 to get bytes. The image size is then
            // cut to 16 bits, all the seed's header can carry, so 0x1000 paragraphs would become
            // 0.
            if (exe)
                seed(1, entry + 0x1D0, Word(f, entry + 4) * 16u,
                     static_cast<uint16_t>(Word(f, entry + 1) * 16));
            else
                seed(0, 0x1C0, Word(f, 4) + 2u, static_cast<uint16_t>(Word(f, 1) * 16));
            break;
        case Packer::kLzexe: {
            // Offsets are unsigned, so this check and the one on s keep the subtractions from
            // wrapping to huge values.
            if (entry < 18)
                return;
            size_t block = entry - 18;
            // The compressed data ends where the information block begins. With the entry at 530
            // the block is at 512; a word of 20 at offset 8 makes s 320, so the data runs from 192
            // to 512. A word of 30 at offset 10 then gives an image of 320 + 480 = 800 bytes.
            size_t s = Word(f, block + 8) * 16u;
            if (s > block)
                return;
            seed(2, block - s, s, static_cast<uint16_t>(s + Word(f, block + 10) * 16u));
            break;
        }
        case Packer::kZ1:
            // The length field counts 16-bit words, hence the doubling. For decoder 3 the harness
            // adds 51 to the image size it reads, so the field goes in as it stands.
            seed(3, 38, 2u * Word(f, 8), Word(f, 10));
            break;
        case Packer::kZ2:
            seed(4, 37, 2u * Word(f, 15), Word(f, 1));
            break;
    }
}

// Each packed program feeds two targets: the whole file goes to scan_file, and its compressed
// block goes to decoders under the same name.
void PackerSeeds() {
    using tools::packers::Packer;
    struct Case {
        const char* name;
        Packer packer;
        bool exe;
    };
    const Case cases[] = {{"pklite-com", Packer::kPklite, false},
                          {"pklite-exe", Packer::kPklite, true},
                          {"lzexe", Packer::kLzexe, true},
                          {"z1", Packer::kZ1, false},
                          {"z2", Packer::kZ2, false}};
    for (const auto& c : cases)
        for (size_t size : {600u, 3000u}) {
            Bytes plain = c.exe ? ExeProgram(size) : ComProgram(size);
            Bytes packed = tools::packers::Pack(c.packer, plain);
            // An empty result means there is no packed file to store, so this combination is left
            // out.
            if (packed.empty())
                continue;
            std::string name = std::string(c.name) + "-" + std::to_string(size);
            Seed("scan_file", name, Prefixed(0, packed));
            DecoderSeeds(name, packed, c.packer);
        }
}

void PatternSeeds(const fs::path& source) {
    std::ifstream in(source);
    if (!in)
        throw std::runtime_error("cannot read " + source.string());
    std::stringstream text;
    text << in.rdbuf();
    Seed("pattern_source", "shipped.toml", Text(text.str()));
    Seed("pattern_source", "small.toml",
         Text("version = 7\n[[section]]\ntype = \"virus_names\"\n"
              "[[section.record]]\nnumber = 5005\nname = \"A\"\n"));
    auto compiled = zrvoptn::CompilePattern(text.str(), source.string());
    Seed("pattern_loader", "shipped", compiled.bytes);
    // Each section on its own, so the fuzzer starts from every record type.
    size_t at = 0;
    int n = 0;
    // A section is a 12-byte header, with its tag at 0 and its record count at 4, followed by the
    // records. The loop ends when no full header is left.
    while (at + 12 <= compiled.bytes.size()) {
        static const std::pair<uint16_t, size_t> kSizes[] = {
            {0xA81A, 42}, {0xA91A, 42}, {0xAA1A, 18}, {0xAB1A, 42},
            {0xAC1A, 73}, {0xAD1A, 10}, {0xAE1A, 12}};
        uint16_t tag = Word(compiled.bytes, at);
        size_t recordSize = 0;
        for (auto [t, s] : kSizes)
            if (t == tag)
                recordSize = s;
        // Without a record size the start of the next section can't be found, so an unknown tag
        // ends the split.
        if (!recordSize)
            break;
        // Three records under tag 0xAA1A, for example, make 12 + 3 * 18 = 66 bytes. The copy below
        // is clipped to the file's end, while the step forward is not, which ends the loop after a
        // cut section.
        size_t length = 12 + Word(compiled.bytes, at + 4) * recordSize;
        Seed("pattern_loader", "section-" + std::to_string(n++),
             Bytes(compiled.bytes.begin() + static_cast<ptrdiff_t>(at),
                   compiled.bytes.begin() +
                       static_cast<ptrdiff_t>(std::min(at + length, compiled.bytes.size()))));
        at += length;
    }
}

void PlainSeeds() {
    Seed("scan_file", "com", Prefixed(0, ComProgram(200)));
    Seed("scan_file", "exe", Prefixed(0, ExeProgram(700)));
    // The jump at offset 0 goes to 3 + 0x20 = 35, the 0xB8 after the NOPs. There the code loads
    // 0x123, pushes it and returns to it; in a COM file that address is offset 35 again.
    Seed("scan_file", "jump",
         Prefixed(0, Bytes{0xE9, 0x20, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                           0x90, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x23, 0x01, 0x50, 0xC3}));
    // The same program goes in under each first byte from 1 to 5, where the other plain seeds use
    // 0.
    for (uint8_t mode = 1; mode <= 5; ++mode)
        Seed("scan_file", "forced-" + std::to_string(mode), Prefixed(mode, ComProgram(900)));
}

void MachineSeeds() {
    // A raw string keeps the backslashes and quotes as the parser should see them. The images and
    // folders named need not exist, as the harness only parses the text.
    Seed("machine_file", "full.toml", Text(R"(start = 'A:\'
program_dir = 'C:\ZRVO'
video = "colour"
dos = "6.22"
lastdrive = "E"
clock = 1992-03-07T09:05:03

[drives]
A = { image = "zorvo-dist.img" }
B = { removable = true }
C = { image = "hd.img", partition = 1 }
D = { folder = "dos-software", label = "SOFTWARE" }
N = { folder = "/srv/share", remote = true, readonly = true }

[memory]
dump = "mem.bin"
first_mcb = 0x0253

[cmos]
0x19 = 0x2F
0x1A = 0x00

[sensor]
loaded = true
word = 0xFBFF

[keyboard]
script = "DOWN DOWN ENTER"
)"));
    Seed("machine_file", "small.toml", Text("start = 'C:\\'\n[drives]\nC = { folder = \".\" }\n"));
    Seed("machine_file", "mono.toml",
         Text("video = \"mono\"\ndos = \"3.30\"\n[drives]\nA = { folder = \"a\", serial = "
              "0x12345678 }\n"));
}

#ifdef ZORVO_SEEDS_SPECIMENS
void SpecimenSeeds() {
    for (const auto& s : tools::specimens::Specimens()) {
        using K = tools::specimens::SpecimenKind;
        if (s.kind != K::kFile && s.kind != K::kBuiltin)
            continue;
        Bytes b = tools::specimens::MakeSpecimen(s.name);
        if (b.empty())
            continue;
        Seed("scan_file", std::string(s.name), Prefixed(0, b));
        // The packer's number in the name keeps the packed forms of one specimen from overwriting
        // each other or the plain one.
        for (auto p : {tools::packers::Packer::kPklite, tools::packers::Packer::kLzexe,
                       tools::packers::Packer::kZ1, tools::packers::Packer::kZ2}) {
            Bytes packed = tools::packers::Pack(p, b);
            if (!packed.empty())
                Seed("scan_file",
                     std::string(s.name) + "-packed" + std::to_string(static_cast<int>(p)),
                     Prefixed(0, packed));
        }
    }
}
#endif

#ifdef ZORVO_SEEDS_IMAGES
void ImageSeeds() {
    images::FileSystem volume;
    volume.sizeKb = 160;
    volume.label = "FUZZ";
    volume.directories = {"DOS", "DOS\\UTIL"};
    volume.files = {{"COMMAND.COM", std::string(3000, 'c')},
                    {"DOS\\README.TXT", "hello\r\n"},
                    {"DOS\\UTIL\\TOOL.EXE", std::string(9000, 'e'), 0x21},
                    {"HIDDEN.SYS", "sys", 0x27}};
    // The working images lie directly in the output folder, outside the target folders, and are
    // removed after use, so they don't end up as seeds.
    auto floppy = out / "floppy.tmp";
    images::MakeFloppyImage(floppy, volume);
    // Reads the image afresh on each call, so every seed shows the file as it is at that moment.
    // The stream is closed on return, before the next change to the image.
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    Seed("fat_image", "floppy160", Prefixed(0, bytes(floppy)));
    // Damaged trees: entries that lead back to their own directory and to an
    // ancestor, and a directory whose cluster chain loops.
    images::LoopDirectory(floppy, 0, "DOS\\SELF", "DOS");
    // The damage adds up in one file: this seed holds both directory loops, and the next holds
    // them plus the looping chain. The intact seed must therefore be taken first.
    images::LoopDirectory(floppy, 0, "DOS\\UTIL\\BACK", "DOS");
    Seed("fat_image", "floppy160-loops", Prefixed(0, bytes(floppy)));
    images::LoopChain(floppy, 0, "DOS\\UTIL");
    Seed("fat_image", "floppy160-loops-chain", Prefixed(0, bytes(floppy)));
    fs::remove(floppy);

    images::HardDisk disk;
    disk.sizeKb = 600;
    // The partition reuses the floppy's files and directories. It is a copy, so setting its FAT
    // width leaves volume as it was.
    images::FileSystem part = volume;
    part.fatBits = 12;
    disk.partitions = {{0, 0x01, true, part}};
    auto hd = out / "hd.tmp";
    images::MakeHardDiskImage(hd, disk);
    std::ifstream hin(hd, std::ios::binary);
    // The leading 1 makes FuzzFatImage mount the first partition instead of treating the image as
    // one volume.
    Seed("fat_image", "harddisk600", Prefixed(1, Bytes(std::istreambuf_iterator<char>(hin), {})));
    fs::remove(hd);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR PATTERN-SOURCE\n");
        return 2;
    }
    out = argv[1];
    try {
        // Runs first, so an unreadable pattern source stops the program before any seed is
        // written. A later failure leaves the seeds already made in place and ends with exit code
        // 1; wrong usage gives 2.
        PatternSeeds(argv[2]);
        PackerSeeds();
        PlainSeeds();
        MachineSeeds();
#ifdef ZORVO_SEEDS_SPECIMENS
        SpecimenSeeds();
#endif
#ifdef ZORVO_SEEDS_IMAGES
        ImageSeeds();
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
