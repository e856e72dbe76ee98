// The machine file (TOML) and the default machine. Every key is checked before
// anything is built: a fault ends the program with "FILE:LINE: key: fault".
#include "platform/machine/machine_file.h"

#include <toml++/toml.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/console/terminal.h"
#include "platform/drives/short_names.h"
#include "platform/keyboard.h"
#include "platform/machine/toml_reader.h"

namespace platform {
namespace {

// Reads typed values out of the parsed file and turns each fault into a MachineError with file,
// line and key. The getters take the node, which gives the line, and the full dotted key, which is
// used only in the message. They return a value or throw, so callers have no error result to test.
class Reader {
  public:
    explicit Reader(std::filesystem::path file) : file_(std::move(file)) {}

    [[noreturn]] void Fail(const toml::node& node, const std::string& key,
                           const std::string& fault) const {
        Fail(node.source().begin.line, key, fault);
    }
    [[noreturn]] void Fail(uint32_t line, const std::string& key, const std::string& fault) const {
        // Keys, paths and labels come from the file: a control character among
        // them is shown escaped, never sent to the terminal.
        throw MachineError(EscapeControlCharacters(file_.string() + ":" + std::to_string(line) +
                                                   ": " + key + ": " + fault));
    }

    std::string String(const toml::node& node, const std::string& key) const {
        // value_exact converts nothing: a number or a boolean is a fault here, not text. The
        // getters for booleans and integers are as strict.
        if (auto value = node.value_exact<std::string>())
            return *value;
        Fail(node, key, "expected a string");
    }
    bool Bool(const toml::node& node, const std::string& key) const {
        if (auto value = node.value_exact<bool>())
            return *value;
        Fail(node, key, "expected true or false");
    }
    // Both bounds are allowed values. Callers cast the result to a narrower type, so the range
    // they pass is what keeps the cast from cutting bits off: with a limit of 0xFFFF, 70000 is
    // refused instead of turning into 4464.
    int64_t Integer(const toml::node& node, const std::string& key, int64_t low,
                    int64_t high) const {
        auto value = node.value_exact<int64_t>();
        if (!value)
            Fail(node, key, "expected an integer");
        if (*value < low || *value > high)
            Fail(node, key,
                 "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        return *value;
    }
    // Returns a reference into the parsed tree, so it is valid only as long as the root table in
    // LoadMachineFile.
    const toml::table& Table(const toml::node& node, const std::string& key) const {
        if (const toml::table* table = node.as_table())
            return *table;
        Fail(node, key, "expected a table");
    }

    // Paths are relative to the machine file; "~/" is the user's home folder.
    std::filesystem::path Path(const toml::node& node, const std::string& key) const {
        std::string text = String(node, key);
        if (text.empty())
            Fail(node, key, "empty path");
        // Only "~" alone or a leading "~/" means the home folder; "~name" is taken as an ordinary
        // relative name. The offset drops two characters from "~/disks" and the single one from
        // "~".
        if (text == "~" || text.rfind("~/", 0) == 0) {
            const char* home = std::getenv("HOME");
            if (!home)
                Fail(node, key, "no home folder for '~'");
            return std::filesystem::path(home) / text.substr(text.size() > 1 ? 2 : 1);
        }
        std::filesystem::path path(text);
        // The base is the folder of the machine file, not the current directory, so a machine
        // works the same from wherever it is started. Normalising works on the text alone:
        // "../img/a.img" in /m/pc.toml becomes /img/a.img, whether or not it exists.
        if (path.is_relative())
            path = file_.parent_path() / path;
        return path.lexically_normal();
    }

    // A table key as a number ("0x19", "25").
    uint32_t KeyNumber(const toml::key& key, const std::string& name, uint32_t high) const {
        std::string text(key.str());
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str(), &end, 0);
        if (text.empty() || *end != 0 || value > high)
            Fail(key.source().begin.line, name, "not a number from 0 to " + std::to_string(high));
        return static_cast<uint32_t>(value);
    }

