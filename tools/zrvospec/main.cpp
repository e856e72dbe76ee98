// zrvospec: writes the harmless specimens of the shipped pattern set.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_options.h"
#include "tools/zrvospec/specimens.h"
#if ZORVO_HAVE_PACKENC
#include "tools/packers/encoders.h"
#endif

namespace {

using tools::specimens::SpecimenInfo;
using tools::specimens::SpecimenKind;

constexpr char kUsage[] =
    "usage: zrvospec list\n"
    "       zrvospec make NAME [--host FILE] [--pack pklite|lzexe|z1|z2] -o OUT\n"
    "       zrvospec host com|exe -o OUT\n"
    "       zrvospec boot NAME IMAGE [--sector LBA]\n"
    "       zrvospec memory NAME DUMP --at ADDRESS\n"
    "\n"
    "make    writes a file specimen, around FILE or a built-in host, packed if asked\n"
    "host    writes the clean built-in host program that make uses by default\n"
    "boot    writes a boot or partition specimen into a disk image: the partition\n"
    "        record into sector 0, a boot specimen into the first partition's boot\n"
    "        sector (or sector 0 of a diskette image, or sector LBA)\n"
    "memory  writes a memory specimen into a memory dump at the paragraph ADDRESS\n"
    "        (a linear address, decimal or 0x hexadecimal, a multiple of 16)\n"
    "\n"
    "--help shows this text, --version the suite's and the pattern set's versions.\n"
    "Exit status: 0 done, 2 a failure, 64 a wrong command line.\n";

// Writes the help text to stderr and hands back the status for a wrong command line, so that a
// caller can write `return Usage();`.
int Usage() {
    std::fputs(kUsage, stderr);
    return platform::kHostUsageStatus;
}

// Returns 2, the failure status that the help text promises, so each caller can report and leave
// in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zrvospec: %s\n", message.c_str());
    return 2;
}

// The switch has no default, so a compiler with switch warnings can point out an enumerator that
// lacks a case. The return after it covers a value that matches none.
const char* KindName(SpecimenKind kind) {
    switch (kind) {
        case SpecimenKind::kFile:
            return "file";
        case SpecimenKind::kBuiltin:
            return "built-in";
        case SpecimenKind::kBoot:
            return "boot";
        case SpecimenKind::kPartition:
            return "partition";
    }
    return "";
}

// Gives nullopt only when the file cannot be opened. An empty file yields an empty vector, which
// callers see as a successful read.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held before, because trunc drops the old contents on opening. A
// failed open leaves the stream in a failed state, so it also comes out as false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<uint64_t> ParseNumber(const std::string& text) {
    // Without this test an empty text would pass as 0, since strtoull would leave `end` on the
    // terminator.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x200 and 512 give the same value.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be used up, so "12x" is refused, and so is "abc", where `end` stays at
    // the start.
    if (*end != '\0')
        return std::nullopt;
    return v;
}

int List() {
    for (const SpecimenInfo& s : tools::specimens::Specimens()) {
        // The std::string temporaries live until printf has returned, which keeps their c_str()
        // pointers valid. A number of 0 marks an entry that is shown as "(clean)".
        std::printf("%-16s %-9s %5u  %-15s %-10s %s\n", std::string(s.name).c_str(),
                    KindName(s.kind), s.number,
                    s.number ? std::string(s.reported).c_str() : "(clean)",
                    s.repairable ? "repairable" : "", std::string(s.summary).c_str());
    }
    return 0;
}

// Options may come in any order around NAME, and a repeated option keeps its last value. The
// output is written as the very last step, so every earlier failure leaves an existing OUT
// untouched.
int Make(const std::vector<std::string>& args) {
    std::string name, host, pack, out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it again as a name. It fails when the option stands last.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == "--host") {
            if (!value(host))
                return Usage();
        } else if (a == "--pack") {
            if (!value(pack))
                return Usage();
        } else if (a == "-o") {
            // Only the first argument without a dash becomes the name; a second one falls through
            // to the usage error.
            if (!value(out))
                return Usage();
        } else if (name.empty() && a[0] != '-') {
            name = a;
        } else {
            return Usage();
        }
    }
    if (name.empty() || out.empty())
        return Usage();
    // Stays empty when no host was named, which makes MakeSpecimen receive nullopt below. A host
    // file of zero bytes still counts as given and is passed on as an empty span.
    std::optional<std::vector<uint8_t>> hostBytes;
    if (!host.empty()) {
        hostBytes = ReadFile(host);
        if (!hostBytes)
            return Fail("cannot read the host " + host);
    }
    std::string error;
    std::vector<uint8_t> file =
        hostBytes
            ? tools::specimens::MakeSpecimen(name, std::span<const uint8_t>(*hostBytes), &error)
            : tools::specimens::MakeSpecimen(name, std::nullopt, &error);
    // An empty vector is the failure signal here; the reason is in `error`.
    if (file.empty())
        return Fail(error);
    if (!pack.empty()) {
#if ZORVO_HAVE_PACKENC
        const auto packer = tools::packers::ParsePacker(pack);
        if (!packer)
            return Fail("unknown packer " + pack + " (pklite, lzexe, z1 or z2)");
        std::vector<uint8_t> packed = tools::packers::Pack(*packer, file);
        if (packed.empty())
            return Fail(name + " cannot be packed with " + pack);
        file = std::move(packed);
#else
        return Fail("this build has no packer encoders");
#endif
    }
    if (!WriteFile(out, file))
        return Fail("cannot write " + out);
    return 0;
}

