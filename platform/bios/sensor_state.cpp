// The machine's state file and the boot-time decision whether the sensor loads.
#include <fcntl.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/machine/toml_reader.h"
#include "platform/machine_config.h"
#include "platform/sensor.h"

namespace platform {

// Keeps the machine's record between runs as a small TOML file, and works out from the text of an
// AUTOEXEC.BAT whether the sensor is resident after a boot and with which settings word.
// ReadStateFile looks up the keys that WriteStateFile writes, so a renamed key has to change in
// both. SensorFromAutoexec does not open files itself: it walks the batch lines, tracks drive and
// directories in a BatchPlace, and asks the BootDisk callbacks about the paths it forms. State
// file failures surface as MachineError; a batch file that never starts the sensor gives a default
// result.
std::optional<MachineRecord> ReadStateFile(const std::filesystem::path& file) {
    std::error_code ec;
    // With an error_code, exists does not throw; a path that cannot be examined counts as no state
    // file.
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    toml::table table;
    try {
        table = ParseTomlFile(file);
    } catch (const toml::parse_error& error) {
        // Callers only have to handle MachineError; the message takes the form file:line:
        // description.
        throw MachineError(file.string() + ":" + std::to_string(error.source().begin.line) + ": " +
                           std::string(error.description()));
    }
    MachineRecord record;
    // A missing table or key gives an empty optional, which passes the range check and becomes 0
    // below.
    auto word = table["sensor"]["word"].value<int64_t>();
    if (word && (*word < 0 || *word > 0xFFFF))
        throw MachineError(file.string() + ": sensor word " + std::to_string(*word) +
                           " is not a 16-bit value");
    record.sensorResident = table["sensor"]["resident"].value_or(false);
    record.sensorWord = static_cast<uint16_t>(word.value_or(0));
    record.restartPending = table["machine"]["restart_pending"].value_or(false);
    record.boots = static_cast<uint32_t>(table["machine"]["boots"].value_or(int64_t{0}));
    record.configLoaded = table["machine_file"]["sensor_loaded"].value_or(false);
    // Unlike the sensor's own word, this one is cut to its low 16 bits instead of being refused:
    // 0x12345 is read as 0x2345.
    record.configWord =
        static_cast<uint16_t>(table["machine_file"]["sensor_word"].value_or(int64_t{0}) & 0xFFFF);
    return record;
}

namespace {

// Does the file hold exactly text?
bool HoldsAlready(const std::filesystem::path& file, const std::string& text) {
    // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO without a writer.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The extra byte exposes a longer file: for a text of 300 bytes, a file of 301 or more fills
    // the buffer, and 301 does not match 300.
    std::vector<char> held(text.size() + 1);
    size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, held.data() + got, held.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
        if (got == held.size())
            break;
    }
    ::close(fd);
    // The length is compared first, so memcmp runs only when both buffers hold got valid bytes.
    return got == text.size() && std::memcmp(held.data(), text.data(), got) == 0;
}

}  // namespace

// Builds the complete text first, compares it with what the file holds, and only then replaces the
// file by renaming a finished temporary over it. Readers of the name therefore never meet a
// half-written state.
void WriteStateFile(const std::filesystem::path& file, const MachineRecord& record) {
    char word[8];
    std::snprintf(word, sizeof word, "0x%04X", record.sensorWord);
    std::string text = "# The machine's state between program runs (written by the machine).\n";
    text += "[sensor]\n";
    text += std::string("resident = ") + (record.sensorResident ? "true" : "false") + "\n";
    text += std::string("word = ") + word + "\n\n";
    text += "[machine]\n";
    text += std::string("restart_pending = ") + (record.restartPending ? "true" : "false") + "\n";
    text += "boots = " + std::to_string(record.boots) + "\n\n";
    std::snprintf(word, sizeof word, "0x%04X", record.configWord);
    text += "# What the machine file said when this state began.\n";
    text += "[machine_file]\n";
    text += std::string("sensor_loaded = ") + (record.configLoaded ? "true" : "false") + "\n";
    text += std::string("sensor_word = ") + word + "\n";
    if (HoldsAlready(file, text))
        return;  // a run that changed nothing leaves the file, and the disk, alone
    // The temporary lies beside the target, which keeps the rename within one directory; += adds
    // no separator, so state.toml becomes state.toml.new.
    std::filesystem::path temporary = file;
    temporary += ".new";
    // The temporary file is made afresh: never opened through a link planted in
    // its place, never shared with a file that is already there. A leftover of
    // an interrupted run (or such a link) is removed first; unlinking removes
    // the name, not what a link points to.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw MachineError(temporary.string() +
                           ": cannot write the state file: " + std::strerror(errno));
    bool written = true;
    // write may accept fewer bytes than offered, so the loop continues from what has been taken so
    // far.
    for (size_t done = 0; done < text.size();) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            written = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    // close can report a delayed write error, so its result decides too whether the temporary may
    // replace the old file.
    if (::close(fd) != 0)
        written = false;
    if (!written) {
        ::unlink(temporary.c_str());
        throw MachineError(file.string() + ": cannot write the state file");
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec)
        throw MachineError(file.string() + ": cannot write the state file: " + ec.message());
}

namespace {

// Changes only ASCII letters, whatever the locale; code page bytes from 0x80 up stay as they are.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// Returns a view into the caller's text. The carriage return is stripped at the end because lines
// are split at the line feed alone.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Current drive and per-drive directories of the batch run ("\\", "\\ZRVO").
struct BatchPlace {
    char drive = 'C';
    // Indexed by drive letter minus 'A'. Each entry starts with a backslash and carries no drive
    // letter.
    std::string dirs[26];
    BatchPlace() {
        for (auto& d : dirs)
            d.assign(1, '\\');
    }

