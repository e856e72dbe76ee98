// The check of a pattern file: a walk over its headers as the loader walks
// them, with the stored and computed CRC of every section, and the verdict of
// the real loader run on a small machine of its own.
#include "tools/zrvoptn/pattern_check.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/pattern_file.h"
#include "engine/pattern_tables.h"
#include "platform/machine.h"
#include "tools/zrvoptn/pattern_layout.h"
#include "tools/zrvoptn/pattern_source.h"

namespace zrvoptn {
namespace {

// Judges a pattern file twice: by a walk over its section headers that names the faults, and by
// running the engine's own loader on the same bytes. CheckPatternFile settles the expected
// version, walks the sections, then calls LoadWithEngine once for each program's set of sections.
// Each of those runs gets a fresh folder and machine, but the engine's pattern tables are global,
// so they are reset before and after it. Either judgement can mark the file as damaged.
std::string Format(const char* format, auto... values) {
    // snprintf cuts a piece at 159 characters, as the last byte holds the terminator.
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A folder of its own for one loader run, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder() {
        // Two random numbers in the name keep checks that run at the same time out of each other's
        // folder.
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                Format("zrvoptn-check-%08x%08x", seed(), seed());
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw for a filesystem error, which would end
        // the program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

int16_t LoadWithEngine(std::span<const uint8_t> bytes, uint16_t version, uint8_t sections) {
    // Declared before the machine, so it is destroyed after it and the folder outlasts the machine
    // that uses it as a drive.
    ScratchFolder folder;
    {
        // The block closes the file, so its bytes are written out before the loader opens it.
        std::ofstream file(folder.Path() / PatternFileName(version), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    platform::MachineConfig config;
    config.start = "C:\\";
    // Index 2 is drive C:, which the start directory and the search pattern below refer to.
    config.drives[2].kind = platform::DriveConfig::Kind::Folder;
    config.drives[2].path = folder.Path();
    config.waiting = false;
    platform::Machine machine(config);
    machine.CaptureOutput(true);
    int16_t result = 0;
    // Starts from empty tables, so patterns loaded earlier in this process cannot affect the
    // result.
    engine::MutableTables() = engine::PatternTables{};
    machine.Run(
        [&](std::string_view) {
            // The wildcard can match just one file, as the scratch folder holds nothing else.
            std::string pattern = "C:\\HVX$PTN.*";
            result = engine::ReadPatternFile(engine::kLoadPatterns, pattern, sections);
            engine::FreePatternTables();
            return 0;
        },
        "");
    engine::MutableTables() = engine::PatternTables{};
    return result;
}

PatternCheck CheckPatternFile(std::span<const uint8_t> bytes, std::string_view fileName) {
    PatternCheck check;
    std::string& out = check.report;
    std::optional<uint16_t> named = ExtensionVersion(fileName);
    uint16_t version = 0;
    if (named) {
        version = *named;
        out += Format("%s: %zu bytes, pattern version %03u from the file name\n",
                      std::string(fileName).c_str(), bytes.size(), version);
    } else {
        // Without a version in the name, the first section's own is used if it fits three digits;
        // otherwise it stays 0. The loader run needs some version to name its file.
        if (bytes.size() >= kHeaderSize && Get16(bytes.data() + 10) <= 999)
            version = Get16(bytes.data() + 10);
        out +=
            Format("%s: %zu bytes, no three-digit extension: checked as %s\n",
                   std::string(fileName).c_str(), bytes.size(), PatternFileName(version).c_str());
    }

    size_t position = 0;
    int number = 0;
    // Each round moves on by at least a header or leaves the loop, so damaged counts cannot make
    // it run forever.
    while (position < bytes.size()) {
        const size_t left = bytes.size() - position;
        // Leftover bytes are reported but do not set damaged here; the loader's results below can
        // still do so.
        if (left < kHeaderSize) {
            out += Format("%zu bytes of an incomplete header at byte %zu: the end of the file\n",
                          left, position);
            break;
        }
        ++number;
        const uint8_t* header = bytes.data() + position;
        // The header is six words: tag, mark, count, CRC low, CRC high and version. CRC words
        // 0x5678 and 0x1234 give 0x12345678.
        const uint16_t tag = Get16(header), mark = Get16(header + 2), count = Get16(header + 4);
        const uint32_t crc = Get16(header + 6) | uint32_t{Get16(header + 8)} << 16;
        const uint16_t sectionVersion = Get16(header + 10);
        const SectionKind* kind = KindByTag(tag);
        out += Format("section %d at byte %zu: tag 0x%04X", number, position, tag);
        if (kind)
            out += Format(" (%s), %u record%s of %u bytes", std::string(kind->name).c_str(), count,
                          count == 1 ? "" : "s", kind->recordSize);
        else
            out += Format(", %u record%s", count, count == 1 ? "" : "s");
        out += Format(", version %u, CRC 0x%08X", sectionVersion, crc);
        // Faults in the order in which the loader meets them.
        std::vector<std::string> faults;
        if (sectionVersion != version)
            faults.push_back(Format("version %u is not the file's %u", sectionVersion, version));
        // The record size comes from the tag, so with an unknown tag the next header cannot be
        // found and the walk has to stop.
        if (!kind) {
            faults.push_back("unknown tag, the sections after it cannot be told apart");
            out += ": DAMAGED";
            for (const std::string& fault : faults)
                out += ", " + fault;
            out += "\n";
            check.damaged = true;
            break;
        }
        if (mark != kMark)
            faults.push_back(Format("mark 0x%04X is not 0x1ABD", mark));
        // Computed in size_t because count times record size can exceed 16 bits; that is how the
        // limit test below can see it.
        const size_t size = size_t{count} * kind->recordSize;
        // The loader refuses such a section (-1) whenever it is asked for.
        if (size >= kSectionLimit)
            faults.push_back(
                Format("the records take %zu bytes; a section must stay below 65536", size));
        // Held to what the file has left, so the subspan stays inside it. With 100 bytes after the
        // header and 160 expected, present is 100.
        const size_t present = std::min(size, left - kHeaderSize);
        std::span<const uint8_t> records = bytes.subspan(position + kHeaderSize, present);
        if (present < size) {
            // The CRC is compared just for complete records; for a cut section a mismatch would
            // add nothing to the fault already noted.
            faults.push_back(
                Format("the records end early: %zu of %zu bytes present", present, size));
        } else if (engine::Crc32(records) != crc) {
            faults.push_back(Format("the records give CRC 0x%08X", engine::Crc32(records)));
        }
        if (faults.empty()) {
            out += ": good\n";
        } else {
            check.damaged = true;
            out += ": DAMAGED";
            for (const std::string& fault : faults)
                out += ", " + fault;
            out += "\n";
        }
        // Advances by the bytes present, so a cut section ends the walk exactly at the end of the
        // file.
        position += kHeaderSize + present;
    }
    if (bytes.empty())
        out += "no sections\n";

    // The two programs ask for different sets of sections, so a fault may show in one result and
    // not in the other.
    check.menuResult = LoadWithEngine(bytes, version, engine::kMenuProgramSections);
    check.scannerResult = LoadWithEngine(bytes, version, engine::kCommandLineSections);
    out += Format("ReadPatternFile with sections 0x6F (ZRVO) returns %d\n", check.menuResult);
    out +=
        Format("ReadPatternFile with sections 0x0F (ZRVOSCAN) returns %d\n", check.scannerResult);
    // A loader failure counts even when the walk found no fault, for instance in a file whose
    // sections are sound but not what the loader accepts.
    if (check.menuResult != 0 || check.scannerResult != 0)
        check.damaged = true;
    out += check.damaged ? "result: DAMAGED\n" : "result: good\n";
    return check;
}

}  // namespace zrvoptn