int Host(const std::vector<std::string>& args) {
    // The order is fixed: the program type, then -o, then the output path.
    if (args.size() != 3 || args[1] != "-o" || (args[0] != "com" && args[0] != "exe"))
        return Usage();
    const auto bytes =
        args[0] == "com" ? tools::specimens::BuiltinComHost() : tools::specimens::BuiltinExeHost();
    if (!WriteFile(args[2], bytes))
        return Fail("cannot write " + args[2]);
    return 0;
}

// Sector 0 is read first in every case, because its contents decide where the specimen goes. The
// chosen sector is then loaded into the same buffer, changed there and written back to the same
// place.
int Boot(const std::vector<std::string>& args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--sector"))
        return Usage();
    const std::string& name = args[0];
    const std::string& image = args[1];
    const SpecimenInfo* info = tools::specimens::FindSpecimen(name);
    if (!info || (info->kind != SpecimenKind::kBoot && info->kind != SpecimenKind::kPartition))
        return Fail(name + " is not a boot or partition specimen");
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    if (!f)
        return Fail("cannot open the image " + image);
    std::array<uint8_t, 512> sector{};
    auto readSector = [&](uint64_t lba) {
        f.seekg(static_cast<std::streamoff>(lba * 512));
        f.read(reinterpret_cast<char*>(sector.data()), 512);
        // Testing the byte count makes a sector that is cut off by the end of the image fail as
        // well.
        return f.gcount() == 512;
    };
    if (!readSector(0))
        return Fail(image + " holds no first sector");
    const bool hasMark = sector[510] == 0x55 && sector[511] == 0xAA;
    // A boot sector is recognised by its opening jump (EB or E9) and by the bytes 00 02 at offset
    // 11, which read as the little-endian word 0200h, 512 bytes per sector. The 55 AA mark is not
    // required for this.
    const bool bootSectorFirst =
        (sector[0] == 0xEB || sector[0] == 0xE9) && sector[11] == 0x00 && sector[12] == 0x02;
    // Remains 0 for a partition record and for a boot specimen on an image that starts with a boot
    // sector, such as a diskette.
    uint64_t lba = 0;
    // An explicit sector number bypasses the checks on sector 0 below.
    if (args.size() == 4) {
        const auto v = ParseNumber(args[3]);
        if (!v)
            return Usage();
        lba = *v;
    } else if (info->kind == SpecimenKind::kPartition) {
        if (!hasMark || bootSectorFirst)
            return Fail(image + " has no partition record in sector 0");
    } else if (!bootSectorFirst) {
        if (!hasMark)
            return Fail(image + " has neither a boot sector nor a partition record in sector 0");
        // Goes through the four 16-byte entries at 1BEh and stops at the first one with a nonzero
        // type byte and a nonzero start.
        for (int p = 0; p < 4 && lba == 0; ++p) {
            const uint8_t* e = sector.data() + 0x1BE + 16 * p;
            if (e[4] != 0)
                lba = e[8] | (e[9] << 8) | (e[10] << 16) | (uint64_t{e[11]} << 24);
        }
        if (lba == 0)
            return Fail(image + " has no partition with a boot sector");
    }
    f.clear();
    // This overwrites the copy of sector 0, so everything needed from the partition table must
    // have been taken out before.
    if (!readSector(lba))
        return Fail("cannot read sector " + std::to_string(lba) + " of " + image);
    std::string error;
    if (!tools::specimens::WriteSectorSpecimen(name, sector, &error))
        return Fail(error);
    f.clear();
    // Reading moved the file position past the sector. The seek brings it back, and a file stream
    // also needs one between reading and writing.
    f.seekp(static_cast<std::streamoff>(lba * 512));
    f.write(reinterpret_cast<const char*>(sector.data()), 512);
    // Forces the buffered sector out now, so that a write error is noticed while it can still be
    // reported.
    if (!f.flush())
        return Fail("cannot write sector " + std::to_string(lba) + " of " + image);
    return 0;
}

int Memory(const std::vector<std::string>& args) {
    if (args.size() != 4 || args[2] != "--at")
        return Usage();
    const auto address = ParseNumber(args[3]);
    // Limits the address to the first megabyte, which also makes the later cast to 32 bits
    // lossless.
    if (!address || *address > 0xFFFFF)
        return Fail("bad memory address " + args[3]);
    auto dump = ReadFile(args[1]);
    if (!dump)
        return Fail("cannot read the memory dump " + args[1]);
    std::string error;
    // The specimen is placed in the copy held in memory; the dump file is rewritten, as a whole,
    // only after this has succeeded.
    if (!tools::specimens::PlaceMemorySpecimen(args[0], *dump, static_cast<uint32_t>(*address),
                                               &error))
        return Fail(error);
    if (!WriteFile(args[1], *dump))
        return Fail("cannot write " + args[1]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before any look at the verb, so that options such as --help are answered without one.
    // A value here is the final exit status.
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvospec", kUsage))
        return *answered;
    // Guards argv[1] and the range starting at argv + 2 below; with a verb alone that range is
    // simply empty.
    if (argc < 2)
        return Usage();
    const std::string verb = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Extra arguments after list fall through to the usage error at the end, as an unknown verb
    // does.
    if (verb == "list" && args.empty())
        return List();
    if (verb == "make")
        return Make(args);
    if (verb == "host")
        return Host(args);
    if (verb == "boot")
        return Boot(args);
    if (verb == "memory")
        return Memory(args);
    return Usage();
}
