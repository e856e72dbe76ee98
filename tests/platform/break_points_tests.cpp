// A break or a termination is taken only between two DOS calls: one that shows
// up while a drive is in the middle of a change (here, while a FAT image's write
// stamps the file) waits for the next call, so the image is never left with a
// FAT chain that no directory entry owns.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"

namespace platform {
namespace {

using zorvo::testing::TempDir;
using zorvo::testing::TestMachine;

TEST(BreakPoints, ABreakSeenDuringAWriteWaitsForTheNextCall) {
    TempDir work;
    const auto image = work / "fd.img";
    images::MakeFloppyImage(image, images::FileSystem{});
    MachineConfig config;
    config.drives[0].kind = DriveConfig::Kind::Image;
    config.drives[0].path = image;
    config.start = "A:\\";
    TestMachine m(config);
    bool broken = false;
    uint16_t written = 0;
    m.Run([&](std::string_view) {
        SetBreakHandler(true);
        dos::SetBreakChecking(true);
        dos::Handle handle = 0;
        if (Failed(dos::Create("A:\\NEW.TXT", 0, handle)))
            return 1;
        const std::vector<uint8_t> data(3000, 'x');
        // The write's own break check finds no key; the next look sees Ctrl-C.
        m.machine().TypeKeys("IDLE @CTRL-C");
        try {
            static_cast<void>(dos::Write(handle, data, written));
            static_cast<void>(dos::Close(handle));
        } catch (const BreakInterrupt&) {
            broken = true;
        }
        return 0;
    });
    EXPECT_TRUE(broken);
    EXPECT_EQ(written, 3000);
    std::string report;
    EXPECT_EQ(images::CheckFileSystem(image, {0, 2880}, report), 0) << report;
    EXPECT_EQ(images::ReadFile(image, 0, "NEW.TXT"), std::string(3000, 'x'));
}

}  // namespace
}  // namespace platform
