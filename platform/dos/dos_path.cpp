// Turning the paths programs pass into drive paths, with DOS's rules for
// separators, case, truncation and device names.
#include "platform/dos/dos_path.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine/machine_state.h"

namespace platform {
namespace {

// Characters a DOS name may hold, as a table: names are checked a character at a time.
constexpr std::array<bool, 256> kLegal = [] {
    std::array<bool, 256> legal{};
    for (int c = 0x21; c < 0x100; ++c)
        legal[c] = c != 0x7F;
    for (char c : std::string_view("\"+,/:;<=>[\\]|.*?"))
        legal[static_cast<unsigned char>(c)] = false;
    return legal;
}();

// What each character is to a path: a name character, a separator, the dot
// between name and extension, a wildcard, or one no name may hold.
enum : uint8_t { kName, kSeparator, kDot, kWild, kIllegal };
constexpr std::array<uint8_t, 256> kPathChar = [] {
    std::array<uint8_t, 256> kind{};
    for (int c = 0; c < 0x100; ++c)
        kind[c] = kLegal[c] ? kName : kIllegal;
    kind['\\'] = kind['/'] = kSeparator;
    kind['.'] = kDot;
    kind['?'] = kind['*'] = kWild;
    return kind;
}();
constexpr std::array<char, 256> kUpper = [] {
    std::array<char, 256> upper{};
    for (int c = 0; c < 0x100; ++c)
        upper[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}();

DosPath::Device DeviceFor(std::string_view leaf) {
    // Every device name begins with one of these letters and has 3 to 6 of them.
    if (leaf.size() < 3)
        return DosPath::Device::None;
    switch (leaf[0]) {
        case 'A':
        case 'C':
        case 'L':
        case 'N':
        case 'P':
            break;
        default:
            return DosPath::Device::None;
    }
    std::string_view base = leaf.substr(0, leaf.find('.'));
    if (base == "CON")
        return DosPath::Device::Con;
    if (base == "NUL")
        return DosPath::Device::Nul;
    static constexpr std::array<std::string_view, 10> kOthers = {
        "AUX", "PRN", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4", "CLOCK$"};
    for (std::string_view other : kOthers)
        if (base == other)
            return DosPath::Device::Other;
    return DosPath::Device::None;
}

// One part of a name padded to its field of the 11-character form; '*' fills the
// rest of the field with '?'.
char* Pad(std::string_view part, size_t width, char* out) {
    for (size_t i = 0; i < width; ++i) {
        if (i < part.size() && part[i] == '*') {
            std::fill(out, out + (width - i), '?');
            return out + (width - i);
        }
        *out++ = i < part.size() ? part[i] : ' ';
    }
    return out;
}

// The 11-character form of a name, written to out.
void PadName(std::string_view name, char* out) {
    if (name == "." || name == "..") {
        std::fill(std::copy(name.begin(), name.end(), out), out + 11, ' ');
        return;
    }
    const size_t dot = name.find('.');
    char* rest = Pad(name.substr(0, dot), 8, out);
    Pad(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1), 3, rest);
}

}  // namespace

bool IsDeviceName(std::string_view name) {
    return DeviceFor(name) != DosPath::Device::None;
}

DosError ResolvePath(const MachineState& state, std::string_view input, DosPath& out,
                     bool wildcards) {
    // Every field is set as a fresh DosPath has it; the path is made below, or
    // put back to the root on the way out.
    out.drive = 0;
    out.device = DosPath::Device::None;
    out.wildcards = false;
    const auto fail = [&out](DosError error = DosError::PathNotFound) {
        out.path.assign(1, '\\');
        return error;
    };
    if (input.empty())
        return fail();  // "C:" names a directory, "" names nothing
    uint8_t drive = state.currentDrive;
    if (input.size() >= 2 && input[1] == ':') {
        char letter = input[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z')
            return fail(DosError::InvalidDrive);
        drive = static_cast<uint8_t>(letter - 'A');
        input.remove_prefix(2);
    }
    if (!state.drives[drive])
        return fail(DosError::InvalidDrive);
    out.drive = drive;

    // The path is built in place, one "\NAME" per component; ".." drops the last.
    // The current directory is stored already normalised. A component is never
    // longer than its text, so the path never outgrows the room made here.
    std::string& path = out.path;
    const bool absolute = !input.empty() && (input[0] == '\\' || input[0] == '/');
    std::string_view current = absolute ? std::string_view{} : state.currentDir[drive];
    path.resize(current.size() + input.size() + 2);
    char* const text = path.data();
    size_t length = 0;
    if (!current.empty()) {
        if (current.back() == '\\')
            current.remove_suffix(1);
        text[length++] = '\\';
        std::memcpy(text + length, current.data(), current.size());
        length += current.size();
    }
    if (absolute)
        input.remove_prefix(1);
    if (!input.empty() && (input.back() == '\\' || input.back() == '/'))
        input.remove_suffix(1);  // "DIR\" names the directory
    const size_t size = input.size();
    size_t start = 0;
    while (size > 0) {
        size_t end = start;
        if (end < size && input[end] == '.') {
            // Only "." and ".." begin with a dot: anything else has no name before it.
            while (end < size && input[end] != '\\' && input[end] != '/')
                ++end;
            const std::string_view part = input.substr(start, end - start);
            if (part == "..") {
                const size_t slash = std::string_view(text, length).rfind('\\');
                if (slash == std::string_view::npos)
                    return fail();
                length = slash;
            } else if (part != ".") {
                return fail();
            }
        } else {
            // One component as DOS stores it: upper case, the name cut to 8 and the
            // extension to 3 characters, every character legal (those cut too).
            text[length++] = '\\';
            size_t taken = 0, limit = 8, dotAt = 0;
            bool extension = false, wild = false, wildKept = false;
            for (; end < size; ++end) {
                const unsigned char c = static_cast<unsigned char>(input[end]);
                const uint8_t kind = kPathChar[c];
                if (kind == kName) {
                    if (taken < limit) {  // DOS cuts long names silently
                        text[length++] = kUpper[c];
                        ++taken;
                    }
                    continue;
                }
                if (kind == kSeparator)
                    break;
                if (kind == kIllegal)
                    return fail();
                if (kind == kDot) {
                    if (extension)
                        return fail();
                    extension = true;
                    taken = 0;
                    limit = 3;
                    dotAt = length;
                    text[length++] = '.';
                    continue;
                }
                wild = true;
                if (taken < limit) {
                    text[length++] = static_cast<char>(c);
                    ++taken;
                    wildKept = true;
                }
            }
            if (extension && taken == 0)
                length = dotAt;  // "NAME." is NAME
            if (end == start)
                return fail();  // an empty component
            const bool last = end >= size;
            if (wild && !(wildcards && last))
                return fail();  // '?' and '*' only in the last component of a search
            if (wildKept)
                out.wildcards = true;
        }
        if (end >= size)
            break;
        start = end + 1;
    }
    path.resize(length);
    const size_t leaf = path.empty() ? std::string::npos : path.rfind('\\');
    if (path.empty())
        path.assign(1, '\\');
    if (path.size() + 2 > 127)
        return fail();
    if (leaf != std::string::npos && !out.wildcards)
        out.device = DeviceFor(std::string_view(path).substr(leaf + 1));
    return DosError::None;
}

std::string SearchPattern(std::string_view name) {
    std::string pattern(11, ' ');
    PadName(name, pattern.data());
    return pattern;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    if (name != "." && name != "..") {
        size_t dot = name.find('.');
        if (dot == std::string_view::npos ? name.size() > 8 : dot > 8 || name.size() - dot - 1 > 3)
            return false;  // no 8.3 name: nothing to match
    }
    if (pattern.size() != 11)
        return false;
    if (pattern == "???????????")
        return true;  // "*.*": every 8.3 name
    char padded[11];
    PadName(name, padded);
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != padded[i])
            return false;
    return true;
}

}  // namespace platform
