// A machine for the installation tests: A: a removable folder holding the
// distribution files and the pattern file (the start drive), C: the FAT16
// partition of a hard-disk image (BIOS unit 0x80), checked with fsck.fat.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"

namespace zrvo_install_test {

struct InstallMachineOptions {
    uint32_t partitionKb = 8 * 1024;
    images::FileSystem files;   // what C: holds from the start (its sizeKb is ignored)
    bool distribution = true;   // the distribution files on A:
    uint32_t firstSector = 63;  // where the partition starts on the disk
    std::map<uint8_t, uint8_t> cmos;
};

class InstallMachine {
  public:
    explicit InstallMachine(std::string_view keys, InstallMachineOptions options = {});
    zorvo::testing::TestMachine& operator*() { return *machine_; }
    zorvo::testing::TestMachine* operator->() { return machine_.get(); }
    const zorvo::testing::TempDir& a() const { return a_; }
    const std::filesystem::path& image() const { return image_; }
    uint32_t partitionStart() const { return extent_.firstSector; }
    // 512 bytes of the disk image at a linear sector, as the host file holds them.
    std::string Sector(uint32_t lba) const;

    // The whole menu program, with the install menu and the rescue restore behind its items.
    int Run();
    // A file of C: as mtools reads it back ("" when absent).
    std::string ReadC(const std::string& dosPath) const;
    std::string ListC(const std::string& dosPath) const;
    // fsck.fat -n on C:; its report when it found faults, else "".
    std::string CheckC() const;

  private:
    zorvo::testing::TempDir a_;
    zorvo::testing::TempDir work_;
    std::filesystem::path image_;
    images::Extent extent_;
    std::unique_ptr<zorvo::testing::TestMachine> machine_;
};

// The distribution files, name -> bytes, as A: holds them.
const std::vector<std::pair<std::string, std::string>>& DistributionFiles();

}  // namespace zrvo_install_test
