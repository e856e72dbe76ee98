// The infection dialogue on the shipped pattern set: each action's screen text,
// report lines, counters and files; the backup names; every way a Clean can
// fail; and fault loops in which the infected bytes must always survive, at
// the file's name or at its backup name, with no working copy left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "disk_images.h"
#include "engine/engine.h"
#include "engine/pattern_tables.h"
#include "menu_scan_machine.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/write_faults.h"
#include "tools/packers/encoders.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/scan/backup_copy.h"
#include "zrvo/scan/infection_dialogue.h"

namespace zrvo_scan_test {
namespace {

namespace sp = tools::specimens;
using Bytes = std::vector<uint8_t>;
using namespace platform;

// DOS packs the date as years since 1980 from bit 9, the month from bit 5 and the day below. The
// time has hours from bit 11, minutes from bit 5 and seconds halved, so 21 stands for 42 seconds.
// A file written during the test would carry another stamp.
constexpr DosStamp kOld{static_cast<uint16_t>((11 << 9) | (5 << 5) | 17),
                        static_cast<uint16_t>((13 << 11) | (24 << 5) | 21)};
// The question stops right behind its "?"; the tests append the word shown for the action taken,
// such as "Clean\n\r".
const std::string kQuestion = "\n\r       C)lean , D)elete , R)ename , N)o change ?";

// A pattern file that cannot be opened gives an empty string and no error at this point.
std::string ShippedPatterns() {
    std::ifstream in(ZORVO_SHIPPED_PATTERNS);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes its length from the iterators, so zero bytes inside a program survive, and the result
// compares directly with what ReadFile returns.
std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Makes DOS calls, so it is used inside a machine's Run. A failed open is not reported: the caller
// gets the stamp as it was constructed.
DosStamp StampOf(std::string_view path) {
    DosStamp stamp;
    dos::Handle h = 0;
    if (!Failed(dos::Open(path, dos::kOpenRead, h))) {
        static_cast<void>(dos::GetFileStamp(h, stamp));
        static_cast<void>(dos::Close(h));
    }
    return stamp;
}

// Opening for reading is enough to set a stamp and lets the read-only specimen be dated too. The
// result of SetFileStamp is dropped, so a drive that refuses the change does not fail the test
// here. The ASSERT leaves only this function; the caller goes on.
void Date(std::string_view path) {
    dos::Handle h = 0;
    ASSERT_EQ(dos::Open(path, dos::kOpenRead, h), DosError::None) << path;
    static_cast<void>(dos::SetFileStamp(h, kOld));
    static_cast<void>(dos::Close(h));
}

// With the defaults the dialogue cleans without asking. It asks when prompt is set, and also when
// the preset is not one of the four action letters.
struct Settings {
    bool prompt = false;
    char preset = 'C';
    bool report = true;
};

// The action starts at 0, which is no action letter, so a run that broke off before the dialogue
// cannot pass for one that returned a choice.
struct Outcome {
    char action = 0;
    zrvo::RunCounters counters;
    MenuRun run;
    std::string report;  // as written, CR LF
};

// The pattern tables are shared by the whole test process, so they are emptied before the shipped
// set is written and again after each test. Otherwise tests with other pattern sets would depend
// on the order they run in.
class InfectionDialogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::MutableTables() = {};  // the shipped set after the smaller test sets
        m.WritePatterns(ShippedPatterns());
    }
    void TearDown() override { engine::MutableTables() = {}; }

