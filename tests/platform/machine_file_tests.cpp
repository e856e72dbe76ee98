// The machine file: every key read into the MachineConfig, every fault refused
// with one "FILE:LINE: key: fault" line.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/machine/machine_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;
using zorvo::testing::TempDir;

TEST(MachineFile, ReadsEveryKey) {
    TempDir dir;
    // The loader refuses a folder, image or dump that does not exist, so all three are made before
    // the load. Empty files are enough for the image and the dump: loading the machine file does
    // not need their contents.
    dir.Write("soft/X.COM", "x");
    dir.Write("hd.img", "");
    dir.Write("mem.bin", "");
    // The text covers several spellings on purpose: single-quoted TOML strings keep their
    // backslashes, the drive letter n is lower case, and the CMOS addresses are given once in
    // hexadecimal and once in decimal. lastdrive may be N because no drive lies above N.
    dir.Write("machine.toml", R"(start = 'D:\'
program_dir = 'C:\ZRVO'
video = "mono"
dos = "5.0"
lastdrive = "N"
clock = 1992-03-07T09:05:03
wait = false

[drives]
B = { removable = true }
C = { image = "hd.img", partition = 1, readonly = true }
D = { folder = "soft", label = "software", serial = "1A2B-3C4D" }
n = { folder = ".", remote = true, readonly = true }

[memory]
dump = "mem.bin"
first_mcb = 0x0253
size = 512

[cmos]
0x19 = 0x2F
26 = 0

[sensor]
loaded = true
word = 0xFBFF

[keyboard]
script = "DOWN DOWN ENTER"

[geometry]
0x80 = { cylinders = 615, heads = 4, sectors = 17 }
)");
    // Relative paths are taken from the folder of the machine file, not from the current folder of
    // the process, so "hd.img" must come back as a path inside dir.
    MachineConfig config = LoadMachineFile(dir / "machine.toml");
    EXPECT_EQ(config.start, "D:\\");
    EXPECT_EQ(config.programDir, "C:\\ZRVO");
    EXPECT_TRUE(config.monochrome);
    // The version is a string in the file and is split at the point: "5.0" gives major 5 and minor
    // 0.
    EXPECT_EQ(config.dosMajor, 5);
    EXPECT_EQ(config.dosMinor, 0);
    EXPECT_EQ(config.lastDrive, 'N');
    // The date and the time are held separately and may each be absent, so the test stops here
    // rather than dereference an empty one.
    ASSERT_TRUE(config.clockDate && config.clockTime);
    EXPECT_EQ(config.clockDate->year, 1992);
    EXPECT_EQ(config.clockDate->month, 3);
    EXPECT_EQ(config.clockTime->minute, 5);
    EXPECT_EQ(config.clockTime->second, 3);
    EXPECT_FALSE(config.waiting);
    // Drives are indexed by letter with A as 0, so 1 is B, 2 is C, 3 is D and 13 is N.
    EXPECT_EQ(config.drives[1].kind, DriveConfig::Kind::EmptyRemovable);
    EXPECT_EQ(config.drives[2].kind, DriveConfig::Kind::Image);
    EXPECT_EQ(config.drives[2].path, dir / "hd.img");
    EXPECT_EQ(config.drives[2].partition, 1);
    EXPECT_TRUE(config.drives[2].readOnly);
    EXPECT_EQ(config.drives[3].kind, DriveConfig::Kind::Folder);
    EXPECT_EQ(config.drives[3].path, dir / "soft");
    // Labels are put into upper case: the file says "software".
    EXPECT_EQ(config.drives[3].label, "SOFTWARE");
    // The two halves of the serial join into one 32-bit number, the first half on top: 1A2B-3C4D
    // becomes 0x1A2B3C4D.
    EXPECT_EQ(config.drives[3].serial, 0x1A2B3C4Du);
    EXPECT_TRUE(config.drives[13].remote);
    EXPECT_EQ(config.memoryDump, dir / "mem.bin");
    EXPECT_EQ(config.firstMcb, 0x0253);
    EXPECT_EQ(config.memoryKb, 512);
    EXPECT_EQ(config.cmos.at(0x19), 0x2F);
    // The key 26 in the file is decimal, which is address 0x1A. The value 0 is stored as an entry
    // of its own; at() would throw if it had been dropped.
    EXPECT_EQ(config.cmos.at(0x1A), 0);
    EXPECT_TRUE(config.sensorLoaded);
    EXPECT_EQ(config.sensorWord, 0xFBFF);
    EXPECT_EQ(config.keyScript, "DOWN DOWN ENTER");
    EXPECT_EQ(config.geometry.at(0x80).cylinders, 615);
    EXPECT_EQ(config.geometry.at(0x80).sectors, 17);
    // No key sets this one. It is derived from the machine file's own name, with .toml replaced by
    // .state in the same folder.
    EXPECT_EQ(config.stateFile, dir / "machine.state");
}

