// The [autoexec] lines that give drives: "mount X PATH [-t floppy|cdrom|dir]
// [options]", "mount -u X", "imgmount X IMAGE... [-t floppy|hdd|iso|cdrom]
// [-fs fat|none] [options]". Commands and letters in any case, an optional '@'
// before the command, paths in double quotes when they hold blanks.
#include "zrvobatch/dosbox_config.h"

#include <cstdlib>
#include <map>

#include "zrvobatch/lower_ascii.h"

namespace zrvobatch {

namespace {

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Blank-separated words; a double-quoted word may hold blanks.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            word = line.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
            i = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Options of mount and imgmount that take a value.
bool TakesValue(const std::string& option) {
    static const char* const kWithValue[] = {"-t",        "-fs",         "-size", "-label",
                                             "-freesize", "-ide",        "-ro",   "-u",
                                             "-usecd",    "-reservecyl", "-chs",  "-geometry"};
    for (const char* name : kWithValue)
        if (option == name)
            return option != "-u" && option != "-ro";
    return false;
}

std::filesystem::path HostPath(const std::string& text, const std::filesystem::path& folder) {
    std::filesystem::path path;
    if (text == "~" || text.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        path = std::filesystem::path(home ? home : "") / (text.size() > 2 ? text.substr(2) : "");
    } else {
        path = text;
    }
    if (path.is_relative())
        path = folder / path;
    return path.lexically_normal();
}

char DriveLetter(const std::string& word) {
    if (word.size() == 1 || (word.size() == 2 && word[1] == ':')) {
        char c = word[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z')
            return c;
    }
    return 0;
}

}  // namespace

DosboxDrives ReadDosboxConfig(std::string_view text, const std::filesystem::path& folder) {
    DosboxDrives result;
    std::map<char, Mount> drives;
    bool inAutoexec = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (line.starts_with('[')) {
            inAutoexec = LowerAscii(line).starts_with("[autoexec]");
            continue;
        }
        if (!inAutoexec || line.empty())
            continue;
        std::vector<std::string> words = Words(line[0] == '@' ? line.substr(1) : line);
        if (words.empty())
            continue;
        const std::string command = LowerAscii(words[0]);
        if (command != "mount" && command != "imgmount")
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        std::vector<std::string> plain;
        std::string type;
        std::string fileSystem;
        bool unmount = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string option = LowerAscii(words[i]);
            if (option.starts_with('-') && option.size() > 1) {
                if (option == "-u")
                    unmount = true;
                if (TakesValue(option) && i + 1 < words.size()) {
                    if (option == "-t")
                        type = LowerAscii(words[i + 1]);
                    else if (option == "-fs")
                        fileSystem = LowerAscii(words[i + 1]);
                    ++i;
                }
                continue;
            }
            plain.push_back(words[i]);
        }
        const char letter = plain.empty() ? 0 : DriveLetter(plain[0]);
        if (unmount) {
            if (letter != 0)
                drives.erase(letter);
            continue;
        }
        if (letter == 0 || plain.size() < 2) {
            if (command == "imgmount" && !plain.empty() && plain[0].size() == 1 &&
                plain[0][0] >= '0' && plain[0][0] <= '3') {
                result.notes.push_back(where + "a disk mounted by BIOS number only: not scanned");
                continue;
            }
            result.faults.push_back(where + "needs a drive letter and a path: " + line);
            continue;
        }
        Mount mount;
        mount.drive = letter;
        mount.path = HostPath(plain[1], folder);
        if (command == "mount") {
            if (type == "overlay") {
                result.notes.push_back(where + "an overlay of " + std::string(1, letter) +
                                       ": is not scanned");
                continue;
            }
            mount.type = Mount::Type::Folder;
            mount.removable = type == "floppy";
        } else {
            if (type == "iso" || type == "cdrom" || fileSystem == "none") {
                result.notes.push_back(where + std::string(1, letter) +
                                       ": is a CD image or has no DOS file system: not scanned");
                continue;
            }
            if (plain.size() > 2)
                result.notes.push_back(where + "only the first of the images of " +
                                       std::string(1, letter) + ": is scanned");
            mount.type = type == "floppy" ? Mount::Type::Floppy
                         : type == "hdd"  ? Mount::Type::HardDisk
                                          : Mount::Type::ImageBySize;
        }
        drives[letter] = mount;
    }
    for (auto& [letter, mount] : drives)
        result.mounts.push_back(mount);
    return result;
}

}  // namespace zrvobatch