    // Dates the file, scans it as the walk does and runs the dialogue on the find.
    Outcome Dialogue(const std::string& path, Settings settings = {}, std::string_view keys = "",
                     std::optional<uint16_t> number = std::nullopt) {
        Outcome o;
        o.run = m.Run(
            [&] {
                // The stamp is set before the scan and the dialogue so that a test can tell a kept
                // date from the time of the repair.
                Date(path);
                zrvo::ScanState state;
                state.promptWhenFound = settings.prompt;
                state.presetAction = settings.preset;
                if (settings.report)
                    state.report = TextStream::Open("C:\\ZRVO.RPT", "w");
                // The scan fills in the virus name and the packer kind that the dialogue is then
                // given, so both must use the same state.
                const uint16_t found = engine::ScanFile(path, state.virusName, state.packerKind);
                // The ASSERT returns from the lambda only. Dialogue still hands back its Outcome,
                // with action 0 and the counters untouched.
                ASSERT_NE(found, 0) << path;
                // A given number replaces the scan's while the name stays the one found. That is
                // how a known virus is presented with a number that has no repair record.
                o.action = zrvo::InfectionDialogue(state, state.virusName.data(), path,
                                                   state.packerKind, number.value_or(found));
                // Copied here because the state ends with the lambda.
                o.counters = state.counters;
                if (state.report)
                    state.report->Close();
            },
            keys);
        // Read after the run, when the stream has been closed and the report is complete.
        if (settings.report)
            o.report = m.ReadFile('C', "ZRVO.RPT");
        return o;
    }

