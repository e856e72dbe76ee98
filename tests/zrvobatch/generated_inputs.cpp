// The generated collection and its hand-built reference runs.
#include "generated_inputs.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tools/images/make_image.h"
#include "tools/packers/encoders.h"
#include "tools/zrvoptn/pattern_source.h"
#include "tools/zrvospec/specimens.h"
#include "zrvoscan/zrvoscan.h"

namespace zrvobatch_test {

namespace {

namespace fs = std::filesystem;
namespace spec = tools::specimens;

// Writes a collection of disk images, folders, archives and emulator configurations, and works out
// what the batch scanner should report for each. Make builds input n of a kind chosen by n and
// records beside it the machine runs, notes and problems that belong to it. HandResult later
// performs those runs with ZRVOSCAN on a machine set up directly, and turns the printed text into
// an InputResult. The order of runs, notes, problems and host paths matters, because the tests
// compare the resulting JSON line character by character. MakeDistribution must have written the
// pattern file before HandResult is called.
std::string Specimen(std::string_view name) {
    std::string error;
    const std::vector<uint8_t> bytes = spec::MakeSpecimen(name, std::nullopt, &error);
    if (bytes.empty())
        throw std::runtime_error(std::string(name) + ": " + error);
    return {bytes.begin(), bytes.end()};
}

// Packs the finished specimen, so the virus lies inside the packed program and has to be found
// through the packer.
std::string Packed(std::string_view name, tools::packers::Packer packer) {
    const std::string plain = Specimen(name);
    const std::vector<uint8_t> bytes(plain.begin(), plain.end());
    const std::vector<uint8_t> packed = tools::packers::Pack(packer, bytes);
    return {packed.begin(), packed.end()};
}

// A clean program: the specimen builder's own host, varied by n.
std::string Clean(size_t n) {
    std::vector<uint8_t> bytes = spec::BuiltinComHost();
    // Only the low eight bits of n are kept, so Clean(0) and Clean(256) are the same program.
    bytes.push_back(static_cast<uint8_t>(n));
    return {bytes.begin(), bytes.end()};
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, std::string_view bytes) {
    // Makes missing parent folders first, so callers can name a file in a folder that does not
    // exist yet. An existing file is replaced whole, which the functions that patch an image
    // depend on.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts a sector specimen over sector `sector` of an image.
void InfectSector(const fs::path& image, uint64_t sector, std::string_view name) {
    std::string bytes = ReadAll(image);
    // The view points into the string itself, so the specimen written through it is part of the
    // bytes saved below. Sector 2 would start at byte 1024. The image must reach to the end of the
    // chosen sector, as nothing here checks it.
    std::span<uint8_t, 512> view(reinterpret_cast<uint8_t*>(bytes.data()) + sector * 512, 512);
    std::string error;
    if (!spec::WriteSectorSpecimen(name, view, &error))
        throw std::runtime_error(error);
    WriteAll(image, bytes);
}

struct ArchiveEntry {
    // The default for linkTo lets a plain file be written as just a name and its bytes.
    ArchiveEntry(std::string name, std::string bytes, std::string linkTo = "")
        : name(std::move(name)), bytes(std::move(bytes)), linkTo(std::move(linkTo)) {}
    std::string name;
    std::string bytes;
    std::string linkTo;  // a symbolic link to this path instead of a file
};

void WriteZip(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
    struct Free {
        // Owning the archive this way frees it also when opening the file throws.
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Free> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + path.string());
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        // The name goes in exactly as given, with no clean-up, which is how the climbing archive
        // gets its "../" and absolute entries.
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        // An entry with a link target becomes a symbolic link; its bytes are then left empty, so
        // its size is 0.
        archive_entry_set_filetype(entry, e.linkTo.empty() ? AE_IFREG : AE_IFLNK);
        if (!e.linkTo.empty())
            archive_entry_set_symlink(entry, e.linkTo.c_str());
        archive_entry_set_perm(entry, 0644);
        // The header has to come before the data, and its size field must already match the bytes
        // that follow.
        archive_write_header(a.get(), entry);
        archive_write_data(a.get(), e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, without which readers would not find the
    // entries.
    archive_write_close(a.get());
}

// Partition 0 is passed for a floppy image, which has none; on a hard disk the partitions count
// from 1. The drive is read-only because the test later compares the inputs with their bytes from
// before the scans.
platform::DriveConfig Image(const fs::path& path, int partition) {
    platform::DriveConfig drive;
    drive.kind = platform::DriveConfig::Kind::Image;
    drive.path = path;
    drive.partition = partition;
    drive.readOnly = true;
    return drive;
}

platform::DriveConfig Folder(const fs::path& path) {
    platform::DriveConfig drive;
    drive.kind = platform::DriveConfig::Kind::Folder;
    drive.path = path;
    drive.readOnly = true;
    return drive;
}

// A floppy image whose BIOS parameter block is zeros: no FAT file system to mount.
void MakeDamagedFloppyImage(const fs::path& image, const images::FileSystem& files) {
    images::MakeFloppyImage(image, files);
    std::string bytes = ReadAll(image);
    // Clears bytes 11 to 23, from the bytes-per-sector field to the sectors-per-FAT field. The
    // file keeps its length, and the damaged input is still expected to be reported as a floppy
    // image.
    for (size_t i = 11; i < 24; ++i)
        bytes[i] = 0;
    WriteAll(image, bytes);
}

HandRun FloppyRun(const fs::path& image, std::string member = "") {
    HandRun run;
    run.member = std::move(member);
    run.drives[0] = Image(image, 0);
    // The tail must start with one blank and then the drive letter, since HandResult reads the
    // letter from tail[1].
    run.tail = " A: -NM";
    return run;
}

// The host paths must be in the order in which the scan reports its finds, one for each infected
// file, because HandResult hands them out one after the other.
HandRun FolderRun(const fs::path& folder, std::vector<std::string> hostPaths) {
    HandRun run;
    run.drives['C' - 'A'] = Folder(folder);
    run.tail = " C: -NM -NB";
    run.hostPaths = std::move(hostPaths);
    return run;
}

images::FileSystem Files(std::vector<images::ImageFile> files,
                         std::vector<std::string> directories = {}) {
    images::FileSystem fs;
    fs.files = std::move(files);
    fs.directories = std::move(directories);
    return fs;
}

// The order is part of the tests: input 0 must be clean and input 1 infected for the small batch.
// A new kind goes before kKinds, which has to stay last because it serves as the count.
enum Kind {
    kCleanFloppy,
    kInfectedFloppy,
    kPackedFloppy,
    kBootFloppy,
    kTwoPartitions,
    kFolder,
    kZipOfImages,
    kZipOfFiles,
    kDamaged,
    kTruncated,
    kClimbingZip,
    kEmulatorConfig,
    kNoImage,
    kZipWithDamagedImage,
    kKinds
};

// The kind repeats with n, so n = 15 gives 15 % 14 = 1, another infected floppy, named in15.ima.
// The number also varies the clean programs. Files an input needs for its reference run are placed
// beside it under the same stem.
GeneratedInput Make(const fs::path& folder, size_t n) {
    const std::string stem = (folder / ("in" + std::to_string(n))).string();
    GeneratedInput input;
    switch (static_cast<Kind>(n % kKinds)) {
        case kCleanFloppy: {
            input.path = stem + ".img";
            input.kind = "floppy image";
            images::MakeFloppyImage(
                input.path,
                Files({{"A.COM", Clean(n)}, {"DOS\\B.EXE", Clean(n + 1)}, {"README.TXT", "text"}},
                      {"DOS"}));
            input.runs.push_back(FloppyRun(input.path));
            break;
        }
        case kInfectedFloppy: {
            input.path = stem + ".ima";
            input.kind = "floppy image";
            images::FileSystem files = Files({{"GAMES\\MAZE.COM", Specimen("Spec.ComJump"), 0x22},
                                              {"GAMES\\CHESS.EXE", Specimen("Spec.ExeAppend")},
                                              {"CLEAN.COM", Clean(n)}},
                                             {"GAMES"});
            // Makes this a 720 KB floppy, where the other floppies here keep the builder's default
            // size.
            files.sizeKb = 720;
            images::MakeFloppyImage(input.path, files);
            input.runs.push_back(FloppyRun(input.path));
            break;
        }
        case kPackedFloppy: {
            input.path = stem + ".img";
            input.kind = "floppy image";
            images::MakeFloppyImage(
                input.path,
                Files({{"P1.COM", Packed("Spec.ComJump", tools::packers::Packer::kPklite)},
                       {"P2.EXE", Packed("Spec.ExeAppend", tools::packers::Packer::kLzexe)}}));
            input.runs.push_back(FloppyRun(input.path));
            break;
        }
        case kBootFloppy: {
            input.path = stem + ".img";
            input.kind = "floppy image";
            images::MakeFloppyImage(input.path, Files({{"A.COM", Clean(n)}}));
            // Done after the image is made, since the builder writes sector 0 itself. On a floppy
            // that sector is the boot sector.
            InfectSector(input.path, 0, "Spec.Boot");
            input.runs.push_back(FloppyRun(input.path));
            break;
        }
        case kTwoPartitions: {
            input.path = stem + ".hdd";
            input.kind = "hard-disk image";
            images::HardDisk disk;
            disk.sizeKb = 16 * 1024;
            images::FileSystem first =
                Files({{"DOS\\X.COM", Specimen("Spec.RuleA")}, {"Y.COM", Clean(n)}}, {"DOS"});
            // The FAT type follows from the number of clusters, and FAT16 needs at least 4085. One
            // sector per cluster keeps the count up on partitions this small.
            first.fatBits = 16;
            first.sectorsPerCluster = 1;
            images::FileSystem second = Files({{"Z.EXE", Specimen("Spec.ExePrepend")}});
            second.fatBits = 16;
            second.sectorsPerCluster = 1;
            disk.partitions.push_back({8 * 1024, 0x06, true, first});
            disk.partitions.push_back({4 * 1024, 0x06, false, second});
            // Type 83h with no file system gives a partition that must not be scanned. It gets no
            // run, just the note below.
            disk.partitions.push_back({0, 0x83, false, std::nullopt});
            images::MakeHardDiskImage(input.path, disk);
            // Sector 0 of the whole disk is the partition record, so the find belongs to the disk
            // and not to either partition.
            InfectSector(input.path, 0, "Spec.Mbr");
            HandRun c;
            c.drives['C' - 'A'] = Image(input.path, 1);
            c.tail = " C: -NM";
            HandRun d;
            d.drives['D' - 'A'] = Image(input.path, 2);
            d.tail = " D: -NM -NB";
            // Each partition is scanned on a machine of its own under its own letter. Their finds
            // are joined in this order, C: before D:.
            input.runs = {c, d};
            input.notes.push_back("partition 3 (type 83h) is not FAT12 or FAT16: not scanned");
            break;
        }
        case kFolder: {
            input.path = stem + "-folder";
            WriteAll(fs::path(input.path) / "Long Name.com", Specimen("Spec.ComNoHop"));
            WriteAll(fs::path(input.path) / "sub" / "OK.EXE", Clean(n));
            WriteAll(fs::path(input.path) / "sub" / "V.COM", Specimen("Spec.RuleB"));
            input.kind = "folder";
            // Just the two infected files have a host path here; the clean OK.EXE produces no find
            // and would shift the list if it were named.
            input.runs.push_back(
                FolderRun(input.path, {input.path + "/Long Name.com", input.path + "/sub/V.COM"}));
            break;
        }
        case kZipOfImages: {
            input.path = stem + ".zip";
            input.kind = "zip archive";
            // The same images stay outside the archive for the reference runs, while member
            // carries the name from inside it, with its spelling kept as in "two.IMG".
            const fs::path one = stem + "-one.img", two = stem + "-two.img";
            images::MakeFloppyImage(one, Files({{"V.COM", Specimen("Spec.RuleC")}}));
            images::MakeFloppyImage(two, Files({{"C.COM", Clean(n)}}));
            WriteZip(input.path, {{"disks/one.img", ReadAll(one)}, {"two.IMG", ReadAll(two)}});
            input.runs.push_back(FloppyRun(one, "disks/one.img"));
            input.runs.push_back(FloppyRun(two, "two.IMG"));
            break;
        }
        case kZipOfFiles: {
            input.path = stem + ".zip";
            input.kind = "zip archive";
            const fs::path files = stem + "-files";
            WriteAll(files / "Game Files" / "START.COM", Specimen("Spec.RuleD"));
            WriteAll(files / "README", "text");
            WriteAll(files / "TOOL.EXE", Clean(n));
            WriteZip(input.path,
                     {{"Game Files/START.COM", ReadAll(files / "Game Files" / "START.COM")},
                      {"README", "text"},
                      {"TOOL.EXE", Clean(n)}});
            // The host path is the name inside the archive, not the path of the mirror folder that
            // this run scans in its place.
            input.runs.push_back(FolderRun(files, {"Game Files/START.COM"}));
            break;
        }
        case kDamaged: {
            input.path = stem + ".img";
            input.kind = "floppy image";
            MakeDamagedFloppyImage(input.path, Files({{"A.COM", Specimen("Spec.ComJump")}}));
            input.runs.push_back(FloppyRun(input.path));  // fails as the batch's does
            break;
        }
        case kTruncated: {
            input.path = stem + ".img";
            input.kind = "unknown";
            images::MakeFloppyImage(input.path, Files({{"A.COM", Clean(n)}}));
            // Cuts the 1474560-byte image to 716800 bytes, while its boot sector still states the
            // full size. The input is refused before any scan, so it has a problem and no run.
            fs::resize_file(input.path, 700 * 1024);
            input.problems.push_back("truncated: the volume needs 1474560 bytes, the image has " +
                                     std::to_string(700 * 1024));
            break;
        }
        case kClimbingZip: {
            input.path = stem + ".zip";
            input.kind = "zip archive";
            // Holds just GOOD.COM, the one entry that may be unpacked, so the reference run sees
            // what the batch should see.
            const fs::path files = stem + "-inside";
            WriteAll(files / "GOOD.COM", Specimen("Spec.RuleE"));
            // "a/../../UP.COM" starts inside the folder but goes down one level and up two, so it
            // ends one level above. The refused entries stand around the good one to show that
            // each is skipped by itself.
            WriteZip(input.path, {{"../EVIL.COM", Specimen("Spec.RuleE")},
                                  {"GOOD.COM", Specimen("Spec.RuleE")},
                                  {"/abs/ROOT.COM", Clean(n)},
                                  {"a/../../UP.COM", Clean(n)},
                                  {"LINK.COM", "", "/etc/passwd"}});
            // In the order of the entries in the archive, which is also the order expected in the
            // output.
            input.problems = {
                "entry '../EVIL.COM' climbs out of the archive's folder: not unpacked",
                "entry '/abs/ROOT.COM' climbs out of the archive's folder: not unpacked",
                "entry 'a/../../UP.COM' climbs out of the archive's folder: not unpacked",
                "entry 'LINK.COM' is a link: not unpacked"};
            input.runs.push_back(FolderRun(files, {"GOOD.COM"}));
            break;
        }
        case kEmulatorConfig: {
            input.path = stem + ".conf";
            input.kind = "emulator configuration";
            const fs::path games = stem + " games";
            WriteAll(games / "PLAY.COM", Specimen("Spec.RuleF"));
            const fs::path floppy = stem + "-a.img";
            images::MakeFloppyImage(floppy, Files({{"BOOT.COM", Clean(n)}}));
            InfectSector(floppy, 0, "Spec.Boot");
            WriteAll(input.path, "[sdl]\nfullscreen=false\n\n[autoexec]\n@echo off\nMOUNT c \"" +
                                     games.filename().string() + "\" -freesize 100\nimgmount A " +
                                     floppy.filename().string() +
                                     " -t floppy\nimgmount e cd.iso -t iso\nc:\nplay\n");
            HandRun a = FloppyRun(floppy);
            HandRun c = FolderRun(games, {games.string() + "/PLAY.COM"});
            // A: comes before C: although the configuration mounts C: first, as the drives are
            // scanned in order of their letters.
            input.runs = {a, c};
            input.notes.push_back(
                "line 8: E: is a CD image or has no DOS file system: not scanned");
            break;
        }
        case kZipWithDamagedImage: {
            input.path = stem + ".zip";
            input.kind = "zip archive";
            const fs::path good = stem + "-good.img", bad = stem + "-bad.img";
            images::MakeFloppyImage(good, Files({{"V.COM", Specimen("Spec.RuleC")}}));
            MakeDamagedFloppyImage(bad, Files({{"A.COM", Clean(n)}}));
            WriteZip(input.path, {{"disks/BAD.IMG", ReadAll(bad)}, {"GOOD.IMG", ReadAll(good)}});
            // The bad member gets no run, and its problem carries its name in the archive. A run
            // of it would add the message without that name, as HandResult stores the text of the
            // error alone.
            input.problems.push_back("disks/BAD.IMG: not a FAT file system");
            input.runs.push_back(FloppyRun(good, "GOOD.IMG"));
            break;
        }
        // kKinds appears here just to complete the switch, since n % kKinds is always smaller. The
        // text written is 13 bytes long with its line end, the number quoted in the problem.
        case kNoImage:
        case kKinds: {
            input.path = stem + ".txt";
            input.kind = "unknown";
            WriteAll(input.path, "not an image\n");
            input.problems.push_back(
                "unknown: 13 bytes is no floppy size and there is no partition table");
            break;
        }
    }
    return input;
}

std::string Trimmed(std::string text) {
    // For text of blanks alone the search gives npos, and npos + 1 is 0, so the whole string is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

std::vector<GeneratedInput> MakeInputs(const fs::path& folder, size_t count) {
    std::vector<GeneratedInput> inputs;
    fs::create_directories(folder);
    // Each input depends on its number and the folder, not on count, so a larger collection starts
    // with the same inputs as a smaller one.
    for (size_t n = 0; n < count; ++n)
        inputs.push_back(Make(folder, n));
    return inputs;
}

void MakeDistribution(const fs::path& folder) {
    const std::string source = ReadAll(ZORVO_SHIPPED_PATTERNS);
    // Compiled from the shipped pattern source at test time, so the batch runs and the reference
    // runs, which get the same folder, use the same patterns.
    const std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(source, "zorvo.toml");
    fs::create_directories(folder);
    WriteAll(folder / zrvoptn::PatternFileName(101), std::string(bytes.begin(), bytes.end()));
}

// Starts from the notes and problems known when the input was made and adds what the runs yield.
// Each run gets a fresh machine, and its output is parsed line by line into finds, packers and
// file counts.
zrvobatch::InputResult HandResult(const GeneratedInput& input, const fs::path& distribution) {
    zrvobatch::InputResult result;
    result.input = input.path;
    result.kind = input.kind;
    result.notes = input.notes;
    result.problems = input.problems;
    for (const HandRun& run : input.runs) {
        platform::MachineConfig config;
        config.drives = run.drives;
        // The distribution is on P:, which is also the start drive, so it does not collide with
        // the drives under test, A:, C: and D:.
        config.drives['P' - 'A'] = Folder(distribution);
        config.start = "P:\\";
        config.waiting = false;
        config.keyScript = "ENTER ENTER ENTER ENTER ENTER ENTER";
        std::string out;
        try {
            platform::Machine machine(config);
            machine.CaptureOutput(true);
            const int status =
                machine.Run([](std::string_view tail) { return zrvoscan::Main(tail); }, run.tail);
            // Statuses 0 and 253 are the two a usable scan may end with. Another one throws an
            // error that the handler below does not catch, so it ends the test instead of becoming
            // part of the expected result.
            if (status != 0 && status != 253)
                throw std::runtime_error("ZRVOSCAN ended with " + std::to_string(status));
            // The highest status of the runs counts, so 0 from one partition and 253 from the
            // other give 253.
            result.scanStatus = std::max(result.scanStatus, status);
            out = machine.StdoutBytes();
        } catch (const platform::MachineError& error) {
            // A drive that cannot be mounted, such as the damaged floppy, adds its message to the
            // problems. The remaining runs still take place.
            result.problems.push_back(error.what());
            continue;
        }
        // Boot finds are announced before the walk, files during it.
        const char letter = run.tail[1];
        size_t hostPath = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // Carriage returns and bell characters around the text would keep the prefixes below
            // from matching, so they are removed at both ends first.
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            while (!line.empty() && (line.front() == '\r' || line.front() == '\a'))
                line.erase(0, 1);
            zrvobatch::Find find;
            find.member = run.member;
            if (line.starts_with(" ... Found Virus  ")) {
                find.type = zrvobatch::Find::Type::Boot;
                // The prefix is 18 characters long and the name stands in a field of 16, padded
                // with blanks that Trimmed removes.
                find.virus = Trimmed(line.substr(18, 16));
                find.dosPath = std::string(1, letter) + ":";
                const bool hardDisk = letter >= 'C';
                // A hard disk can report its partition record and then a boot sector. The first
                // boot find of a member is taken as the partition record and one directly after it
                // as the boot sector; on A: it is a boot sector in either case.
                const bool firstOfDisk = result.finds.empty() ||
                                         result.finds.back().type != zrvobatch::Find::Type::Boot ||
                                         result.finds.back().member != run.member;
                find.sector = hardDisk && firstOfDisk ? "partition record" : "boot sector";
                result.finds.push_back(find);
            } else if (line.starts_with("Found Virus '")) {
                find.virus = Trimmed(line.substr(13, 16));
                // The path is what follows the closing quote and " in ", five characters after the
                // place where the search matches.
                find.dosPath = line.substr(line.find("' in ") + 5);
                // Runs over images have no host paths, so the field stays empty there. Boot finds
                // do not use one up.
                if (hostPath < run.hostPaths.size())
                    find.hostPath = run.hostPaths[hostPath++];
                result.finds.push_back(find);
            } else if (line.starts_with("==>It is a ")) {
                // Takes the word after the 11-character prefix, so "PKLITEed" becomes "PKLITE"; a
                // word not listed is cut to its first two characters. The line describes the file
                // reported just before it, so a find must already be in the list.
                const std::string packer = line.substr(11, line.find(' ', 11) - 11);
                result.finds.back().packer = packer == "PKLITEed"  ? "PKLITE"
                                             : packer == "LZEXEed" ? "LZEXE"
                                                                   : packer.substr(0, 2);
            } else if (const size_t at = line.find(" files have been checked."); at != line.npos) {
                // The number stands before the matched text. Counts are added up, so a disk with
                // two scanned partitions reports the files of both.
                result.filesChecked += static_cast<uint32_t>(std::stoul(line.substr(0, at)));
            }
        }
    }
    return result;
}

}  // namespace zrvobatch_test
