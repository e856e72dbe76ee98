// Terminal key sequences from terminfo, and the decoder over them.
#include "platform/console/terminal_keys.h"

#include <algorithm>
#include <cstdlib>

#include "platform/console/code_page.h"
#include "platform/console/terminfo.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// Turns the bytes a terminal sends into BIOS key codes, one key per call. KeyTableFor builds the
// lookup table from terminfo, and DecodeTerminalKey searches it only for input that starts with an
// Escape byte; other input is mapped directly, as control bytes, ASCII or UTF-8. The decoder keeps
// no state between calls: its result is the number of bytes used up, and 0 means that nothing was
// taken, so the same bytes have to be passed again with more behind them.
struct Capability {
    const char* name;
    uint16_t code;
};
constexpr Capability kCapabilities[] = {
    {"kcuu1", keys::kUp},        {"kcud1", keys::kDown},     {"kcub1", keys::kLeft},
    {"kcuf1", keys::kRight},     {"khome", keys::kHome},     {"kend", keys::kEnd},
    {"kich1", keys::kInsert},    {"kdch1", keys::kDelete},   {"kpp", keys::kPageUp},
    {"knp", keys::kPageDown},    {"kent", keys::kEnter},     {"kcbt", 0x0F00},  // Shift-Tab
    {"kf1", keys::kF1},          {"kf2", keys::kF1 + 0x100}, {"kf3", keys::kF1 + 0x200},
    {"kf4", keys::kF1 + 0x300},  {"kf5", keys::kF1 + 0x400}, {"kf6", keys::kF1 + 0x500},
    {"kf7", keys::kF1 + 0x600},  {"kf8", keys::kF1 + 0x700}, {"kf9", keys::kF1 + 0x800},
    {"kf10", keys::kF1 + 0x900},
};

// Appends the keys of one terminal type. Bytes already in the table are skipped, so the first
// meaning given to a sequence wins; a type that terminfo does not know adds nothing.
void AddFrom(const char* term, KeyTable& table) {
    const Terminfo entry(term);
    if (!entry.Loaded())
        return;
    auto known = [&](const std::string& s) {
        return std::any_of(table.begin(), table.end(),
                           [&](const KeySequence& k) { return k.bytes == s; });
    };
    for (const Capability& capability : kCapabilities) {
        const std::string sequence = entry.String(capability.name);
        // The decoder looks in the table only after an Escape byte, so an entry starting with
        // anything else would never be found.
        if (sequence.empty() || sequence[0] != '\x1b')
            continue;
        if (!known(sequence))
            table.push_back({sequence, capability.code});
        // Three bytes means no parameters: ESC O A gains ESC [ A and the other way round, while
        // ESC [ 5 ~ has four and gets no twin.
        if (sequence.size() == 3 && (sequence[1] == 'O' || sequence[1] == '[')) {
            std::string twin = sequence;
            twin[1] = sequence[1] == 'O' ? '[' : 'O';
            if (!known(twin))
                table.push_back({twin, capability.code});
        }
    }
}

const KeySequence* Find(const KeyTable& table, std::string_view bytes) {
    for (const KeySequence& key : table)
        if (key.bytes == bytes)
            return &key;
    return nullptr;
}

}  // namespace

KeyTable KeyTableFor(const char* term) {
    KeyTable table;
    const char* name = term ? term : std::getenv("TERM");
    if (name && *name)
        AddFrom(name, table);
    // Added last, so that the terminal's own entry keeps its meaning where the two disagree.
    AddFrom("xterm", table);
    return table;
}

