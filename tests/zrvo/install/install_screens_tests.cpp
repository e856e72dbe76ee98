// The install/uninstall menu, the two drive prompts, the progress of an
// installation and the rescue dialogue as whole screens, against golden files.
#include <gtest/gtest.h>

#include "install_machine.h"
#include "tests/support/golden_file.h"

namespace zrvo_install_test {
namespace {

void ExpectScreens(InstallMachine& m, std::initializer_list<const char*> names) {
    ASSERT_EQ(m->Snapshots().size(), names.size());
    size_t i = 0;
    for (const char* name : names) {
        zorvo::testing::ExpectGoldenFile(std::string(ZRVO_INSTALL_GOLDEN_DIR) + "/" + name + ".txt",
                                         m->Snapshots()[i++]);
    }
}

TEST(InstallScreensTest, MenuPromptProgressAndRestart) {
    InstallMachineOptions options;
    options.files.files.push_back({"GAME.COM", "\x90\xC3"});
    InstallMachine m("ENTER SNAP DOWN SNAP UP ENTER SNAP ENTER SNAP ENTER SNAP SPACE", options);
    m.Run();
    ExpectScreens(m, {"menu_install", "menu_uninstall", "install_prompt", "install_scanning",
                      "install_restart"});
}

TEST(InstallScreensTest, UninstallPrompt) {
    InstallMachine m("ENTER DOWN ENTER SNAP ESC ESC ESC");
    m.Run();
    ExpectScreens(m, {"uninstall_prompt"});
}

TEST(InstallScreensTest, RescueDialogue) {
    InstallMachineOptions options;
    options.cmos = {{0x19, 0x2F}};
    InstallMachine m("3 ENTER SNAP ESC SNAP ENTER SNAP y SNAP ENTER ESC", options);
    std::string rescue(1026, '\0');
    rescue[510] = 0x55;
    rescue[511] = static_cast<char>(0xAA);
    rescue[0x1BF] = 1;  // the first partition on head 1, sector 1
    rescue[0x1C0] = 1;
    rescue[0x1C2] = 0x06;  // a FAT16 partition
    rescue[1024] = 0x2F;
    m.a().Write("ZRVO.RES", rescue);
    m.Run();
    // ESC at the insert prompt only beeps.
    EXPECT_EQ(m->Stdout(), "\a");
    ExpectScreens(m, {"rescue_insert", "rescue_insert", "rescue_question", "rescue_completed"});
}

}  // namespace
}  // namespace zrvo_install_test