TEST(MachineFile, FaultsNameFileLineKeyAndFault) {
    struct Case {
        const char* text;
        std::string message;  // after "FILE:"
    } cases[] = {
        {"colour = 1\n", "1: colour: unknown key"},
        {"\nstart = 5\n", "2: start: expected a string"},
        {"[drives]\nD = { folder = \"nope\" }\n", "2: drives.D.folder: no such folder: DIR/nope"},
        {"[drives]\nAB = { folder = \".\" }\n", "2: drives.AB: bad drive letter"},
        {"[drives]\n1 = { folder = \".\" }\n", "2: drives.1: bad drive letter"},
        {"[drives]\nC = { folder = \".\", colour = 1 }\n", "2: drives.C.colour: unknown key"},
        {"[drives]\nC = { folder = \".\", remote = \"yes\" }\n",
         "2: drives.C.remote: expected true or false"},
        {"[drives]\nC = { image = \"none.img\" }\n",
         "2: drives.C.image: no such image: DIR/none.img"},
        {"[drives]\nC = { label = \"X\" }\n",
         "2: drives.C: needs a folder, an image or removable = true"},
        {"[drives]\nC = { folder = \".\", partition = 1 }\n",
         "2: drives.C.partition: only an image drive has partitions"},
        {"[drives]\nC = { folder = \".\", label = \"TOO LONG LABEL\" }\n",
         "2: drives.C.label: a label has 1 to 11 characters"},
        {"[drives]\nC = \"here\"\n", "2: drives.C: expected a table"},
        {"start = 'D:\\'\n[drives]\nC = { folder = \".\" }\n", "1: start: no drive D: in [drives]"},
        {"lastdrive = \"AB\"\n", "1: lastdrive: expected a drive letter"},
        {"lastdrive = \"B\"\n[drives]\nC = { folder = \".\" }\n",
         "1: lastdrive: below the highest drive, C:"},
        {"[drives]\nC = { folder = \".\" }\n",
         "1: start: no drive A: in [drives] (a machine starts in A:\\ unless start says "
         "otherwise)"},
        {"clock = \"today\"\n", "1: clock: expected a date and time like 1992-03-07T09:05:03"},
        {"video = \"green\"\n", "1: video: expected \"colour\" or \"mono\""},
        {"dos = 6.22\n", "1: dos: expected a string"},
        {"wait = 0\n", "1: wait: expected true or false"},
        {"[keyboard]\nscript = \"DOWN DOWNN\"\n", "2: keyboard.script: unknown key 'DOWNN'"},
        {"[keyboard]\nkeys = \"y\"\n", "2: keyboard.keys: unknown key"},
        {"[cmos]\nx19 = 1\n", "2: cmos.x19: not a number from 0 to 127"},
        {"[cmos]\n0x19 = 256\n", "2: cmos.0x19: out of range (0 to 255)"},
        {"[memory]\nsize = 2000\n", "2: memory.size: out of range (64 to 640)"},
        {"[sensor]\nword = -1\n", "2: sensor.word: out of range (0 to 65535)"},
        {"[geometry]\n0x80 = { heads = 4 }\n",
         "2: geometry.0x80: needs cylinders, heads and sectors"},
        {"[drives]\nC = { folder = \".\" }\nc = { folder = \".\" }\n",
         "3: drives.c: drive C: is named twice (also as 'C' on line 2)"},
        {"[drives]\nC = { image = \"/dev/zero\" }\n",
         "2: drives.C.image: a device or special file, not a plain file: /dev/zero"},
        {"[drives]\nC = { image = \".\" }\n", "2: drives.C.image: a folder, not a file: DIR/"},
        {"[drives]\nC = { folder = \"m.toml\" }\n", "2: drives.C.folder: not a folder: DIR/m.toml"},
        {"[memory]\ndump = \"/dev/zero\"\n",
         "2: memory.dump: a device or special file, not a plain file: /dev/zero"},
        // Control characters from the file are shown escaped, never sent raw.
        {"[drives]\nC = { folder = \".\", label = \"A\\u0007B\" }\n",
         "2: drives.C.label: character not allowed in a label: '\\u0007'"},
        {"\"k\\u001b[31m\" = 1\n", "1: k\\u001B[31m: unknown key"},
        {"[drives]\nC = { folder = \"x\\u001bz\" }\n",
         "2: drives.C.folder: no such folder: DIR/x\\u001Bz"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The name matters: one case gives "m.toml" as a drive folder and so uses this very file
        // as the path that is not a folder.
        dir.Write("m.toml", c.text);
        std::string file = (dir / "m.toml").string();
        std::string expected = file + ":" + c.message;
        // DIR/ in a message stands for the temporary folder, whose name is known only now. The
        // search begins at the front again after each replacement, so it relies on the folder's
        // path not containing "DIR/" itself.
        for (size_t at; (at = expected.find("DIR/")) != std::string::npos;)
            expected.replace(at, 4, dir.path().string() + "/");
        try {
            LoadMachineFile(file);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const MachineError& error) {
            EXPECT_EQ(error.what(), expected) << c.text;
        }
    }
}

TEST(MachineFile, SyntaxErrorsAndMissingFilesAreOneLine) {
    TempDir dir;
    dir.Write("bad.toml", "start = 'A:\\'\n[drives\n");
    try {
        LoadMachineFile(dir / "bad.toml");
        ADD_FAILURE();
    } catch (const MachineError& error) {
        std::string message = error.what();
        // rfind with position 0 can match only at the start, so this checks the prefix. The rest
        // of the text is left open, apart from the rule that it holds no line break.
        EXPECT_EQ(message.rfind((dir / "bad.toml").string() + ":2: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // The two bytes after C are one accented letter in UTF-8, used in a bare key. The same letter
    // inside a string or a comment would be accepted.
    dir.Write("accent.toml", "[drives]\nC\xC3\xA9 = { folder = \".\" }\n");
    try {
        LoadMachineFile(dir / "accent.toml");
        ADD_FAILURE();
    } catch (const MachineError& error) {
        EXPECT_EQ(error.what(), (dir / "accent.toml").string() +
                                    ":2: a character outside ASCII is allowed only in strings "
                                    "and comments");
    }
    try {
        // This file was never written. With no text there is no line to name, so the message has
        // only the path.
        LoadMachineFile(dir / "none.toml");
        ADD_FAILURE();
    } catch (const MachineError& error) {
        EXPECT_EQ(error.what(), (dir / "none.toml").string() + ": no such machine file");
    }
}

// Some editors start UTF-8 text with a byte-order mark.
TEST(MachineFile, AByteOrderMarkIsAccepted) {
    TempDir dir;
    // The hex escape ends at the s of start because s is not a hex digit; a key beginning with a
    // to f would be swallowed by it. The mark sits directly before the key, so it has to be
    // dropped before the rule against characters outside ASCII applies.
    dir.Write("m.toml", "\xEF\xBB\xBFstart = 'C:\\'\n[drives]\nC = { folder = \".\" }\n");
    MachineConfig config = LoadMachineFile(dir / "m.toml");
    EXPECT_EQ(config.start, "C:\\");
    EXPECT_EQ(config.drives[2].kind, DriveConfig::Kind::Folder);
}

TEST(MachineFile, DefaultMachineIsTheDiskettePlusTheCurrentFolder) {
    TempDir dist;
    MachineConfig config = DefaultMachine(dist.path());
    EXPECT_EQ(config.start, "A:\\");
    EXPECT_EQ(config.drives[0].kind, DriveConfig::Kind::Folder);
    EXPECT_EQ(config.drives[0].path, dist.path());
    EXPECT_EQ(config.drives[2].kind, DriveConfig::Kind::Folder);
    // Compared with the process's current folder as it is now, so nothing may change that folder
    // between the two calls.
    EXPECT_EQ(config.drives[2].path, std::filesystem::current_path());
    EXPECT_EQ(config.drives[1].kind, DriveConfig::Kind::None);
}

}  // namespace
