// The installation tests' machine.
#include "install_machine.h"

#include <chrono>
#include <fstream>

#include "tests/support/test_patterns.h"
#include "zrvo/install/install.h"
#include "zrvo/shell/shell.h"

namespace zrvo_install_test {

// Sets up a test machine from two temporary folders and runs the real menu program on it. The
// constructor fills the A: folder, builds a hard-disk image in the work folder and then starts the
// machine description from both, so the image must exist before the machine does. Run changes that
// image, and the reading methods then look at the image file directly from the host, using the
// partition extent kept from its creation.
const std::vector<std::pair<std::string, std::string>>& DistributionFiles() {
    // The first entry gives its length, 3 + 12 = 15 bytes, because a plain literal would end at
    // the embedded zero byte.
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"ZRVOVT.IMG", std::string("\xE9\x10\x00sensor image", 15)},
        {"ZRVO.EXE", "MZ menu program" + std::string(5000, 'm')},
        {"ZRVOSCAN.EXE", "MZ scanner"},
        {"ZRVOCFG.EXE", "MZ configuration"},
        {"ZRVOVT.CFG", std::string(274, '\x01')},
        {"CHKLIST.DOC", "check list\r\n"},
        {"VRSLIST.DOC", "virus list\r\n"},
        {"README.DOC", "read me\r\n"},
        {"ZRVOUTIL/PART.EXE", "MZ part"},
        {"ZRVOUTIL/README.DOC", "utilities\r\n"},
    };
    return files;
}

InstallMachine::InstallMachine(std::string_view keys, InstallMachineOptions options) {
    a_.Write("HVX$PTN.101", zorvo::testing::TestPatternFile());
    if (options.distribution) {
        // Dated long before the test runs, so that a copy dated "now" shows.
        using namespace std::chrono;
        const auto dated = file_clock::from_sys(sys_days{1993y / 5 / 4} + 10h + 20min + 30s);
        for (const auto& [name, bytes] : DistributionFiles()) {
            a_.Write(name, bytes);
            // Set after the write, which would otherwise stamp the file with the current time.
            std::filesystem::last_write_time(a_ / name, dated);
        }
    }
    image_ = work_ / "hd.img";
    images::HardDisk disk;
    // Two 512-byte sectors make one KB, so the defaults give 8192 + 1024 + 31 = 9247 KB; the spare
    // 1024 KB also covers the half KB lost when 63 is halved.
    disk.sizeKb = options.partitionKb + 1024 + options.firstSector / 2;
    disk.firstSector = options.firstSector;
    images::PartitionSpec partition;
    partition.active = true;
    partition.fileSystem = options.files;
    // Comes after the copy of the caller's file system, so FAT16 wins over whatever fatBits the
    // options held.
    partition.fileSystem->fatBits = 16;
    disk.partitions.push_back(partition);
    extent_ = images::MakeHardDiskImage(image_, disk).at(0);

    platform::MachineConfig config;
    config.drives[0].kind = platform::DriveConfig::Kind::Folder;
    config.drives[0].path = a_.path();
    config.drives[0].removable = true;
    config.drives[2].kind = platform::DriveConfig::Kind::Image;
    config.drives[2].path = image_;
    config.drives[2].partition = 1;
    config.cmos = options.cmos;
    config.start = "A:\\";
    config.keyScript = std::string(keys);
    machine_ = std::make_unique<zorvo::testing::TestMachine>(config);
}

int InstallMachine::Run() {
    return machine_->Run(
        [](std::string_view) { return zrvo::shell::Run(zrvo::install::ProgramScreens()); });
}

// The sector counts from the start of the disk, not of the partition. The buffer starts as zeros,
// so whatever cannot be read comes back as zeros.
std::string InstallMachine::Sector(uint32_t lba) const {
    std::ifstream in(image_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba) * 512);
    std::string bytes(512, '\0');
    in.read(bytes.data(), 512);
    return bytes;
}

// The partition is addressed by byte offset, 63 * 512 = 32256 by default. An empty file and a
// failed read both give "".
std::string InstallMachine::ReadC(const std::string& dosPath) const {
    try {
        return images::ReadFile(image_, uint64_t{extent_.firstSector} * 512, dosPath);
    } catch (const std::exception&) {
        return {};
    }
}

// Unlike ReadC, lets an exception from the listing reach the test.
std::string InstallMachine::ListC(const std::string& dosPath) const {
    return images::ListDirectory(image_, uint64_t{extent_.firstSector} * 512, dosPath);
}

std::string InstallMachine::CheckC() const {
    std::string report;
    return images::CheckFileSystem(image_, extent_, report) == 0 ? std::string() : report;
}

}  // namespace zrvo_install_test
