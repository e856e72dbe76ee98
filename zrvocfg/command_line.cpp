// The command-line mode: options matched against the option table, the usage
// text, and the one call that hands the sensor its new word.
#include "zrvocfg/command_line.h"

#include <cstdint>

#include "platform/screen.h"
#include "zrvocfg/print_text.h"
#include "zrvocfg/sensor_link.h"
#include "zrvocfg/sensor_settings.h"

namespace zrvocfg {

// Turns options into bits of the sensor's settings word. RunCommandLine starts from the default
// word, lets QuerySensor work on it, and passes it through ApplyOptions, which hands each argument
// to ApplyOption for a lookup in this table. An entry's position is its bit number, so moving an
// entry changes the switch it controls. The word reaches NotifySensor only when all arguments
// matched and the sensor answered; otherwise the usage text, the error line or both are printed.
const std::array<const char*, 16> kOptionTable = {
    " ",  "/PC", "/ACT", " ", " ",  " ", "/6", "/EL",  // bits 0-7
    "/4", "/5",  " ",    " ", "/3", " ", "/2", "/1",   // bits 8-15
};

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i]))
            return false;
    return true;
}

// One argument. At the first entry it begins with, its last character decides;
// when that is neither '+' nor '-', the remaining entries are compared with the
// last character alone, which none of them can begin.
bool ApplyOption(std::string_view argument, uint16_t& word) {
    // Only the beginning and the last character of an argument count, in either case of letters.
    // "/1-" matches entry 15 and clears 0x8000; "/el+" matches entry 7 and sets 0x0080. "/H" and
    // "/?" match no entry, and the false they give is what brings up the help.
    std::string_view rest = argument;
    for (unsigned bit = 0; bit < kOptionTable.size(); ++bit) {
        if (rest.empty() || !StartsWithIgnoringCase(rest, kOptionTable[bit]))
            continue;
        rest = rest.substr(rest.size() - 1);
        const auto mask = static_cast<uint16_t>(1u << bit);
        if (rest[0] == '+') {
            word = static_cast<uint16_t>(word | mask);
            return true;
        }
        if (rest[0] == '-') {
            word = static_cast<uint16_t>(word & ~mask);
            return true;
        }
    }
    return false;
}

// The box: 65 columns of code page 437 double lines, indented by 6.
std::string BoxLine(std::string_view text) {
    // text must not be longer than 63 characters, or the subtractions wrap. An odd space left over
    // goes to the right: a text of 34 characters gets 14 blanks before it and 15 after.
    constexpr size_t kInside = 63;
    const size_t left = (kInside - text.size()) / 2;
    std::string line(6, ' ');
    line += '\xBA';
    line += std::string(left, ' ');
    line += text;
    line += std::string(kInside - left - text.size(), ' ');
    line += '\xBA';
    return line + "\n";
}

std::string BorderLine(char leftCorner, char rightCorner) {
    // The same indent of 6 and inside width of 63 as in BoxLine keep the corners above the sides.
    return std::string(6, ' ') + leftCorner + std::string(63, '\xCD') + rightCorner + "\n";
}

void ShowNotActivated() {
    PrintText("\nERROR : Zorvo Sensor not activated!\a\n");
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view commandTail) {
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < commandTail.size()) {
        // Runs of blanks and tabs count as one gap and yield no empty arguments. Blanks at the end
        // of the tail find no further start and end the loop.
        size_t start = commandTail.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        size_t end = commandTail.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = commandTail.size();
        arguments.emplace_back(commandTail.substr(start, end - start));
        at = end;
    }
    return arguments;
}

bool ApplyOptions(const std::vector<std::string>& arguments, uint16_t& word) {
    // Later arguments work on the word left by earlier ones, so "/1+ /1-" ends with the bit clear.
    for (const std::string& argument : arguments)
        if (!ApplyOption(argument, word))
            return false;
    return true;
}

void ShowUsage() {
    platform::screen::ClearWindow();
    // This text is separate from kOptionTable: an option added to the table is accepted but stays
    // unlisted until it has a line here.
    PrintText(BorderLine('\xC9', '\xBB'));
    PrintText(BoxLine("ZRVOCFG"));
    PrintText(BoxLine("Zorvo Sensor Program Configuration"));
    PrintText(BoxLine("Version 1.2"));
    PrintText(BoxLine("Switches of the resident virus sensor"));
    PrintText(BorderLine('\xC8', '\xBC') + "\n");
    PrintText(" Usage : ZRVOCFG [/option + or -] + for ON, - for OFF\n");
    PrintText(" option are :\n\n");
    PrintText(" /H or /? : help\n");
    PrintText(" /1  : Boot security.\n");
    PrintText(" /2  : Abnormal memory resident detected.\n");
    PrintText(" /3  : Abnormal file open/creation detected.\n");
    PrintText(" /4  : Partition / boot sector write protect.\n");
    PrintText(" /5  : Floppy diskette boot virus check.\n");
    PrintText(" /6  : Continue operation option.\n");
    PrintText(" /EL : Exception file check.\n");
    PrintText(" /PC : Zorvo face.\n");
    PrintText(" /ACT: Turn Halvex ON/OFF.\n");
}

void RunCommandLine(const std::vector<std::string>& arguments) {
    uint16_t word = DefaultSensorSettings().settingsWord;
    // The query comes before the options, so they change whatever word it leaves and the bits not
    // named keep their values.
    const bool present = QuerySensor(word) == 0;
    // Options are checked before the sensor's absence is reported, so the help also appears
    // without a sensor. A word changed only in part is dropped here.
    if (!ApplyOptions(arguments, word)) {
        ShowUsage();
        if (!present)
            ShowNotActivated();
        return;
    }
    if (!present) {
        ShowNotActivated();
        return;
    }
    NotifySensor(word);
    PrintText("\nZorvo Sensor program reconfigure successful !\n");
}

}  // namespace zrvocfg
