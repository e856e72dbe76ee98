// The scan setup form: its field loop with the skipping rules of the action
// field, the directory text editor, the Y/N and action fields, and the start of
// a run with its checks, the output window and the closing lines.
#include "zrvo/shell/scan_setup_form.h"

#include <optional>

#include "platform/console.h"
#include "platform/screen.h"
#include "zrvo/scan/run_scan.h"
#include "zrvo/shell/display.h"
#include "zrvo/shell/key_hints.h"
#include "zrvo/shell/scan_form_checks.h"

namespace zrvo::shell {

namespace {

// Runs the scan setup form, whose fields are visited in the order of these values. Run reads the
// first key in a field, treats movement, Enter and Escape itself and passes other keys to the
// field's handler, whose Outcome decides what follows. The path and its cursor belong to one
// opening of the form, while the answers go to ScanProgramState and outlast it. The directory text
// has its own window, which must be closed before another field is used. StartRun checks the path,
// hands the values to RunScan and puts the form back.
enum Field : int {
    kDriveField = 0,
    kDirectoryField = 1,
    kSubdirectoryField = 2,
    kPromptField = 3,
    kActionField = 4,
    kReportField = 5,
    kFieldCount = 6,
};

constexpr int kFormLeft = 7;
constexpr int kFormRight = kFormLeft + kWideBoxWidth - 1;
constexpr int kDirectoryColumn = 8;  // the cell of byte 2 of the scan path
constexpr int kDirectoryRow = 9;
constexpr size_t kTextStart = 2;  // bytes 0 and 1: the drive letter and ':'
constexpr size_t kTextEnd = 67;   // 65 characters of text at most

char UpperCase(uint16_t key) {
    const auto c = static_cast<char>(key & 0xFF);
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ReadKey puts a scan code in the high byte and leaves the low byte zero, as in 0x4800 for Up.
bool IsExtended(uint16_t key) {
    return (key & 0xFF) == 0;
}

// One opening of the form.
struct Form {
    Form(ShellState& s, ScanProgramState& p) : shell(s), program(p) {}

    ShellState& shell;
    ScanProgramState& program;
    std::string scanPath = "A:";
    int currentField = kDriveField;
    int cursorColumn = 0;  // the directory cursor memory; 0 until the field is edited
    int cursorRow = 0;
    // Also tells whether the directory window is open: it has a value from OpenDirectoryWindow
    // until CloseDirectoryWindow.
    std::optional<ScreenImage> underDirectoryWindow;  // the display it covers

    ScreenState& screen() { return shell.screen; }
    const ScreenAttributes& attributes() { return shell.screen.attributes; }
    int InputColumn() { return shell.screen.layout.formInputColumn; }

    struct Position {
        int x, y;
    };
    // The rows must match those in DrawScanForm. The directory cell is the exception: it lies in
    // the sub-window, not beside its label on row 7.
    Position CellOf(int field) {
        switch (field) {
            case kDriveField:
                return {InputColumn(), 6};
            case kDirectoryField:
                return {kDirectoryColumn, kDirectoryRow};
            case kSubdirectoryField:
                return {InputColumn(), 8};
            case kPromptField:
                return {InputColumn(), 9};
            case kActionField:
                return {InputColumn(), 10};
            default:
                return {InputColumn(), 12};
        }
    }

    void OpenDirectoryWindow(int row) {
        underDirectoryWindow.emplace();
        // The display has to be read before the window is drawn, as this copy is what
        // CloseDirectoryWindow puts back.
        platform::screen::ReadRect(platform::screen::kWholeScreen, *underDirectoryWindow);
        DrawDirectoryWindow(shell);
        // DrawShadow reloads the image from the display, so the window must be shown first or it
        // would vanish from the image.
        ShowImage(screen());
        DrawShadow(screen(), kFormLeft, 8, kFormRight, 10);
        // Text typed earlier appears again when the window reopens. The loop starts at byte 2, so
        // the drive and the colon are left out.
        for (size_t i = kTextStart; i < scanPath.size(); ++i)
            PutCell(screen(), kDirectoryColumn + static_cast<int>(i - kTextStart), row,
                    static_cast<uint8_t>(scanPath[i]), attributes().output);
    }

    void CloseDirectoryWindow() {
        // Run calls this for every other field, so closing a window that is not open must do
        // nothing.
        if (!underDirectoryWindow)
            return;
        platform::screen::WriteRect(platform::screen::kWholeScreen, *underDirectoryWindow);
        // Brings the image back in line with the display; otherwise the next ShowImage would draw
        // the window again.
        ReadDisplay(screen());
        underDirectoryWindow.reset();
    }

    void ShowActionCell() {
        // The preset action is hidden while prompting, not cleared: after the prompt is set to N,
        // the earlier letter shows again.
        const uint8_t shown =
            program.promptWhenFound ? ' ' : static_cast<uint8_t>(program.presetAction);
        PutCell(screen(), InputColumn(), 10, shown, attributes().inputBox);
    }

    // The field after field, passing over the action field while prompting.
    int NextField(int field) {
        // While prompting, the step from field 3 goes to 5. From field 5 the result is
        // kFieldCount, which Run turns into field 0.
        if (field == kPromptField && program.promptWhenFound)
            return kReportField;
        return field + 1;
    }
    int PreviousField(int field) {
        // Going back from the drive wraps to the report field, and from field 5 while prompting it
        // goes to 3.
        const int previous = field == kDriveField ? kReportField : field - 1;
        if (previous == kActionField && program.promptWhenFound)
            return kPromptField;
        return previous;
    }

    // What a handler asks of Run: go to the next field, show the error line and stay, start the
    // scan, or close the form.
    enum class Outcome { Next, Invalid, StartRun, Leave };

    Outcome DriveHandler(uint16_t key) {
        const char letter = UpperCase(key);
        if (IsExtended(key) || letter < 'A' || letter > 'Z')
            return Outcome::Invalid;
        PutCell(screen(), InputColumn(), 6, static_cast<uint8_t>(key), attributes().inputBox);
        // The letter is stored and shown as typed; StartRun converts it to upper case for its own
        // drive checks.
        scanPath[0] = static_cast<char>(key);
        return Outcome::Next;
    }

    // Clears the cells from column x to the end of the text window's row.
    void BlankFrom(int x, int count) {
        // Stops at kFormRight - 1, so a large count cannot wipe out the window's right border.
        for (int i = 0; i < count && x + i <= kFormRight - 1; ++i)
            PutCell(screen(), x + i, kDirectoryRow, ' ', attributes().output);
    }

    Outcome DirectoryHandler(uint16_t key) {
        // Editing resumes where it last stopped; a zero means that the text has not been edited in
        // this opening.
        int column = cursorColumn != 0 && cursorRow != 0 ? cursorColumn : kDirectoryColumn;
        // Run has already read the first key, so reading happens at the end of each pass.
        for (;; key = ReadKey()) {
            // Column and byte position differ by 6: column 8 is byte 2, the first after the colon.
            // The cursor stays at most one cell past the text, so position never exceeds
            // scanPath.size().
            const size_t position = static_cast<size_t>(column - 6);
            Outcome outcome = Outcome::Next;
            bool done = false;
            switch (key) {
                // During editing, Escape ends just the text entry and Run goes on to the next
                // field. As the first key in the field it closes the form, because Run sees it
                // before this handler does.
                case key::kEscape:
                case key::kTab:
                case key::kUp:
                case key::kDown:
                    done = true;
                    break;
                case key::kEnter:
                    outcome = Outcome::StartRun;
                    done = true;
                    break;
                case key::kLeft:
                    if (column > kDirectoryColumn)
                        --column;
                    break;
                case key::kRight:
                    // The limit is the cell after the last character: "A:DOS" has 5 bytes, so the
                    // cursor can reach column 11.
                    if (column < static_cast<int>(scanPath.size()) + 6)
                        ++column;
                    break;
                case key::kBackspace:
                    if (position > kTextStart && column > kDirectoryColumn) {
                        // The character before the cursor and what follows it leave
                        // the text, and the screen with them.
                        const size_t dropped = scanPath.size() - (position - 1);
                        scanPath.resize(position - 1);
                        --column;
                        BlankFrom(column, static_cast<int>(dropped));
                    }
                    break;
                default:
                    // IsValidPathName refuses a space, so it is not let into the text.
                    if (key == ' ' || IsExtended(key))
                        break;
                    if (position == kTextStart)
                        BlankFrom(column, 3);
                    // Bytes 2 to 66 are the 65 characters allowed; at position 67 further typing
                    // is ignored.
                    if (position >= kTextEnd)
                        break;
                    {
                        // Typing inside the text drops what followed, on the
                        // screen as in the text.
                        const size_t dropped =
                            scanPath.size() > position + 1 ? scanPath.size() - (position + 1) : 0;
                        PutCell(screen(), column, kDirectoryRow, static_cast<uint8_t>(key),
                                attributes().output);
                        scanPath.resize(position);
                        scanPath += static_cast<char>(key);
                        BlankFrom(column + 1, static_cast<int>(dropped));
                        ++column;
                    }
                    break;
            }
            // Stored on every pass, including the last, so that Run can put the cursor back here
            // on the next visit.
            cursorColumn = column;
            cursorRow = kDirectoryRow;
            PlaceCursor(column, kDirectoryRow);
            if (done)
                return outcome;
        }
    }

    // A field of single letters: the key is shown (upper-cased) until one of the
    // accepted letters comes.
    Outcome LetterHandler(int field, uint16_t key, std::string_view accepted) {
        const Position cell = CellOf(field);
        for (;; key = ReadKey()) {
            if (IsExtended(key))
                continue;
            if (key == key::kEscape)
                return Outcome::Leave;
            const char letter = UpperCase(key);
            PutCell(screen(), cell.x, cell.y, static_cast<uint8_t>(letter), attributes().inputBox);
            // A letter that is not accepted stays visible, but the setting is unchanged and the
            // next key is awaited: X then Y in a Y/N field ends with Y stored.
            if (accepted.find(letter) == std::string_view::npos)
                continue;
            switch (field) {
                case kSubdirectoryField:
                    program.includeSubdirectories = letter == 'Y';
                    break;
                case kPromptField:
                    program.promptWhenFound = letter == 'Y';
                    // The action cell depends on the answer just given, so it is redrawn at once:
                    // blank after Y, the preset letter after N.
                    ShowActionCell();
                    platform::screen::SetAttribute(attributes().output);
                    break;
                case kActionField:
                    program.presetAction = letter;
                    break;
                // Just the report field gets here, since Handle sends the drive and directory
                // fields to their own handlers.
                default:
                    program.createReport = letter == 'Y';
                    break;
            }
            return Outcome::Next;
        }
    }

    Outcome Handle(int field, uint16_t key) {
        switch (field) {
            case kDriveField:
                return DriveHandler(key);
            case kDirectoryField:
                return DirectoryHandler(key);
            case kActionField:
                return LetterHandler(field, key, "CDRN");
            default:
                return LetterHandler(field, key, "YN");
        }
    }

    void StartRun() {
        // Must come before SaveDisplay. Otherwise RestoreDisplay would bring the directory window
        // back after the run, while the form takes it for closed.
        CloseDirectoryWindow();
        // A path without a leading backslash is taken from the root: "A:DOS" becomes "A:\DOS". A
        // bare "A:" stays as it is.
        if (scanPath.size() > kTextStart && scanPath[kTextStart] != '\\') {
            scanPath.insert(kTextStart, 1, '\\');
            // The text has moved one cell to the right, so the remembered cursor moves too and
            // stays on the same character.
            if (cursorColumn != 0)
                ++cursorColumn;
        }
        ScreenState& s = screen();
        SaveDisplay(s);
        OpenOutputBox(s);
        ShowImage(s);
        PlaceCursor(8, 16);

        const char drive = UpperCase(static_cast<uint8_t>(scanPath[0]));
        // The first failing check decides the message, and no later one is made: the drive must be
        // known to DOS before it is asked whether it is ready.
        if (!IsDriveValid(drive)) {
            ShowErrorLine(s, "INVALID DRIVE,", kPressKeyToAbort);
        } else if (IsDriveReady(shell, drive) != 0) {
            ShowErrorLine(s, "DRIVE NOT READY,", kPressKeyToAbort);
        } else if (!IsValidPathName(std::string_view(scanPath).substr(kTextStart))) {
            ShowErrorLine(s, "INVALID PATH/NAME SPECIFIED,", kPressKeyToAbort);
        } else {
            // Keeps the console text of the run and the closing lines inside the box. The error
            // branches do not set this window, so it is undone in this branch alone.
            SetOutputWindow();
            // A fresh copy for each run: what RunScan changes in it does not reach the form's own
            // answers.
            ScanOptions options;
            options.targetPath = scanPath;
            options.allFiles = true;
            options.includeSubdirectories = program.includeSubdirectories;
            options.createReport = program.createReport;
            options.promptWhenFound = program.promptWhenFound;
            options.presetAction = program.presetAction;
            RunScan(program.scan, options);
            // RunScan may have cleared this flag, so it is tested after the run and the report is
            // not announced when the user gave it up.
            if (options.createReport) {
                platform::console::ConsolePrintf("Please see report in ");
                platform::console::ConsolePrintf("%c:\\ZRVO.RPT", drive);
            }
            platform::console::ConsolePrintf("\n\r Press ENTER to continue ... ");
            ParkCursor();
            while (ReadKey() != key::kEnter) {
            }
            SetFullScreenWindow();
        }
        // Reached from the error branches as well as from a finished run, so the form always comes
        // back.
        RestoreDisplay(s);
    }

    void Run() {
        DrawScanForm(shell, program);
        for (;;) {
            // NextField gives 6 after the report field, and this turns it into the drive field.
            if (currentField == kFieldCount)
                currentField = kDriveField;
            const int field = currentField;
            Position at = CellOf(field);
            if (field == kDirectoryField && cursorColumn != 0 && cursorRow != 0)
                at = {cursorColumn, cursorRow};
            // The window opens on entry to the directory field and stays open until another field
            // is reached, a run starts or the form is left.
            if (field == kDirectoryField && !underDirectoryWindow)
                OpenDirectoryWindow(at.y);
            else if (field != kDirectoryField)
                CloseDirectoryWindow();
            PlaceCursor(at.x, at.y);
            currentField = field + 1;

            uint16_t key = ReadKey();
            // Other extended keys are dropped here, so Left and Right move in the directory text
            // just after another key has started DirectoryHandler.
            while (IsExtended(key) && key != key::kUp && key != key::kDown)
                key = ReadKey();
            Outcome outcome = Outcome::Next;
            switch (key) {
                case key::kEscape:
                    outcome = Outcome::Leave;
                    break;
                case key::kTab:
                case key::kDown:
                    currentField = NextField(field);
                    continue;
                case key::kUp:
                    currentField = PreviousField(field);
                    continue;
                case key::kEnter:
                    outcome = Outcome::StartRun;
                    break;
                default:
                    outcome = Handle(field, key);
                    break;
            }
            switch (outcome) {
                case Outcome::Leave:
                    CloseDirectoryWindow();
                    return;
                case Outcome::StartRun:
                    StartRun();
                    // On after the run as after TAB: while prompting, the blank
                    // action field is passed over.
                    currentField = NextField(field);
                    break;
                case Outcome::Invalid:
                    ShowErrorLine(screen(), "INVALID INPUT,", kPressKeyToContinue);
                    // The same field is tried again, with its stored value unchanged.
                    currentField = field;
                    break;
                case Outcome::Next:
                    currentField = NextField(field);
                    break;
            }
        }
    }
};

}  // namespace

void DrawScanForm(ShellState& shell, const ScanProgramState& program) {
    ScreenState& s = shell.screen;
    const uint8_t attr = s.attributes.inputBox;
    DrawBox(s, kFormLeft, 5, kFormRight, 14, attr);
    const int x = s.layout.frameLeft + 10;
    WriteString(s, x, 6, kDriveFieldLabel, attr);
    WriteString(s, x, 7, "ENTER DIRECTORY OR FILE(S): (see sub-window)", attr);
    WriteString(s, x, 8, "INCLUDE SUBDIRECTORY (Y/N).....: Y", attr);
    WriteString(s, x, 9, "PROMPT WHEN VIRUS FOUND (Y/N)..: Y", attr);
    WriteString(s, x, 10, "ACTION TAKEN WHEN VIRUS FOUND..:  ", attr);
    WriteString(s, x, 11, "   C)lean, D)elete, R)ename, N)o change.", attr);
    WriteString(s, x, 12, "CREATE REPORT (Y/N)............: Y", attr);
    // The value cells show what the next run will use, kept from the last opening.
    const int column = s.layout.formInputColumn;
    const auto yesNo = [](bool on) { return static_cast<uint8_t>(on ? 'Y' : 'N'); };
    FillCells(s, column, 8, 1, yesNo(program.includeSubdirectories), attr);
    FillCells(s, column, 9, 1, yesNo(program.promptWhenFound), attr);
    // Follows the same rule as ShowActionCell: while prompting, the cell is blank although an
    // action is still stored.
    FillCells(s, column, 10, 1,
              program.promptWhenFound ? ' ' : static_cast<uint8_t>(program.presetAction), attr);
    FillCells(s, column, 12, 1, yesNo(program.createReport), attr);
    WriteMarkup(s, x, 13, KeyHintMarkup(KeyHint::Form, s.attributes.colour));
    // The form must reach the display before DrawShadow reads it back.
    ShowImage(s);
    DrawShadow(s, kFormLeft, 5, kFormRight, 14);
}

// Draws into the image alone; OpenDirectoryWindow shows it and adds the shadow. The text row 9
// lies between the borders on rows 8 and 10.
void DrawDirectoryWindow(ShellState& shell) {
    DrawBox(shell.screen, kFormLeft, 8, kFormRight, 10, shell.screen.attributes.output);
}

void ScanSetupForm(ShellState& shell, ScanProgramState& program) {
    // A new Form each time, so the path starts again as "A:" while the answers in program are
    // kept.
    Form form(shell, program);
    form.Run();
}

SubScreen ScanSetupScreen(std::shared_ptr<ScanProgramState> program) {
    // The lambda holds its own share of the state, which therefore lives as long as the returned
    // screen and keeps the answers between its calls.
    return [program](ShellState& shell) { ScanSetupForm(shell, *program); };
}

}  // namespace zrvo::shell
