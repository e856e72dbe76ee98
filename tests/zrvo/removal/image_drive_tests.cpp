// The cleaner on a FAT diskette image: the working copy of A:\DIR.X\PROG.COM
// is A:\DIR.@, in another directory, and is moved back by the rename. Under
// write and allocation faults the program stays infected or cleaned, the
// working copy never stays, and the volume passes the file system check after
// every run.
#include <gtest/gtest.h>

#include <filesystem>

#include "cleaner_machine.h"
#include "engine/pattern_file.h"
#include "engine/pattern_tables.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/write_faults.h"
#include "tests/support/temp_dir.h"
#include "tools/images/make_image.h"
#include "tools/zrvoptn/pattern_source.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/removal/clean_infected_file.h"

namespace cleaner_test {
namespace {

namespace sp = tools::specimens;
using namespace platform;

// Drive A: is an image with no host folder behind it, so the file is read through DOS until a read
// returns 0 bytes. A failed open gives an empty result and a failed read gives the part read so
// far, which the comparison with the whole program then shows.
Bytes ReadDos(std::string_view path) {
    Bytes bytes;
    dos::Handle h = 0;
    if (Failed(dos::Open(path, dos::kOpenRead, h)))
        return bytes;
    uint8_t block[4096];
    uint16_t got = 0;
    while (!Failed(dos::Read(h, block, got)) && got > 0)
        bytes.insert(bytes.end(), block, block + got);
    static_cast<void>(dos::Close(h));
    return bytes;
}

bool WriteDos(std::string_view path, const Bytes& bytes) {
    dos::Handle h = 0;
    uint16_t put = 0;
    if (Failed(dos::Create(path, 0, h)))
        return false;
    // DOS reports a full disk as a short count rather than an error, so the count is compared too.
    // The count has 16 bits, so one call serves only files below 64 KB.
    const bool ok = !Failed(dos::Write(h, bytes, put)) && put == bytes.size();
    // The close stands first in the condition, so the handle is closed even when the write failed.
    return !Failed(dos::Close(h)) && ok;
}

bool ExistsDos(std::string_view path) {
    uint8_t attributes = 0;
    return !Failed(dos::GetAttributes(path, attributes));
}

TEST(ImageDrive, FaultLoopsKeepTheProgramAndTheVolumeWhole) {
    zorvo::testing::TempDir dir;
    const std::filesystem::path image = dir / "A.IMG";
    const std::vector<uint8_t> patterns =
        zrvoptn::CompilePatternSource(ShippedPatterns(), "zorvo.toml");
    images::FileSystem fs;
    fs.directories = {"DIR.X"};
    fs.files = {{"HVX$PTN.101", std::string(patterns.begin(), patterns.end())}};
    // The image is made once and carries over from round to round, so each round works on the
    // volume the earlier faults left behind.
    images::MakeFloppyImage(image, fs);
    platform::MachineConfig config;
    config.start = "A:\\";
    config.drives[0].kind = platform::DriveConfig::Kind::Image;
    config.drives[0].path = image;
    config.drives[0].removable = true;

    for (const char* name : {"Spec.ComJump", "Spec.Loc13"}) {
        const Bytes host = ComHost(3000, 21);
        const Bytes infected = sp::MakeSpecimen(name, std::span<const uint8_t>(host));
        const sp::SpecimenInfo* info = sp::FindSpecimen(name);
        for (bool writes : {true, false}) {
            long n = 1;
            for (;; ++n) {
                SCOPED_TRACE(std::string(name) + (writes ? " write " : " block ") +
                             std::to_string(n));
                bool cleaned = false, faulted = false;
                {
                    // The machine lives only in this inner block, so it is gone before the image
                    // is checked from the host side.
                    zorvo::testing::TestMachine m(config);
                    engine::MutableTables() = {};
                    std::string pattern = "A:\\HVX$PTN.*";
                    ASSERT_EQ(engine::ReadPatternFile(engine::kLoadPatterns, pattern,
                                                      engine::kMenuProgramSections),
                              0);
                    // The infected program is written again each round, and before the fault is
                    // set, so that only the cleaner's own writes and allocations are counted.
                    ASSERT_TRUE(WriteDos("A:\\DIR.X\\PROG.COM", infected));
                    if (writes)
                        write_faults::FailWrite(n);
                    else
                        heap::FailAfter(n - 1);
                    cleaned = zrvo::removal::CleanInfectedFile(
                                  "A:\\DIR.X\\PROG.COM", info->reported, info->number, {}) == 0;
                    // A write fault counts as met once write n was reached, even if the clean
                    // succeeded. Allocations have no such count here, so a failed clean stands for
                    // the fault. WritesSeen is read before the faults are switched off.
                    faulted = writes ? write_faults::WritesSeen() >= n : !cleaned;
                    write_faults::FailWrite(0);
                    heap::FailAfter(-1);
                    // The return value must agree with the disk: the host after a success, the
                    // infected bytes after a failure.
                    EXPECT_EQ(ReadDos("A:\\DIR.X\\PROG.COM"), cleaned ? host : infected);
                    EXPECT_FALSE(ExistsDos("A:\\DIR.@"));
                    engine::FreePatternTables();
                    engine::MutableTables() = {};
                }
                std::string report;
                EXPECT_EQ(images::CheckFileSystem(image, {0, 2880}, report), 0) << report;
                // Stops at the first failure, since later rounds would start from the same,
                // perhaps damaged, image.
                if (::testing::Test::HasFailure())
                    return;
                // The first round that meets no fault has run past the cleaner's last write or
                // block, so it must have cleaned the file and it ends the loop.
                if (!faulted) {
                    EXPECT_TRUE(cleaned);
                    break;
                }
                ASSERT_LT(n, 200);
            }
            // The loop ends on the round without a fault, so n above 2 means that at least rounds
            // 1 and 2 met one.
            EXPECT_GT(n, 2);
        }
    }
}

}  // namespace
}  // namespace cleaner_test
