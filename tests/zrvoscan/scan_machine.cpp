// The ZRVOSCAN test machine and its fixtures, all built in code.
#include "scan_machine.h"

#include <sys/xattr.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/dos_types.h"
#include "platform/memory.h"
#include "tests/support/test_patterns.h"
#include "tools/zrvoptn/pattern_source.h"
#include "zrvoscan/zrvoscan.h"

namespace fs = std::filesystem;

namespace zrvoscan_test {

// Supplies what the scanner tests run on: sample files, a boot sector, a memory layout, and a
// machine whose drives are folders and images under one temporary directory. The drives are
// described in config, which each Run uses to start a new platform::Machine, so files last from
// run to run while memory and captured output do not. Drives and files must therefore be in place
// before Run. LayOutMemory writes to the running machine's memory and belongs in the before
// callback. The sample bytes and the compiled test patterns belong together; changing one can turn
// an infected sample into a clean one.
std::vector<uint8_t> AlphaInfectedCom() {
    std::vector<uint8_t> bytes = {0xB4, 0x09, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xEB, 0xFE};
    bytes.resize(64, 0x90);
    return bytes;
}

// Padded to the same 64 bytes as the infected sample, so a scan can tell the two apart only by
// content.
std::vector<uint8_t> CleanCom() {
    std::vector<uint8_t> bytes = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    bytes.resize(64, 0x00);
    return bytes;
}

std::vector<uint8_t> ResidentSignature() {
    return {0xBF, 0x34, 0x12, 0xB9, 0x78, 0x56, 0xF3, 0xA4, 0xCB, 0x5A, 0x4D};
}

std::vector<uint8_t> BootInfectedSector() {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    sector[2] = 0x90;
    const uint8_t body[] = {0xFA, 0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x16, 0x07, 0xEB, 0xFE};
    // The short jump at the start is two bytes long and skips 0x3C more, so it lands at 0x3E,
    // exactly where the body is copied. Moving the body means changing the jump too.
    std::copy(std::begin(body), std::end(body), sector.begin() + 0x3E);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::string Golden(std::string_view name) {
    std::ifstream in(fs::path(ZRVOSCAN_GOLDEN_DIR) / std::string(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("no golden file " + std::string(name));
    std::stringstream text;
    text << in.rdbuf();
    const std::string raw = text.str();
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Other backslashes stay as they are, so C:\X.COM passes unchanged, and one at the very
        // end of the file is kept as well.
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == 'r' || next == 'a' || next == 't') {
                out += next == 'r' ? '\r' : next == 'a' ? '\a' : '\t';
                ++i;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

// Pass text with bare LFs: an existing CR is not noticed, so CR LF would come out as CR CR LF.
std::string CrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

ScanMachine::ScanMachine() {
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("zrvoscan-test-" + std::to_string(seed()));
    fs::create_directories(root_);
    config.start = "P:\\";
    // The record tests expect these values as 3/7/1992 and 09:05:03; the single digits show that
    // times are zero-padded and dates are not.
    config.clockDate = platform::DosDate{1992, 3, 7, 6};
    config.clockTime = platform::DosTime{9, 5, 3, 0};
    config.waiting = false;
    config.lastDrive = 'Z';
    // Called for their side effect: both drives exist even if a test writes nothing to them. root_
    // must already be set.
    Folder('P');
    Folder('C');
    WritePatterns(zorvo::testing::kTestPatternSource);
}

ScanMachine::~ScanMachine() {
    // The error_code form does not throw on a failed removal, which would end the test program if
    // it left a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Expects an upper-case letter, since 'A' maps to entry 0 and 'C' to entry 2. A drive that already
// has a kind is left alone, so for an image drive this returns the path of the image file.
fs::path ScanMachine::Folder(char drive) {
    platform::DriveConfig& d = config.drives[static_cast<size_t>(drive - 'A')];
    if (d.kind == platform::DriveConfig::Kind::None) {
        d.kind = platform::DriveConfig::Kind::Folder;
        d.path = root_ / std::string(1, drive);
        fs::create_directories(d.path);
    }
    return d.path;
}

// Turns SUB\Y.COM on C into root_/C/SUB/Y.COM. The DOS path must not begin with a backslash: it
// would become an absolute host path, and the / operator would then drop the drive folder.
fs::path ScanMachine::HostPath(char drive, std::string_view dosPath) {
    std::string relative(dosPath);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    return Folder(drive) / relative;
}

void ScanMachine::WriteFile(char drive, std::string_view dosPath,
                            const std::vector<uint8_t>& bytes) {
    const fs::path path = HostPath(drive, dosPath);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The file must exist first. Hidden and system go into an extended attribute as hex text, 0x06 for
// both together; read-only becomes missing write permission, which a later call without that bit
// does not restore.
void ScanMachine::SetAttributes(char drive, std::string_view dosPath, uint8_t attributes) {
    const fs::path path = HostPath(drive, dosPath);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x",
                  attributes & (platform::kHidden | platform::kSystem));
    ::setxattr(path.c_str(), "user.DOSATTRIB", text, std::char_traits<char>::length(text), 0);
    if (attributes & platform::kReadOnly)
        fs::permissions(path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
}

bool ScanMachine::Exists(char drive, std::string_view dosPath) {
    return fs::exists(HostPath(drive, dosPath));
}

// A missing file gives an empty string, just like an empty one; use Exists to tell them apart.
std::string ScanMachine::ReadFile(char drive, std::string_view dosPath) {
    std::ifstream in(HostPath(drive, dosPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ScanMachine::WritePatterns(std::string_view toml) {
    const std::vector<uint8_t> bytes = zrvoptn::CompilePatternSource(toml, "test patterns");
    WriteFile('P', "HVX$PTN.101", bytes);
}

void ScanMachine::AttachImage(char drive, const std::vector<uint8_t>& image, int partition) {
    const fs::path path = root_ / (std::string(1, drive) + ".img");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    platform::DriveConfig& d = config.drives[static_cast<size_t>(drive - 'A')];
    // Starts from a blank entry so that nothing of an earlier folder or network drive, such as its
    // remote flag, survives.
    d = platform::DriveConfig{};
    d.kind = platform::DriveConfig::Kind::Image;
    d.path = path;
    d.partition = partition;
    d.removable = partition == 0;
}

void ScanMachine::AttachRemoteFolder(char drive) {
    Folder(drive);
    config.drives[static_cast<size_t>(drive - 'A')].remote = true;
}

RunResult ScanMachine::Run(std::string_view tail, std::string_view keys,
                           const std::function<void()>& before,
                           const std::function<void()>& after) {
    platform::Machine machine(config);
    machine.CaptureOutput(true);
    if (!keys.empty())
        machine.TypeKeys(keys);
    RunResult result;
    // The callbacks run inside the machine's own Run, where its memory and state can be reached.
    // The after callback is reached only if Main returns.
    result.status = machine.Run(
        [&](std::string_view commandTail) {
            if (before)
                before();
            const int status = zrvoscan::Main(commandTail);
            if (after)
                after();
            return status;
        },
        tail);
    result.out = machine.StdoutBytes();
    result.console = machine.ConsoleBytes();
    return result;
}

namespace {

void PutByte(uint32_t at, uint8_t v) {
    platform::memory::MutableView()[at] = v;
}

void PutWord(uint32_t at, uint16_t v) {
    PutByte(at, static_cast<uint8_t>(v));
    PutByte(at + 1, static_cast<uint8_t>(v >> 8));
}

// Writes a DOS memory block header: type, owner, then size in paragraphs without the header
// itself. The next header must thus lie at segment + size + 1, as with 0x0253 + 0x00D0 + 1 =
// 0x0324. Changing a size or a test_memory constant alone breaks the chain.
void PutBlock(uint16_t segment, char type, uint16_t size) {
    const uint32_t at = uint32_t{segment} << 4;
    PutByte(at, static_cast<uint8_t>(type));
    PutWord(at + 1, static_cast<uint16_t>(segment + 1));
    PutWord(at + 3, size);
}

}  // namespace

void LayOutMemory(uint16_t kb, std::optional<uint32_t> signatureAt) {
    using namespace test_memory;
    const platform::FarPointer lists = platform::memory::ListOfLists();
    // DOS keeps the segment of the first memory block in the word just before the list of lists; a
    // walk of the chain starts there.
    PutWord(lists.Linear() - 2, kFirst);
    PutBlock(kFirst, 'M', 0x00D0);
    PutBlock(kProgram, 'M', 0x0800);
    PutBlock(kSmall, 'M', 0x0010);
    // Makes the last block end exactly at the top of memory: for 640 KB, 0xA000 - 0x0B36 - 1 =
    // 0x94C9 paragraphs. Below 45 KB the subtraction would go negative and wrap.
    PutBlock(kLast, 'Z', static_cast<uint16_t>(kb * 64 - kLast - 1));
    PutWord(0x413, kb);
    // Placed last so that no block header overwrites it; an address inside a header would damage
    // the chain instead.
    if (signatureAt) {
        const std::vector<uint8_t> signature = ResidentSignature();
        for (size_t i = 0; i < signature.size(); ++i)
            PutByte(*signatureAt + static_cast<uint32_t>(i), signature[i]);
    }
}

}  // namespace zrvoscan_test