size_t DecodeTerminalKey(const KeyTable& table, std::string_view in, bool more,
                         std::optional<uint16_t>& key) {
    key.reset();
    if (in.empty())
        return 0;
    const auto c = static_cast<unsigned char>(in[0]);
    if (c == 0x1B) {
        // The longest sequence of the table that the input starts with; or wait
        // for the rest of one that the input is the start of.
        size_t best = 0;
        bool partial = false;
        for (const KeySequence& k : table) {
            if (in.size() >= k.bytes.size()) {
                if (k.bytes.size() > best && in.compare(0, k.bytes.size(), k.bytes) == 0) {
                    best = k.bytes.size();
                    key = k.code;
                }
            } else if (k.bytes.compare(0, in.size(), in) == 0) {
                partial = true;
            }
        }
        // A longer sequence may still be arriving, so even a complete match is dropped for now.
        // The key is cleared because a result of 0 must not deliver one.
        if (partial && more)
            return key.reset(), 0;
        if (best > 0)
            return best;
        if (in.size() == 1) {
            if (more)
                return 0;
            key = keys::kEscape;
            return 1;
        }
        const char kind = in[1];
        // Only the Escape is used up; the byte after it is decoded by the next call.
        if (kind != '[' && kind != 'O') {
            key = keys::kEscape;  // an Escape followed by ordinary typing
            return 1;
        }
        // A control sequence the table does not hold: parameters, then one final byte.
        size_t end = 2;
        // For ESC [ 1 5 ; 2 ~ the scan stops at index 6, the final byte, and 7 bytes are taken in
        // the end.
        while (end < in.size() && ((in[end] >= '0' && in[end] <= '9') || in[end] == ';'))
            ++end;
        if (end == in.size()) {
            if (more)
                return 0;
            key = keys::kEscape;
            return 1;
        }
        // With a modifier (";N"), the key without it: ESC [ 1 ; 5 A is Up.
        std::string_view params = in.substr(2, end - 2);
        if (size_t semicolon = params.find(';'); semicolon != std::string_view::npos) {
            std::string_view first = params.substr(0, semicolon);
            std::string plain = "\x1b[";
            // ESC [ 5 ; 2 ~ is looked up as ESC [ 5 ~. A first parameter of 1 is dropped before a
            // letter, where it only holds the place, but kept before '~', where it tells keys
            // apart.
            if (!(first == "1" && in[end] != '~'))
                plain += first;
            plain += in[end];
            const KeySequence* found = Find(table, plain);
            if (!found && plain.size() == 3)
                found = Find(table, std::string("\x1bO") + in[end]);
            if (found)
                key = found->code;
        }
        return end + 1;
    }
    // Enter, Backspace and Tab come before the general control range, which would otherwise turn
    // them into Ctrl-M, Ctrl-J, Ctrl-H and Ctrl-I.
    if (c == 0x0D || c == 0x0A) {
        key = keys::kEnter;
        return 1;
    }
    if (c == 0x7F || c == 0x08) {
        key = keys::kBackspace;
        return 1;
    }
    if (c == 0x09) {
        key = keys::kTab;
        return 1;
    }
    if (c < 0x20) {
        if (c >= 1 && c <= 26) {
            // Ctrl-C arrives as 3: the key code of 'c' gives the high byte and 3 itself becomes
            // the low byte.
            uint16_t letter = KeyForCharacter(static_cast<unsigned char>('a' + c - 1));
            key = static_cast<uint16_t>((letter & 0xFF00) | c);
        }
        // Zero and 0x1C to 0x1F are used up without giving a key.
        return 1;
    }
    if (c < 0x80) {
        key = KeyForCharacter(c);
        return 1;
    }
    // UTF-8: the character's code page 437 form, typed as on the keypad.
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A character cut short at the end of input is swallowed whole, without a key.
    if (in.size() < length)
        return more ? 0 : in.size();
    char32_t code = length == 1   ? 0
                    : length == 2 ? (c & 0x1F)
                    : length == 3 ? (c & 0x0F)
                                  : (c & 0x07);
    // Each further byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    if (std::optional<unsigned char> mapped = UnicodeToCp437(code))
        key = KeyForCharacter(*mapped);
    return length;
}

}  // namespace platform