    using Handler = std::function<void(const toml::node&, const std::string&)>;
    // Calls the handler for each key of a table; any other key is a fault.
    void Keys(const toml::table& table, const std::string& prefix,
              const std::map<std::string, Handler>& handlers) const {
        // A toml++ table is sorted by key, so the handlers run in key order and not in the order
        // of the file. A handler must therefore not count on another key having been read; checks
        // across keys belong after this call.
        for (auto&& [key, node] : table) {
            // Nested tables build up a dotted name for messages, such as "drives.C.label", while
            // the lookup below uses the bare key.
            std::string name =
                prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
            auto it = handlers.find(std::string(key.str()));
            if (it == handlers.end())
                Fail(key.source().begin.line, name, "unknown key");
            it->second(node, name);
        }
    }

  private:
    std::filesystem::path file_;
};

// An image or a dump is a plain file: a device (/dev/zero) or a FIFO named in
// its place would be read without end or not at all.
void RequireFile(const Reader& reader, const toml::node& node, const std::string& key,
                 const std::filesystem::path& path, const std::string& missing) {
    // status follows symbolic links, so a link to a plain file is accepted. The three tests go
    // from missing to folder to special file, so that each case gets its own message. The text in
    // missing is the start of that message; the path is added to it.
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        reader.Fail(node, key, missing + path.string());
    if (std::filesystem::is_directory(status))
        reader.Fail(node, key, "a folder, not a file: " + path.string());
    if (!std::filesystem::is_regular_file(status))
        reader.Fail(node, key, "a device or special file, not a plain file: " + path.string());
}

// Works in two steps: the handlers check and store each key by itself, then the tests below judge
// the combination and choose the kind. The drive's kind stays unset until all of it has passed.
void ReadDrive(const Reader& reader, const toml::node& node, const std::string& name,
               DriveConfig& drive) {
    const toml::table& table = reader.Table(node, name);
    // Folder and image both store into drive.path, so these flags are what tells afterwards which
    // key was given. The partition's node is kept so that its fault can name its own line.
    bool folder = false, image = false;
    const toml::node* partitionNode = nullptr;
    reader.Keys(
        table, name,
        {
            {"folder",
             [&](const toml::node& n, const std::string& k) {
                 drive.path = reader.Path(n, k);
                 folder = true;
                 // The error code form keeps status from throwing; a path that cannot be looked up
                 // is then reported as a fault of this key.
                 std::error_code error;
                 auto status = std::filesystem::status(drive.path, error);
                 if (!std::filesystem::exists(status))
                     reader.Fail(n, k, "no such folder: " + drive.path.string());
                 if (!std::filesystem::is_directory(status))
                     reader.Fail(n, k, "not a folder: " + drive.path.string());
             }},
            {"image",
             [&](const toml::node& n, const std::string& k) {
                 drive.path = reader.Path(n, k);
                 image = true;
                 RequireFile(reader, n, k, drive.path, "no such image: ");
             }},
            {"partition",
             [&](const toml::node& n, const std::string& k) {
                 // A partition table has four entries, counted here from 1.
                 drive.partition = static_cast<int>(reader.Integer(n, k, 1, 4));
                 partitionNode = &n;
             }},
            {"label",
             [&](const toml::node& n, const std::string& k) {
                 // Upper case comes first, so "Work" is stored as "WORK", as DOS keeps labels.
                 // Eleven characters is the size of the name field in a directory entry.
                 std::string label = UpperAscii(reader.String(n, k));
                 if (label.empty() || label.size() > 11)
                     reader.Fail(n, k, "a label has 1 to 11 characters");
                 // The cast matters where char is signed: a byte from 0x80 up would be negative
                 // there and would be refused as a control character.
                 for (char c : label)
                     if (static_cast<unsigned char>(c) < 0x20 ||
                         std::string_view("\"*+,./:;<=>?[\\]|").find(c) != std::string_view::npos)
                         reader.Fail(n, k,
                                     std::string("character not allowed in a label: '") + c + "'");
                 drive.label = label;
             }},
            {"serial",
             [&](const toml::node& n, const std::string& k) {
                 // The serial may be a string of hexadecimal digits or a plain integer.
                 // "1A2B-3C4D" loses its hyphen and is read as 0x1A2B3C4D.
                 if (auto text = n.value_exact<std::string>()) {
                     // the form DIR shows: "1A2B-3C4D"
                     std::string hex;
                     for (char c : *text)
                         if (c != '-')
                             hex += c;
                     char* end = nullptr;
                     unsigned long value = std::strtoul(hex.c_str(), &end, 16);
                     // At most eight digits are accepted, so the value fits the 32-bit field. A
                     // character that is no hexadecimal digit stops the conversion early and shows
                     // in *end.
                     if (hex.empty() || hex.size() > 8 || *end != 0)
                         reader.Fail(n, k, "expected a serial number like \"1A2B-3C4D\"");
                     drive.serial = static_cast<uint32_t>(value);
                 } else {
                     drive.serial = static_cast<uint32_t>(reader.Integer(n, k, 0, 0xFFFFFFFF));
                 }
             }},
            {"removable", [&](const toml::node& n,
                              const std::string& k) { drive.removable = reader.Bool(n, k); }},
            {"remote",
             [&](const toml::node& n, const std::string& k) { drive.remote = reader.Bool(n, k); }},
            {"readonly", [&](const toml::node& n,
                             const std::string& k) { drive.readOnly = reader.Bool(n, k); }},
            {"write_protected",
             [&](const toml::node& n, const std::string& k) {
                 drive.writeProtected = reader.Bool(n, k);
             }},
        });
    if (folder && image)
        reader.Fail(node, name, "a drive is either a folder or an image, not both");
    if (partitionNode && !image)
        reader.Fail(*partitionNode, name + ".partition", "only an image drive has partitions");
    // The order decides: removable only picks the kind when neither a folder nor an image was
    // given. With one of them it is just a property, as for A: in DefaultMachine.
    if (folder)
        drive.kind = DriveConfig::Kind::Folder;
    else if (image)
        drive.kind = DriveConfig::Kind::Image;
    else if (drive.removable)
        drive.kind = DriveConfig::Kind::EmptyRemovable;
    else
        reader.Fail(node, name, "needs a folder, an image or removable = true");
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Six characters and the closing zero need seven bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Looks beside the executable itself, not in the current directory, through the link that Linux
// keeps for the running process. For /usr/bin/prog it tries /usr/dist and then /usr/share/zorvo;
// the first that is a folder wins.
std::filesystem::path FindDistributionFolder() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw MachineError("cannot find the running program's folder");
    std::filesystem::path bin = exe.parent_path();
    for (const char* candidate : {"../dist", "../share/zorvo"}) {
        std::filesystem::path folder = (bin / candidate).lexically_normal();
        if (std::filesystem::is_directory(folder, error))
            return folder;
    }
    throw MachineError("no distribution folder beside " + bin.string() +
                       " (looked for ../dist and ../share/zorvo)");
}

MachineConfig DefaultMachine(const std::filesystem::path& distributionFolder) {
    MachineConfig config;
    config.start = "A:\\";
    config.monochrome = terminal::TerminalIsMonochrome();
    // The index is the letter: 0 is A: and 2 is C:.
    DriveConfig& a = config.drives[0];
    a.kind = DriveConfig::Kind::Folder;
    a.path = distributionFolder;
    a.removable = true;  // the suite's diskette
    DriveConfig& c = config.drives[2];
    c.kind = DriveConfig::Kind::Folder;
    // Taken once, as an absolute path, so a later change of the process's current directory does
    // not move C:.
    c.path = std::filesystem::current_path();
    return config;
}

namespace {

// One reader per table of the machine file; each checks every key it reads.

void ReadClock(const Reader& reader, const toml::node& n, const std::string& k,
               MachineConfig& config) {
    // Accepts a local date with a time, or a date alone, which means midnight. A time alone is a
    // fault, since the clock needs a day. After these branches both values are set, because Fail
    // does not return.
    std::optional<toml::date> date;
    std::optional<toml::time> time;
    if (auto value = n.value_exact<toml::date_time>()) {
        if (value->offset)
            reader.Fail(n, k, "a DOS clock has no time zone: leave the offset out");
        date = value->date;
        time = value->time;
    } else if (auto day = n.value_exact<toml::date>()) {
        date = *day;
        time = toml::time{0, 0, 0, 0};
    } else {
        reader.Fail(n, k, "expected a date and time like 1992-03-07T09:05:03");
    }
    if (date->year < 1980 || date->year > 2099)
        reader.Fail(n, k, "DOS dates run from 1980 to 2099");
    // DosTime counts hundredths of a second, and one is 10,000,000 nanoseconds: a fraction of .57
    // gives 57. The highest possible fraction gives 99, so the cast loses nothing.
    config.clockDate = DosDate{date->year, date->month, date->day, 0};
    config.clockTime = DosTime{time->hour, time->minute, time->second,
                               static_cast<uint8_t>(time->nanosecond / 10'000'000)};
}

void ReadDrives(const Reader& reader, const toml::node& n, const std::string& k,
                MachineConfig& config) {
    // Holds for each letter the key that first named it, so the message about a second one can
    // quote its spelling and line. The parser does not catch this case, because in TOML "C" and
    // "c" are different keys.
    std::array<const toml::key*, 26> named{};
    for (auto&& [key, node] : reader.Table(n, k)) {
        std::string name = k + "." + std::string(key.str());
        std::string letter = UpperAscii(key.str());
        // This test also guards the array indexes below, which need a letter from A to Z.
        if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
            reader.Fail(key.source().begin.line, name, "bad drive letter");
        // Drive letters have no case: "C" and "c" are one drive.
        if (const toml::key* first = named[letter[0] - 'A'])
            reader.Fail(key.source().begin.line, name,
                        "drive " + letter + ": is named twice (also as '" +
                            std::string(first->str()) + "' on line " +
                            std::to_string(first->source().begin.line) + ")");
        named[letter[0] - 'A'] = &key;
        ReadDrive(reader, node, name, config.drives[letter[0] - 'A']);
    }
}

void ReadMemory(const Reader& reader, const toml::node& n, const std::string& k,
                MachineConfig& config) {
    reader.Keys(reader.Table(n, k), k,
                {
                    {"dump",
                     [&](const toml::node& m, const std::string& mk) {
                         // The path is checked while the file is read, so a missing dump is
                         // reported with its line before any machine is built.
                         config.memoryDump = reader.Path(m, mk);
                         RequireFile(reader, m, mk, config.memoryDump, "no such file: ");
                     }},
                    {"first_mcb",
                     [&](const toml::node& m, const std::string& mk) {
                         config.firstMcb = static_cast<uint16_t>(reader.Integer(m, mk, 0, 0xFFFF));
                     }},
                    {"size",
                     [&](const toml::node& m, const std::string& mk) {
                         // Kilobytes of conventional memory, which ends at 640.
                         config.memoryKb = static_cast<uint16_t>(reader.Integer(m, mk, 64, 640));
                     }},
                });
}

void ReadCmos(const Reader& reader, const toml::node& n, const std::string& k,
              MachineConfig& config) {
    for (auto&& [key, node] : reader.Table(n, k)) {
        std::string name = k + "." + std::string(key.str());
        // The register number is the key itself, written as in "0x19" = 6, which is register 25.
        // The limit of 127 leaves room for 128 registers, and the value must fit in a byte.
        uint32_t reg = reader.KeyNumber(key, name, 127);
        config.cmos[static_cast<uint8_t>(reg)] =
            static_cast<uint8_t>(reader.Integer(node, name, 0, 255));
    }
}

void ReadSensor(const Reader& reader, const toml::node& n, const std::string& k,
                MachineConfig& config) {
    reader.Keys(
        reader.Table(n, k), k,
        {
            {"loaded", [&](const toml::node& m,
                           const std::string& mk) { config.sensorLoaded = reader.Bool(m, mk); }},
            {"word",
             [&](const toml::node& m, const std::string& mk) {
                 config.sensorWord = static_cast<uint16_t>(reader.Integer(m, mk, 0, 0xFFFF));
             }},
        });
}

void ReadKeyboard(const Reader& reader, const toml::node& n, const std::string& k,
                  MachineConfig& config) {
    reader.Keys(reader.Table(n, k), k,
                {
                    {"script",
                     [&](const toml::node& m, const std::string& mk) {
                         config.keyScript = reader.String(m, mk);
                         // The script is parsed here only to check it, and the keys are dropped:
                         // the Machine constructor parses config.keyScript again. Checking it now
                         // gives the fault a file and a line, which the constructor could not.
                         std::vector<ScriptKey> keys;
                         std::string fault;
                         if (!ParseKeyScript(config.keyScript, keys, fault))
                             reader.Fail(m, mk, fault);
                     }},
                });
}

void ReadGeometry(const Reader& reader, const toml::node& n, const std::string& k,
                  MachineConfig& config) {
    for (auto&& [key, node] : reader.Table(n, k)) {
        std::string name = k + "." + std::string(key.str());
        // The key is the BIOS unit number, in which hard disks start at 0x80.
        uint32_t unit = reader.KeyNumber(key, name, 0xFF);
        DiskGeometry geometry;
        // One flag for each key, since a geometry with a part missing is a fault and a default
        // would hide it.
        bool c = false, h = false, s = false;
        reader.Keys(reader.Table(node, name), name,
                    {
                        {"cylinders",
                         [&](const toml::node& m, const std::string& mk) {
                             // These limits follow the BIOS disk calls, where the cylinder has 10
                             // bits (1024 values) and the sector has 6 bits and counts from 1,
                             // hence 63.
                             geometry.cylinders =
                                 static_cast<uint16_t>(reader.Integer(m, mk, 1, 1024));
                             c = true;
                         }},
                        {"heads",
                         [&](const toml::node& m, const std::string& mk) {
                             geometry.heads = static_cast<uint8_t>(reader.Integer(m, mk, 1, 255));
                             h = true;
                         }},
                        {"sectors",
                         [&](const toml::node& m, const std::string& mk) {
                             geometry.sectors = static_cast<uint8_t>(reader.Integer(m, mk, 1, 63));
                             s = true;
                         }},
                    });
        if (!c || !h || !s)
            reader.Fail(node, name, "needs cylinders, heads and sectors");
        config.geometry[static_cast<uint8_t>(unit)] = geometry;
    }
}

// Whole-machine checks, once every key is read: the last drive, the start.
void CheckWholeMachine(const Reader& reader, const toml::node* startNode,
                       const toml::node* lastDriveNode, MachineConfig& config) {
    // Stays -1 when no drive is configured. The test against lastdrive then cannot fail, as the
    // lowest letter gives 0.
    int highest = -1;
    for (int i = 0; i < 26; ++i)
        if (config.drives[i].kind != DriveConfig::Kind::None)
            highest = i;
    // Only a lastdrive written in the file is tested: with D: configured (3), lastdrive "C" (2) is
    // refused.
    if (lastDriveNode && config.lastDrive - 'A' < highest)
        reader.Fail(
            *lastDriveNode, "lastdrive",
            std::string("below the highest drive, ") + static_cast<char>('A' + highest) + ":");
    // The upper-case copy serves these checks only. config.start keeps its spelling, and the
    // Machine constructor raises the letter itself.
    std::string start = UpperAscii(config.start);
    uint32_t startLine = startNode ? startNode->source().begin.line : 1;
    if (start.size() < 2 || start[1] != ':' || start[0] < 'A' || start[0] > 'Z')
        reader.Fail(startLine, "start", "expected a DOS path with its drive, like 'A:\\'");
    // The default start is tested as well, so a file without a start key must describe a drive A:.
    // Whether the directory exists is found out only when the machine is built.
    if (config.drives[start[0] - 'A'].kind == DriveConfig::Kind::None)
        reader.Fail(
            startLine, "start",
            std::string("no drive ") + start[0] + ": in [drives]" +
                (startNode ? "" : " (a machine starts in A:\\ unless start says otherwise)"));
    // Without a lastdrive key the last drive is E: or the highest configured one, whichever is
    // later: C: as the highest gives 'E', G: gives 'G'.
    if (!lastDriveNode && highest >= 0)
        config.lastDrive = static_cast<char>('A' + std::max(highest, 'E' - 'A'));
}

}  // namespace

// Goes through four stages: the file must be a plain file, it must parse as TOML, each key is read
// and checked, and then the whole is checked. The first fault throws, so a caller gets a complete
// configuration or none.
MachineConfig LoadMachineFile(const std::filesystem::path& file) {
    std::error_code kind;
    if (!std::filesystem::exists(file, kind))
        throw MachineError(file.string() + ": no such machine file");
    if (!std::filesystem::is_regular_file(file, kind))
        throw MachineError(file.string() + ": not a file");
    // Must live until the end of the function: startNode and lastDriveNode point into this tree.
    toml::table root;
    try {
        root = ParseTomlFile(file);
    } catch (const toml::parse_error& error) {
        uint32_t line = error.source().begin.line;
        if (line == 0)  // not read at all (a folder, no permission)
            throw MachineError(file.string() + ": " + std::string(error.description()));
        throw MachineError(file.string() + ":" + std::to_string(line) + ": " +
                           std::string(error.description()));
    }
    Reader reader(file);
    MachineConfig config;
    config.machineFile = file;
    // Works on a copy of the path: pc.toml gets pc.state beside it.
    config.stateFile = std::filesystem::path(file).replace_extension(".state");
    // Null means that the key was not given. CheckWholeMachine needs to tell that apart from a key
    // that repeats the default.
    const toml::node* startNode = nullptr;
    const toml::node* lastDriveNode = nullptr;
    // Set before the keys are read, so that a video key overrides what the host terminal suggests.
    config.monochrome = terminal::TerminalIsMonochrome();

    // Turns one of the table readers above into a handler for Keys. The function pointer is
    // captured by value because the parameter is gone once this lambda returns; reader and config
    // are captured by reference and outlive the handlers.
    auto table = [&](void (*read)(const Reader&, const toml::node&, const std::string&,
                                  MachineConfig&)) {
        return [&, read](const toml::node& n, const std::string& k) { read(reader, n, k, config); };
    };
    reader.Keys(root, "",
                {
                    {"start",
                     [&](const toml::node& n, const std::string& k) {
                         // Only stored here. Whether its drive exists can be judged only when the
                         // whole file has been read.
                         config.start = reader.String(n, k);
                         startNode = &n;
                     }},
                    {"program_dir",
                     [&](const toml::node& n, const std::string& k) {
                         config.programDir = reader.String(n, k);
                         // Checks only the form, a second character ':'. Neither the drive nor the
                         // directory is looked up here.
                         if (config.programDir.size() < 2 || config.programDir[1] != ':')
                             reader.Fail(n, k,
                                         "expected a DOS path with its drive, like 'C:\\ZRVO'");
                     }},
                    {"video",
                     [&](const toml::node& n, const std::string& k) {
                         std::string video = reader.String(n, k);
                         if (video == "colour" || video == "color")
                             config.monochrome = false;
                         else if (video == "mono")
                             config.monochrome = true;
                         else
                             reader.Fail(n, k, "expected \"colour\" or \"mono\"");
                     }},
                    {"dos",
                     [&](const toml::node& n, const std::string& k) {
                         std::string version = reader.String(n, k);
                         unsigned major = 0, minor = 0;
                         char extra = 0;
                         // The extra %c catches trailing text: "6.22" gives two conversions,
                         // "6.22a" three and "6" one, and only two are accepted. The part after
                         // the point is read as a whole number, so "6.2" means minor version 2,
                         // not 20.
                         if (std::sscanf(version.c_str(), "%u.%u%c", &major, &minor, &extra) != 2 ||
                             major < 2 || major > 9 || minor > 99)
                             reader.Fail(n, k, "expected a DOS version like \"6.22\"");
                         config.dosMajor = static_cast<uint8_t>(major);
                         config.dosMinor = static_cast<uint8_t>(minor);
                     }},
                    {"lastdrive",
                     [&](const toml::node& n, const std::string& k) {
                         std::string letter = UpperAscii(reader.String(n, k));
                         if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
                             reader.Fail(n, k, "expected a drive letter");
                         config.lastDrive = letter[0];
                         // Marks the letter as chosen by the user: CheckWholeMachine then tests it
                         // instead of working one out.
                         lastDriveNode = &n;
                     }},
                    {"clock", table(ReadClock)},
                    {"wait", [&](const toml::node& n,
                                 const std::string& k) { config.waiting = reader.Bool(n, k); }},
                    {"drives", table(ReadDrives)},
                    {"memory", table(ReadMemory)},
                    {"cmos", table(ReadCmos)},
                    {"sensor", table(ReadSensor)},
                    {"keyboard", table(ReadKeyboard)},
                    {"geometry", table(ReadGeometry)},
                });
    // Must follow Keys, because it compares start, lastdrive and the drives with one another.
    CheckWholeMachine(reader, startNode, lastDriveNode, config);
    return config;
}

}  // namespace platform