    // A DOS path (with or without drive, absolute or relative) as "X:\\A\\B".
    std::string Resolve(std::string_view path) const {
        char d = drive;
        if (path.size() >= 2 && path[1] == ':') {
            d = path[0];
            path.remove_prefix(2);
        }
        // Only upper case drive letters index dirs, so callers pass upper-cased text; the empty
        // string means no usable path.
        if (d < 'A' || d > 'Z')
            return "";
        std::vector<std::string> parts;
        std::string_view base = dirs[d - 'A'];
        // A relative path starts from the directory of the drive it names, not of the current one:
        // with \TOOLS current on D:, "D:X" becomes D:\TOOLS\X.
        std::string start = !path.empty() && (path[0] == '\\' || path[0] == '/')
                                ? std::string()
                                : std::string(base);
        // Doubled separators do no harm, since empty parts are dropped. From \A, "..\B" joins to
        // \A\..\B: A is pushed, then popped, and the result is C:\B on drive C:.
        std::string joined = start + "\\" + std::string(path);
        size_t at = 0;
        while (at <= joined.size()) {
            size_t next = joined.find_first_of("\\/", at);
            if (next == std::string::npos)
                next = joined.size();
            std::string part = joined.substr(at, next - at);
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            at = next + 1;
        }
        std::string full(1, d);
        full += ":";
        for (const std::string& part : parts)
            full += "\\" + part;
        // Only a root ends in a backslash, which SensorFromAutoexec relies on when it appends a
        // file name.
        if (parts.empty())
            full += "\\";
        return full;
    }
};

}  // namespace

// Takes the lines in order, without following jumps or conditions, and stops at the first one that
// starts the sensor from a folder holding its .COM file. Directory changes before that line
// matter, because they decide where a bare program name is looked for.
SensorAtBoot SensorFromAutoexec(std::string_view autoexec, const BootDisk& disk) {
    SensorAtBoot result;
    BatchPlace place;
    // Ctrl-Z ends a DOS text file; whatever follows it is not part of the batch.
    if (size_t eof = autoexec.find('\x1A'); eof != std::string_view::npos)
        autoexec = autoexec.substr(0, eof);
    size_t at = 0;
    while (at < autoexec.size()) {
        size_t end = autoexec.find('\n', at);
        if (end == std::string_view::npos)
            end = autoexec.size();
        // rest, word, program and the other views below point into this string, so they are valid
        // for this pass of the loop only.
        std::string line = Upper(Trim(autoexec.substr(at, end - at)));
        at = end + 1;
        std::string_view rest = Trim(line);
        if (!rest.empty() && rest.front() == '@')
            rest = Trim(rest.substr(1));
        if (rest.empty() || rest.front() == ':')
            continue;
        // Backslash and dot end the word too, so that "CD\ZRVO" and "CD.." are recognised as CD.
        size_t wordEnd = rest.find_first_of(" \t/\\.");
        std::string_view word = rest.substr(0, wordEnd);
        // Drive change ("D:").
        if (rest.size() == 2 && rest[1] == ':' && rest[0] >= 'A' && rest[0] <= 'Z') {
            // The root is asked for in its three-character form, which StartHardware's callback
            // tells apart by length. A drive without a root leaves the current drive unchanged.
            if (disk.isDirectory(std::string(1, rest[0]) + ":\\"))
                place.drive = rest[0];
            continue;
        }
        if (word == "CD" || word == "CHDIR") {
            std::string_view target = Trim(rest.substr(word.size()));
            if (target.empty() || (target.size() == 2 && target[1] == ':'))
                continue;  // shows the directory
            std::string full = place.Resolve(target);
            // Sets the directory of the drive in the path without switching to it: "CD D:\TOOLS"
            // changes entry 3 while place.drive stays. A missing directory changes nothing.
            if (!full.empty() && disk.isDirectory(full))
                place.dirs[full[0] - 'A'] = full.substr(2);
            continue;
        }
        if (word == "LH" || word == "LOADHIGH") {
            rest = Trim(rest.substr(word.size()));
            if (rest.rfind("/L:", 0) == 0)  // LH /L:1,1234 PROGRAM
                rest = Trim(rest.substr(rest.find(' ') == std::string_view::npos ? rest.size()
                                                                                 : rest.find(' ')));
        }
        // The program token: up to a blank or an option.
        std::string_view program = rest.substr(0, rest.find_first_of(" \t/"));
        // The separator stays with the directory part: "D:ZRVOVT" splits into "D:" and "ZRVOVT",
        // so Resolve still sees the drive.
        size_t slash = program.find_last_of("\\:");
        std::string_view dir = slash == std::string_view::npos ? "" : program.substr(0, slash + 1);
        std::string_view name = program.substr(dir.size());
        if (name != "ZRVOVT" && name != "ZRVOVT.COM")
            continue;
        std::string folder = place.Resolve(dir.empty() ? "." : dir);
        if (folder.empty())
            continue;
        std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
        if (!disk.isFile(prefix + "ZRVOVT.COM"))
            continue;  // "Bad command or file name"
        result.resident = true;
        result.word = kSensorDefaultWord;
        // The word is stored low byte first: bytes 34 12 give 0x1234. The inner casts stop a char
        // of 0x80 or more from being sign-extended over the other byte. A missing or shorter file
        // leaves the default word.
        if (auto cfg = disk.readFile(prefix + "ZRVOVT.CFG"); cfg && cfg->size() >= 2)
            result.word = static_cast<uint16_t>(static_cast<uint8_t>((*cfg)[0]) |
                                                static_cast<uint8_t>((*cfg)[1]) << 8);
        return result;
    }
    return result;
}

}  // namespace platform