    MenuScanMachine m;
};

TEST_F(InfectionDialogueTest, CleanKeepsTheInfectedFileAsVR0ThenVR1) {
    const Bytes host = sp::BuiltinComHost();
    const Bytes infected = sp::MakeSpecimen("Spec.ComJump");
    // The second round puts the infected file back under its name but leaves X.VR0 from the first,
    // so the backup has to move on to X.VR1.
    for (char digit : {'0', '1'}) {
        SCOPED_TRACE(digit);
        m.WriteFile('C', "DOS\\X.COM", infected);
        const Outcome o = Dialogue("C:\\DOS\\X.COM");
        const std::string backup = std::string("C:\\DOS\\X.VR") + digit;
        EXPECT_EQ(o.action, 'C');
        EXPECT_EQ(o.run.console, "\n\r\n\rFound Virus 'Spec.ComJump' in C:\\DOS\\X.COM." +
                                     kQuestion +
                                     "Clean\n\r"
                                     "\n\rVirus 'Spec.ComJump' has been removed from file "
                                     "C:\\DOS\\X.COM.\n\rThe original virus file was renamed to " +
                                     backup + ".");
        EXPECT_EQ(o.run.out, "\a");
        EXPECT_EQ(o.report, CrLf("\n\nFound Virus 'Spec.ComJump' in C:\\DOS\\X.COM.  (Clean virus)."
                                 "\nVirus 'Spec.ComJump' has been removed from file C:\\DOS\\X.COM."
                                 "\nThe original virus file was renamed to " +
                                 backup + "."));
        // The message says "renamed", but the backup made by a successful clean counts as one
        // cleaned file and not as a renamed one.
        EXPECT_EQ(o.counters.infectionIncidents, 1);
        EXPECT_EQ(o.counters.filesCleaned, 1);
        EXPECT_EQ(o.counters.filesRenamed, 0);
        EXPECT_EQ(m.ReadFile('C', "DOS\\X.COM"), Text(host));
        // Dropping the first three characters takes off "C:\", since ReadFile is given the drive
        // separately.
        EXPECT_EQ(m.ReadFile('C', backup.substr(3)), Text(infected));
        EXPECT_FALSE(m.Exists('C', "DOS\\X.@"));
    }
    // The cleaned file and both backups must carry the old stamp. The lookups need a run of their
    // own because StampOf calls DOS.
    m.Run([] {
        for (const char* path : {"C:\\DOS\\X.COM", "C:\\DOS\\X.VR0", "C:\\DOS\\X.VR1"}) {
            EXPECT_EQ(StampOf(path).date, kOld.date) << path;
            EXPECT_EQ(StampOf(path).time, kOld.time) << path;
        }
    });
}

// The backup name is cut at the first '.' of the whole path.
TEST_F(InfectionDialogueTest, TheBackupNameIsCutAtTheFirstDotOfThePath) {
    m.WriteFile('C', "MY.DIR\\X.COM", sp::MakeSpecimen("Spec.ComJump"));
    // "C:\MY.DIR\X.COM" is cut to "C:\MY", so the backup is C:\MY.VR0 in the root directory, while
    // the cleaned file still ends up in MY.DIR.
    const Outcome o = Dialogue("C:\\MY.DIR\\X.COM", {.report = false});
    EXPECT_EQ(o.counters.filesCleaned, 1);
    EXPECT_EQ(m.ReadFile('C', "MY.VR0"), Text(sp::MakeSpecimen("Spec.ComJump")));
    EXPECT_EQ(m.ReadFile('C', "MY.DIR\\X.COM"), Text(sp::BuiltinComHost()));
}

// Every Clean that cannot remove the virus moves the infected file to the
// backup name, counted as renamed, so the walk's rescan finds nothing more.
TEST_F(InfectionDialogueTest, ACleanThatFailsRenamesTheInfectedFile) {
    Bytes damagedExe = sp::MakeSpecimen("Spec.ExeAppend");
    // The two bytes make the segment 8000h, low byte first. That is 8000h * 16 = 80000h, or 512 KB
    // into the program, far beyond what the small host holds.
    damagedExe[1024 + 2] = 0x00;  // the saved entry segment: far past the file's end
    damagedExe[1024 + 3] = 0x80;
    Bytes shortEnc150 = sp::MakeSpecimen("Spec.Enc150");
    shortEnc150.resize(shortEnc150.size() - 3);  // nothing behind the stretch the routine reads
    // The specimen is infected first and packed afterwards, so the virus lies inside the
    // compressed program and the find line carries the extra note about it.
    const Bytes packed =
        tools::packers::Pack(tools::packers::Packer::kPklite, sp::MakeSpecimen("Spec.ComJump"));
    // An empty result from the packer would leave the compressed case without a specimen, so the
    // test stops here.
    ASSERT_FALSE(packed.empty());
    // Each case ends with this line, whatever went wrong before it: if the repair fails, or the
    // copy for the backup cannot be made, the infected file itself is moved.
    const std::string renamed = "\n\rThe original virus file was renamed to C:\\DOS\\X.VR0.";
    struct Case {
        const char* what;
        const char* file;
        Bytes bytes;
        bool readOnly;
        std::optional<uint16_t> number;
        std::string found, after;  // the find line's name, the text after "Clean\n\r"
    };
    // Some messages start or end with a bare LF where others use LF CR. The strings keep that
    // difference, because the console bytes are compared exactly. In the first case the copy is
    // refused but the rename that follows succeeds, so the file still leaves its name.
    const Case cases[] = {
        {"a read-only file cannot be copied", "X.COM", sp::MakeSpecimen("Spec.ComJump"), true,
         std::nullopt, "'Spec.ComJump' in C:\\DOS\\X.COM.",
         "\n\rClean error !  Cannot backup the original virus file !!" + renamed},
        {"a compressed file", "X.COM", packed, false, std::nullopt,
         "'Spec.ComJump' in C:\\DOS\\X.COM.\n\r==>It is a PKLITEed file and infected internally!",
         "\n\rCannot remove virus from a compressed file." + renamed},
        {"the repair finds the file already damaged", "X.EXE", damagedExe, false, std::nullopt,
         "'Spec.ExeAppend' in C:\\DOS\\X.EXE.",
         "\n\rClean error ! File already damaged !!\n"
         "\nCannot remove virus 'Spec.ExeAppend' from file C:\\DOS\\X.EXE." +
             renamed},
        {"no repair record", "X.COM", sp::MakeSpecimen("Spec.ComJump"), false, 4242,
         "'Spec.ComJump' in C:\\DOS\\X.COM.",
         "\nCannot remove virus 'Spec.ComJump' from file C:\\DOS\\X.COM." + renamed},
        {"the dedicated routine fails", "X.COM", shortEnc150, false, std::nullopt,
         "'Spec.Enc150' in C:\\DOS\\X.COM.",
         "read file error!\nCannot remove virus 'Spec.Enc150' from file C:\\DOS\\X.COM." + renamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = std::string("DOS\\") + c.file;
        m.WriteFile('C', path, c.bytes);
        if (c.readOnly)
            m.SetAttributes('C', path, kReadOnly);
        const Outcome o = Dialogue("C:\\" + path, {}, "", c.number);
        EXPECT_EQ(o.action, 'C');
        EXPECT_EQ(o.run.console,
                  "\n\r\n\rFound Virus " + c.found + kQuestion + "Clean\n\r" + c.after);
        // Here the infected file itself was moved, so it counts as renamed. After a successful
        // clean the same message goes with a count under filesCleaned.
        EXPECT_EQ(o.counters.filesRenamed, 1);
        EXPECT_EQ(o.counters.filesCleaned, 0);
        EXPECT_FALSE(m.Exists('C', path));
        // The moved file must hold the infected bytes unchanged: a repair that broke off halfway
        // may not have touched them.
        EXPECT_EQ(m.ReadFile('C', "DOS\\X.VR0"), Text(c.bytes));
        EXPECT_FALSE(m.Exists('C', "DOS\\X.@"));
        // The read-only file kept its attribute through the rename, and a host system may refuse
        // to delete such a file. The backup has to go because the next case expects X.VR0 to be
        // free again.
        std::filesystem::permissions(m.Folder('C') / "DOS" / "X.VR0",
                                     std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove(m.Folder('C') / "DOS" / "X.VR0");
    }
}

// With all ten backup names taken nothing is touched. When the user chose
// Clean the walk asks again; a preset Clean goes on to the next file instead
// of meeting the same find for ever.
TEST_F(InfectionDialogueTest, AllTenBackupNamesTaken) {
    const Bytes infected = sp::MakeSpecimen("Spec.ComJump");
    m.WriteFile('C', "X.COM", infected);
    // Fills X.VR0 to X.VR9, every name the backup can take.
    for (char d = '0'; d <= '9'; ++d)
        m.WriteFile('C', std::string("X.VR") + d, {'k'});
    // Both rounds use the same files, which works only because a refused clean leaves them as they
    // were.
    for (bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        const Outcome o = Dialogue("C:\\X.COM", {.prompt = prompt}, prompt ? "c" : "");
        EXPECT_EQ(o.action, prompt ? 'C' : 'N');
        // No line about a renamed file follows the error: with no free backup name the infected
        // file cannot be moved aside either.
        EXPECT_EQ(o.run.console, "\n\r\n\rFound Virus 'Spec.ComJump' in C:\\X.COM." + kQuestion +
                                     "Clean\n\r\n\rClean error !  Cannot backup the original "
                                     "virus file !!");
        EXPECT_EQ(o.report, CrLf("\n\nFound Virus 'Spec.ComJump' in C:\\X.COM.  (Clean virus)."
                                 "\nClean error !  Cannot backup the original virus file !!"));
        EXPECT_EQ(m.ReadFile('C', "X.COM"), Text(infected));
        EXPECT_EQ(o.counters.filesRenamed + o.counters.filesCleaned, 0);
    }
}

TEST_F(InfectionDialogueTest, RenameToVirThenVR1) {
    struct Case {
        const char* file;
        std::vector<const char*> taken;
        const char* target;
    };
    // The order is VIR, then VR1 upwards; VR0 is not tried. With VIR, VR1 and VR2 taken the file
    // becomes VR3. The last case has its dot in the directory name only: the new extension goes
    // behind X, whereas a backup name would be cut at that dot.
    const Case cases[] = {
        {"DOS\\X.COM", {}, "DOS\\X.VIR"},
        {"DOS\\X.COM", {"DOS\\X.VIR"}, "DOS\\X.VR1"},
        {"DOS\\X.COM", {"DOS\\X.VIR", "DOS\\X.VR1", "DOS\\X.VR2"}, "DOS\\X.VR3"},
        {"MY.DIR\\X", {}, "MY.DIR\\X.VIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Names taken in one case would push the next one to a later digit, so both directories
        // are cleared first.
        for (const char* dir : {"DOS", "MY.DIR"})
            std::filesystem::remove_all(m.Folder('C') / dir);
        m.WriteFile('C', c.file, sp::MakeSpecimen("Spec.ComJump"));
        for (const char* t : c.taken)
            m.WriteFile('C', t, {'k'});
        const Outcome o = Dialogue(std::string("C:\\") + c.file, {.preset = 'R'});
        EXPECT_EQ(o.action, 'R');
        EXPECT_EQ(o.run.console, "\n\r\n\rFound Virus 'Spec.ComJump' in C:\\" +
                                     std::string(c.file) + "." + kQuestion + "Rename\n\r");
        // The chosen target name appears only in the report; the screen shows just "Rename".
        EXPECT_EQ(o.report, CrLf("\n\nFound Virus 'Spec.ComJump' in C:\\" + std::string(c.file) +
                                 ".  (Rename to C:\\" + c.target + ")."));
        EXPECT_EQ(o.counters.filesRenamed, 1);
        EXPECT_EQ(m.ReadFile('C', c.target), Text(sp::MakeSpecimen("Spec.ComJump")));
        EXPECT_FALSE(m.Exists('C', c.file));
    }
}

TEST_F(InfectionDialogueTest, RenameGivesUpAfterVR9WithoutPrompting) {
    m.WriteFile('C', "X.COM", sp::MakeSpecimen("Spec.ComJump"));
    m.WriteFile('C', "X.VIR", {'k'});
    for (char d = '1'; d <= '9'; ++d)
        m.WriteFile('C', std::string("X.VR") + d, {'k'});
    // No keys are typed, so the dialogue has to return by itself after the last name has failed.
    const Outcome o = Dialogue("C:\\X.COM", {.preset = 'R'});
    EXPECT_EQ(o.run.console, "\n\r\n\rFound Virus 'Spec.ComJump' in C:\\X.COM." + kQuestion +
                                 "Rename\n\r\n\r    C:\\X.COM rename error !"
                                 "\n\r Press [ENTER] to try again, [ESC] to continue.");
    EXPECT_EQ(o.report,
              CrLf("\n\nFound Virus 'Spec.ComJump' in C:\\X.COM.  (Rename to C:\\X.VR9)."));
    EXPECT_TRUE(m.Exists('C', "X.COM"));
}

// On a write-protected diskette no action can move or delete the file: each
// says so on the screen, and the summary counts none of them as done.
TEST_F(InfectionDialogueTest, ActionsRefusedByAWriteProtectedDisketteAreNotCounted) {
    const Bytes infected = sp::MakeSpecimen("Spec.ComJump");
    m.AttachImage('B', zrvoscan_test::FloppyImage("GUARDED", 0x0BAD0002), 0);
    // The file is written through DOS because B: is a disk image, and this must happen before the
    // drive is protected below.
    m.Run([&] {
        dos::Handle h = 0;
        uint16_t put = 0;
        ASSERT_EQ(dos::Create("B:\\X.COM", 0, h), DosError::None);
        ASSERT_EQ(dos::Write(h, infected, put), DosError::None);
        static_cast<void>(dos::Close(h));
    });
    m.config.drives[1].writeProtected = true;
    struct Case {
        Settings settings;
        const char* keys;
        const char* after;  // the screen text after the question
    };
    // Only the delete is given a key: ESC answers its retry question, and the line break after the
    // question belongs to that answer. The preset clean and rename come back without one.
    const Case cases[] = {
        {{.preset = 'C', .report = false},
         "",
         "Clean\n\r\n\rClean error !  Cannot backup the original virus file !!"},
        {{.prompt = true, .report = false},
         "d ESC",
         "Delete\n\r\n\r    B:\\X.COM deleted error !"
         "\n\r Press [ENTER] to try again, [ESC] to continue.\n\r"},
        {{.preset = 'R', .report = false},
         "",
         "Rename\n\r\n\r    B:\\X.COM rename error !"
         "\n\r Press [ENTER] to try again, [ESC] to continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const Outcome o = Dialogue("B:\\X.COM", c.settings, c.keys);
        EXPECT_EQ(o.run.console,
                  "\n\r\n\rFound Virus 'Spec.ComJump' in B:\\X.COM." + kQuestion + c.after);
        EXPECT_EQ(o.counters.filesCleaned + o.counters.filesDeleted + o.counters.filesRenamed, 0);
        m.Run([&] {
            dos::Handle h = 0;
            ASSERT_EQ(dos::Open("B:\\X.COM", dos::kOpenRead, h), DosError::None);
            // One byte more than the specimen, so that a file that had grown would read back
            // longer and fail the comparison instead of being cut to the expected length.
            Bytes bytes(infected.size() + 1);
            uint16_t got = 0;
            static_cast<void>(dos::Read(h, bytes, got));
            static_cast<void>(dos::Close(h));
            bytes.resize(got);
            EXPECT_EQ(bytes, infected);
        });
    }
}

// Preset D deletes and preset N notes, neither asking; while prompting, keys
// other than C, D, R and N are passed over, in either case.
TEST_F(InfectionDialogueTest, PresetAndPromptedActions) {
    struct Case {
        Settings settings;
        const char* keys;
        char action;
        const char* shown;
        const char* reported;
        bool kept;
    };
    // In the third case x, 5 and ENTER leave nothing on the screen and only n is taken. In the
    // fourth, '?' is no action, so the question waits for a key although prompting is off.
    const Case cases[] = {
        {{.preset = 'D'}, "", 'D', "Delete\n\r", "  (File deleted).", false},
        {{.preset = 'N'}, "", 'N', "No change\n\r", "  (File no change).", true},
        {{.prompt = true}, "x 5 ENTER n", 'N', "No change\n\r", "  (File no change).", true},
        {{.prompt = false, .preset = '?'}, "d", 'D', "Delete\n\r", "  (File deleted).", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Written anew for each case, since the delete cases remove it.
        m.WriteFile('C', "X.COM", sp::MakeSpecimen("Spec.ComJump"));
        const Outcome o = Dialogue("C:\\X.COM", c.settings, c.keys);
        EXPECT_EQ(o.action, c.action);
        EXPECT_EQ(o.run.console,
                  "\n\r\n\rFound Virus 'Spec.ComJump' in C:\\X.COM." + kQuestion + c.shown);
        EXPECT_EQ(o.report,
                  CrLf("\n\nFound Virus 'Spec.ComJump' in C:\\X.COM." + std::string(c.reported)));
        EXPECT_EQ(o.counters.filesDeleted, c.action == 'D' ? 1 : 0);
        EXPECT_EQ(m.Exists('C', "X.COM"), c.kept);
    }
}

// Fault loops: a preset Clean with the allocator failing at block N or the
// drive refusing change N, for N = 1, 2, ... until the clean goes through.
// After each run the infected bytes are at the file's name, or the file is
// cleaned and its backup holds them, or they are at the backup name alone;
// no working copy is ever left.
TEST_F(InfectionDialogueTest, FaultLoopsNeverLoseTheInfectedBytes) {
    enum class Fault { kAllocation, kWrite };
    struct Specimen {
        const char* name;
        const char* file;
    };
    // The specimens take different ways through the repair: COM and EXE hosts, and Spec.Enc150,
    // which has a dedicated routine instead of a repair record.
    const Specimen specimens[] = {{"Spec.ComJump", "X.COM"},
                                  {"Spec.ExePrepend", "X.EXE"},
                                  {"Spec.Loc28", "X.COM"},
                                  {"Spec.Enc150", "X.COM"}};
    for (Fault fault : {Fault::kAllocation, Fault::kWrite})
        for (const Specimen& s : specimens) {
            const Bytes infected = sp::MakeSpecimen(s.name);
            const Bytes host =
                sp::FindSpecimen(s.name)->exeType ? sp::BuiltinExeHost() : sp::BuiltinComHost();
            const std::string path = std::string("C:\\W\\") + s.file;
            // Declared outside the loop because the number of the first round without a fault is
            // checked after it.
            long n = 1;
            for (;; ++n) {
                SCOPED_TRACE(std::string(s.name) +
                             (fault == Fault::kAllocation ? " block " : " write ") +
                             std::to_string(n));
                // A failed round may leave the infected file at X.VR0. Unless it is cleared away,
                // the next backup would take another digit and the check of X.VR0 would look at
                // old bytes.
                std::filesystem::remove_all(m.Folder('C') / "W");
                m.WriteFile('C', std::string("W\\") + s.file, infected);
                bool faulted = false;
                char action = 0;
                m.Run([&] {
                    zrvo::ScanState state;
                    state.promptWhenFound = false;
                    state.presetAction = 'C';
                    // The scan runs before the fault is armed, so N counts only the allocations
                    // and changes made by the dialogue.
                    const uint16_t number =
                        engine::ScanFile(path, state.virusName, state.packerKind);
                    // Taken after the scan, so that blocks the engine keeps for its tables are not
                    // mistaken for a leak of the dialogue.
                    const long blocks = heap::LiveBlocks();
                    // The two hooks count differently. FailAfter takes the number of allocations
                    // that still succeed, so n - 1 makes block n fail, and FailAfter(0) fails the
                    // very first. FailWrite takes the number of the change to refuse, counted from
                    // 1.
                    if (fault == Fault::kAllocation)
                        heap::FailAfter(n - 1);
                    else
                        write_faults::FailWrite(n);
                    action = zrvo::InfectionDialogue(state, state.virusName.data(), path,
                                                     state.packerKind, number);
                    // An allocation round counts as faulted while nothing was cleaned. A write
                    // round does so when the drive got as far as change n: if a clean makes 7
                    // changes, round 8 sees only 7 and ends the loop. Both are read before the
                    // hooks are switched off.
                    faulted = fault == Fault::kAllocation ? state.counters.filesCleaned == 0
                                                          : write_faults::WritesSeen() >= n;
                    // Here -1 switches the allocation fault off, since 0 would fail the next
                    // block; for writes 0 is the off value.
                    heap::FailAfter(-1);
                    write_faults::FailWrite(0);
                    // Failure paths must free what they took: a clean that broke off may not hold
                    // more blocks than before.
                    EXPECT_EQ(heap::LiveBlocks(), blocks);
                });
                // "(none)" stands for a missing file, so that it can be told from an empty one,
                // which would be a loss.
                const std::string atName = m.Exists('C', std::string("W\\") + s.file)
                                               ? m.ReadFile('C', std::string("W\\") + s.file)
                                               : "(none)";
                const std::string atBackup =
                    m.Exists('C', "W\\X.VR0") ? m.ReadFile('C', "W\\X.VR0") : "(none)";
                EXPECT_TRUE(atName == Text(infected) || atBackup == Text(infected))
                    << "the infected bytes are lost";
                // At the original name there may be the infected file, the finished host or
                // nothing, but not a half-repaired program.
                EXPECT_TRUE(atName == Text(infected) || atName == Text(host) || atName == "(none)");
                EXPECT_FALSE(m.Exists('C', "W\\X.@"));
                // Stops at the first round that fails a check, since the later rounds would mostly
                // repeat the same message.
                if (::testing::Test::HasFailure())
                    return;
                if (!faulted) {
                    EXPECT_EQ(action, 'C');
                    EXPECT_EQ(atName, Text(host));
                    break;
                }
                // Keeps a clean that does not go through in any round from looping without end.
                ASSERT_LT(n, 200);
            }
            // n is the first round without a fault, so n > 2 means that at least rounds 1 and 2
            // met one. A hook that had no effect would end the loop at n = 1 and be caught here.
            EXPECT_GT(n, 2) << s.name;  // faults were met on the way
        }
}

// A whole run with the preset Clean: each find is cleaned, its backup kept, the
// rescan after each clean finds nothing, and the summary counts the cleans.
TEST_F(InfectionDialogueTest, ARunCleansEveryRepairableFind) {
    const char* const names[] = {"Spec.ComJump", "Spec.ExePrepend", "Spec.Loc1F", "Spec.Enc150"};
    const char* const files[] = {"A.COM", "B.EXE", "C.COM", "D.COM"};
    // names[i] and files[i] belong together, and each extension fits the type of its specimen's
    // host.
    for (size_t i = 0; i < 4; ++i)
        m.WriteFile('C', std::string("APPS\\") + files[i], sp::MakeSpecimen(names[i]));
    zrvo::ScanOptions options = Options("C:\\APPS");
    options.presetAction = 'C';
    m.Run([&] {
        zrvo::ScanState state;
        // Marks the memory and boot checks as done, so the run goes directly to the files.
        state.memoryAndBootChecked = true;
        EXPECT_EQ(zrvo::RunScan(state, options), 0);
        EXPECT_EQ(state.counters.infectionIncidents, 4);
        EXPECT_EQ(state.counters.filesCleaned, 4);
    });
    std::string finds;
    for (size_t i = 0; i < 4; ++i) {
        const std::string path = std::string("C:\\APPS\\") + files[i];
        // Cutting at the first dot matches the rule for backup names; the directory APPS has no
        // dot to get in the way.
        const std::string backup = path.substr(0, path.find('.')) + ".VR0";
        finds += "\n\nFound Virus '" + std::string(names[i]) + "' in " + path +
                 ".  (Clean virus).\nVirus '" + names[i] + "' has been removed from file " + path +
                 ".\nThe original virus file was renamed to " + backup + ".";
        const bool exe = sp::FindSpecimen(names[i])->exeType;
        EXPECT_EQ(m.ReadFile('C', path.substr(3)),
                  Text(exe ? sp::BuiltinExeHost() : sp::BuiltinComHost()));
        EXPECT_EQ(m.ReadFile('C', backup.substr(3)), Text(sp::MakeSpecimen(names[i])));
    }
    // The comparison starts at the first find and so leaves out the header with its date and
    // volume lines.
    const std::string report = m.ReadFile('C', "ZRVO.RPT");
    const size_t first = report.find("\r\n\r\nFound Virus");
    ASSERT_NE(first, std::string::npos);
    // The directory holds eight files at the end, but the total stays at 4: neither the new
    // backups nor the rescans after each clean are counted as files checked.
    EXPECT_EQ(report.substr(first),
              CrLf(finds + "\n\n4 files have been checked.\nFound 4 infection incident(s)\n"
                           "\n4 file(s) have been cleaned."));
}

// Checks the copy routines directly, outside the fixture, and goes through the result codes of
// CopyFileKeepTime: 1 when the source cannot be opened, 2 without memory, 3 when the target cannot
// be created, 4 when a write fails.
TEST(BackupCopy, CopiesKeepTheirSourcesDateAndNameTheFirstFreeDigit) {
    zrvo_scan_test::MenuScanMachine m;
    m.WriteFile('C', "A.COM", {1, 2, 3});
    m.WriteFile('C', "A.VR0", {9});
    m.Run([] {
        Date("C:\\A.COM");
        std::string backup;
        // A.VR0 is taken, so the copy gets the next digit and the name comes back through the
        // second argument.
        EXPECT_EQ(zrvo::MakeBackupCopy("C:\\A.COM", backup), 0);
        EXPECT_EQ(backup, "C:\\A.VR1");
        EXPECT_EQ(StampOf("C:\\A.VR1").date, kOld.date);
        EXPECT_EQ(zrvo::CopyFileKeepTime("C:\\NONE.COM", "C:\\B.COM"), 1);
        EXPECT_EQ(zrvo::CopyFileKeepTime("C:\\A.COM", "C:\\NODIR\\B.COM"), 3);
        // Lets no allocation succeed. It is reset right after the call, or the copy below would
        // also stop at code 2 and not reach its write.
        heap::FailAfter(0);
        EXPECT_EQ(zrvo::CopyFileKeepTime("C:\\A.COM", "C:\\B.COM"), 2);
        heap::FailAfter(-1);
        write_faults::FailWrite(2);  // the create, then the write
        EXPECT_EQ(zrvo::CopyFileKeepTime("C:\\A.COM", "C:\\B.COM"), 4);
        write_faults::FailWrite(0);
    });
    // This test has no fixture to empty the shared pattern tables for the tests after it, so it
    // does so itself.
    engine::MutableTables() = {};
    EXPECT_EQ(m.ReadFile('C', "A.VR1"), std::string("\1\2\3"));
}

}  // namespace
}  // namespace zrvo_scan_test
