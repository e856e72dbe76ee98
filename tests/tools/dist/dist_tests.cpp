// The distribution as the build leaves it: every file the installer copies, under
// its DOS name, on the diskette image too; DOS programs that are valid EXE and COM
// files; DOS text files; the default settings record; A: of the default machine
// a removable drive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/dos.h"
#include "platform/little_endian.h"
#include "tests/support/test_machine.h"
#include "tools/images/make_image.h"
#include "tools/packers/exe_program.h"

namespace {

// Checks the finished distribution at two paths fixed when the tests are compiled, the folder and
// the diskette image, so both must be built before the tests run. The folder's files are read as
// raw bytes and compared with the image, with the rules for DOS texts and program headers, and
// with a settings record put together here. The last test starts a machine on the folder and asks
// DOS about its drives.
const std::filesystem::path kDist = ZORVO_DIST_DIR;
const std::filesystem::path kDiskette = ZORVO_DISKETTE;

// Names use the host's slash; DosPath turns it round for lookups in the image. A file added to the
// distribution is compared with the diskette only once it is listed here.
const char* const kFiles[] = {
    "ZRVO.EXE",   "ZRVOSCAN.EXE",      "ZRVOCFG.EXE",         "ZRVOVT.IMG",
    "ZRVOVT.CFG", "HVX$PTN.101",       "VRSLIST.DOC",         "CHKLIST.DOC",
    "README.DOC", "ZRVOUTIL/PART.EXE", "ZRVOUTIL/README.DOC",
};

std::string Read(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty string and no error, so callers have to notice
    // that themselves.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string DosPath(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

TEST(Distribution, DisketteHoldsEveryFileOfTheFolder) {
    EXPECT_EQ(std::filesystem::file_size(kDiskette), 160u * 1024);  // the smallest standard size
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string bytes = Read(kDist / name);
        // Stops here on a missing file, so that an empty result from the folder is never compared
        // with the image.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(images::ReadFile(kDiskette, 0, DosPath(name)), bytes);
    }
    std::string report;
    // 320 sectors of 512 bytes are the 160 KB checked above.
    EXPECT_EQ(images::CheckFileSystem(kDiskette, {0, 320}, report), 0) << report;
}

TEST(Distribution, TextsAreDosTextFiles) {
    for (const char* name : {"README.DOC", "CHKLIST.DOC", "VRSLIST.DOC", "ZRVOUTIL/README.DOC"}) {
        SCOPED_TRACE(name);
        const std::string text = Read(kDist / name);
        for (size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and pass the comparison
            // without the cast.
            ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80u) << "at " << i;
            if (text[i] == '\n') {
                // The test for i > 0 comes first, so a line feed at the very start fails here
                // instead of reading before the text.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
            }
        }
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
}

// The message a program shows: DOS function 09h's text at DX, up to '$'.
std::string Shown(const std::string& image, size_t codeAt, size_t base) {
    const auto* code = reinterpret_cast<const uint8_t*>(image.data()) + codeAt;
    EXPECT_EQ(code[0], 0xBA);  // MOV DX, message
    const size_t message = static_cast<size_t>(code[1] | code[2] << 8) - base + codeAt;
    const std::string tail = image.substr(codeAt + 3, 9);
    // The length is given because the bytes contain a zero, at which a string made from the bare
    // literal would end.
    EXPECT_EQ(tail, std::string("\xB4\x09\xCD\x21\xB8\x00\x4C\xCD\x21", 9));  // show, exit 0
    const size_t end = image.find('$', message);
    // The first $ must be the last byte of the image: one inside the message would cut the display
    // short, and nothing may follow the text.
    EXPECT_EQ(end, image.size() - 1);
    return image.substr(message, end - message);
}

TEST(Distribution, ProgramFilesAreHonestDosPrograms) {
    struct Program {
        const char* name;
        const char* command;
    };
    for (const Program& p :
         {Program{"ZRVO.EXE", "zrvo"}, Program{"ZRVOSCAN.EXE", "zrvoscan C: /S"},
          Program{"ZRVOCFG.EXE", "zrvocfg"}, Program{"ZRVOUTIL/PART.EXE", "zrvopart"}}) {
        SCOPED_TRACE(p.name);
        const std::string file = Read(kDist / p.name);
        tools::packers::ExeProgram exe;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                             file.size());
        ASSERT_TRUE(tools::packers::ParseExe(bytes, exe));
        // The header's word at 4 counts 512-byte pages, the last one included, and the word at 2
        // gives the bytes used in that last page. A file of 700 bytes has 2 and 188: 188 + 1 * 512
        // = 700.
        EXPECT_EQ(platform::le::Get16(bytes, 2) + (platform::le::Get16(bytes, 4) - 1) * 512u,
                  file.size());
        EXPECT_EQ(exe.cs, 0);
        EXPECT_EQ(exe.ip, 0);
        EXPECT_GE(exe.ss * 16u, exe.loadModule.size());  // the stack lies past the code
        const std::string module(exe.loadModule.begin(), exe.loadModule.end());
        // The two bytes are PUSH CS and POP DS. DOS starts an EXE with DS at the program's prefix
        // segment, while function 09h reads its text from DS:DX, so DS must be set first.
        EXPECT_EQ(module.substr(0, 2), "\x0E\x1F");  // DS = CS
        const std::string shown = Shown(module, 2, 0);
        EXPECT_NE(shown.find("runs on the Zorvo machine"), std::string::npos) << shown;
        EXPECT_NE(shown.find(std::string("command:  ") + p.command + "\r\n"), std::string::npos)
            << shown;
    }
    const std::string sensor = Read(kDist / "ZRVOVT.IMG");
    // DOS takes a file that begins with MZ for an EXE; the sensor must be a plain COM image.
    EXPECT_NE(sensor.substr(0, 2), "MZ");
    // A COM program is loaded at offset 0x100, so 0x10C in DX means byte 12 of the file, the first
    // one after the twelve bytes of code.
    EXPECT_NE(Shown(sensor, 0, 0x100).find("resident sensor"), std::string::npos);
}

TEST(Distribution, SettingsAreTheDefaultRecord) {
    std::string record(274, '\0');
    record[0] = '\xFF';
    record[1] = '\xFB';
    // The text is exactly 37 characters long and replaces 37 zeros, so the record stays at 274
    // bytes: two leading bytes, the text at 2 to 38, and zeros from 39 on.
    record.replace(2, 37, "Contact a Software Engineer for Help.");
    EXPECT_EQ(Read(kDist / "ZRVOVT.CFG"), record);
}

TEST(Distribution, DefaultMachinesDriveAIsRemovableAndCIsFixed) {
    zorvo::testing::TestMachine m(platform::DefaultMachine(kDist));
    m.Run([](std::string_view) {
        bool removable = false;
        // DOS numbers drives from 1 here, so 1 is A: and 3 is C:. The flag starts false and is
        // true before the second call, so each answer has to change it.
        EXPECT_EQ(platform::dos::IsRemovable(1, removable), platform::DosError::None);
        EXPECT_TRUE(removable);
        EXPECT_EQ(platform::dos::IsRemovable(3, removable), platform::DosError::None);
        EXPECT_FALSE(removable);
        return 0;
    });
}

}  // namespace
