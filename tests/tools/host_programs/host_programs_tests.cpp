// Every host program answers --help and --version without starting a machine (so
// even a broken ZORVO_MACHINE does not stand in the way), the host tools share one
// usage status, and zrvoimg leaves no half-made image behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kPrograms = {HOST_PROGRAMS};

struct Result {
    int status = -1;
    std::string out;
};

Result RunCommand(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    Result result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    result.status = WEXITSTATUS(pclose(pipe));
    return result;
}

TEST(HostPrograms, HelpAndVersionBeforeTheMachine) {
    ASSERT_GE(kPrograms.size(), 5u);
    for (const auto& [name, path] : kPrograms) {
        const std::string env = "ZORVO_MACHINE=/nonexistent/machine.toml ";
        const Result version = RunCommand(env + path + " --version");
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out, name + " (Zorvo 2.5), pattern set 101\n");
        const Result help = RunCommand(env + path + " --help");
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_NE(help.out.find(name), std::string::npos) << name << ": " << help.out;
        EXPECT_EQ(help.out.back(), '\n') << name;
    }
}

TEST(HostPrograms, HostToolsShareTheUsageStatus) {
    for (const auto& [name, path] : kPrograms) {
        if (name == "zrvoscan" || name == "zrvo" || name == "zrvocfg" || name == "zrvopart")
            continue;  // DOS programs (zrvopart is PART.EXE): their usage statuses are the DOS ones
        EXPECT_EQ(RunCommand(path + " --no-such-option").status, 64) << name;
    }
}

TEST(HostPrograms, ZrvoimgRemovesAnImageItCouldNotFinish) {
    std::string zrvoimg;
    for (const auto& [name, path] : kPrograms)
        if (name == "zrvoimg")
            zrvoimg = path;
    ASSERT_FALSE(zrvoimg.empty());
    zorvo::testing::TempDir dir;
    dir.Write("x.com", "bytes");
    dir.Write("big.dat", std::string(400 * 1024, 'x'));
    const std::string image = (dir / "half.img").string();
    // The file does not fit on a 160 KB diskette: the copy fails after formatting.
    const Result result = RunCommand(zrvoimg + " floppy " + image + " --size 160 --file 'BIG.DAT=" +
                                     (dir / "big.dat").string() + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(RunCommand(zrvoimg + " floppy " + image +
                         " --file 'X.COM=" + (dir / "x.com").string() + "'")
                  .status,
              0);
    EXPECT_TRUE(std::filesystem::exists(image));
}

}  // namespace
