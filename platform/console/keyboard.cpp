// Key scripts and the BIOS key buffer, and the INT 16h services over them.
#include "platform/keyboard.h"

#include <array>

#include "platform/bios.h"
#include "platform/drives/short_names.h"
#include "platform/machine.h"
#include "platform/machine/machine_state.h"

namespace platform {
namespace {

// Scan codes of the US keyboard for the printable characters, unshifted and
// shifted share one scan code.
struct CharKey {
    char c;
    uint8_t scan;
};
// Searched from the top by exact character, so both cases of a letter need an entry of their own.
constexpr CharKey kCharKeys[] = {
    {'1', 0x02},
    {'!', 0x02},
    {'2', 0x03},
    {'@', 0x03},
    {'3', 0x04},
    {'#', 0x04},
    {'4', 0x05},
    {'$', 0x05},
    {'5', 0x06},
    {'%', 0x06},
    {'6', 0x07},
    {'^', 0x07},
    {'7', 0x08},
    {'&', 0x08},
    {'8', 0x09},
    {'*', 0x09},
    {'9', 0x0A},
    {'(', 0x0A},
    {'0', 0x0B},
    {')', 0x0B},
    {'-', 0x0C},
    {'_', 0x0C},
    {'=', 0x0D},
    {'+', 0x0D},
    {'q', 0x10},
    {'w', 0x11},
    {'e', 0x12},
    {'r', 0x13},
    {'t', 0x14},
    {'y', 0x15},
    {'u', 0x16},
    {'i', 0x17},
    {'o', 0x18},
    {'p', 0x19},
    {'[', 0x1A},
    {'{', 0x1A},
    {']', 0x1B},
    {'}', 0x1B},
    {'a', 0x1E},
    {'s', 0x1F},
    {'d', 0x20},
    {'f', 0x21},
    {'g', 0x22},
    {'h', 0x23},
    {'j', 0x24},
    {'k', 0x25},
    {'l', 0x26},
    {';', 0x27},
    {':', 0x27},
    {'\'', 0x28},
    {'"', 0x28},
    {'`', 0x29},
    {'~', 0x29},
    {'\\', 0x2B},
    {'|', 0x2B},
    {'z', 0x2C},
    {'x', 0x2D},
    {'c', 0x2E},
    {'v', 0x2F},
    {'b', 0x30},
    {'n', 0x31},
    {'m', 0x32},
    {',', 0x33},
    {'<', 0x33},
    {'.', 0x34},
    {'>', 0x34},
    {'/', 0x35},
    {'?', 0x35},
    {' ', 0x39},
    // letters' shifted forms are found through the lower case entries
    {'Q', 0x10},
    {'W', 0x11},
    {'E', 0x12},
    {'R', 0x13},
    {'T', 0x14},
    {'Y', 0x15},
    {'U', 0x16},
    {'I', 0x17},
    {'O', 0x18},
    {'P', 0x19},
    {'A', 0x1E},
    {'S', 0x1F},
    {'D', 0x20},
    {'F', 0x21},
    {'G', 0x22},
    {'H', 0x23},
    {'J', 0x24},
    {'K', 0x25},
    {'L', 0x26},
    {'Z', 0x2C},
    {'X', 0x2D},
    {'C', 0x2E},
    {'V', 0x2F},
    {'B', 0x30},
    {'N', 0x31},
    {'M', 0x32},
};

struct NamedKey {
    // Written in upper case, since KeyForName compares it with the upper-cased token.
    std::string_view name;
    uint16_t code;
};
constexpr NamedKey kNamedKeys[] = {
    {"SPACE", keys::kSpace},    {"ENTER", keys::kEnter},
    {"ESC", keys::kEscape},     {"TAB", keys::kTab},
    {"BKSP", keys::kBackspace}, {"UP", keys::kUp},
    {"DOWN", keys::kDown},      {"LEFT", keys::kLeft},
    {"RIGHT", keys::kRight},    {"HOME", keys::kHome},
    {"END", keys::kEnd},        {"INS", keys::kInsert},
    {"DEL", keys::kDelete},     {"PGUP", keys::kPageUp},
    {"PGDN", keys::kPageDown},  {"CTRL-BREAK", keys::kCtrlBreak},
    {"ESCAPE", keys::kEscape},  {"BACKSPACE", keys::kBackspace},
    {"INSERT", keys::kInsert},  {"DELETE", keys::kDelete},
    {"RETURN", keys::kEnter},
};

// Turns one script token into a key code with the scan code in the high byte and the character in
// the low byte. Names are matched without regard to case, but a single character keeps its case:
// "a" gives 0x1E61 and "A" gives 0x1E41.
std::optional<uint16_t> KeyForName(std::string_view token) {
    if (token.size() == 1) {
        uint16_t code = KeyForCharacter(static_cast<unsigned char>(token[0]));
        if (code != 0)
            return code;
        return std::nullopt;
    }
    std::string name = UpperAscii(token);
    for (const NamedKey& key : kNamedKeys)
        if (key.name == name)
            return key.code;
    // F1 to F10; a longer run of digits is no key (and must not overflow).
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return std::nullopt;
            n = n * 10 + (name[i] - '0');
        }
        // Each function key lies one scan code above the one before, so F10 is kF1 plus 0x0900. F0
        // and F11 upwards are no keys.
        if (n >= 1 && n <= 10)
            return static_cast<uint16_t>(keys::kF1 + ((n - 1) << 8));
        return std::nullopt;
    }
    if (name.size() == 6 && name.compare(0, 5, "CTRL-") == 0 && name[5] >= 'A' && name[5] <= 'Z') {
        uint16_t letter = KeyForCharacter(static_cast<unsigned char>(name[5]));
        // Keeps the letter's scan code and replaces the character by its control code: CTRL-C
        // turns 0x2E43 into 0x2E03, which TakeBreak recognises by its low byte.
        return static_cast<uint16_t>((letter & 0xFF00) | (name[5] - 'A' + 1));
    }
    return std::nullopt;
}

}  // namespace

// Returns 0 for a character that no key produces, such as a control character; KeyForName turns
// that into an unknown key.
uint16_t KeyForCharacter(unsigned char c) {
    for (const CharKey& key : kCharKeys)
        if (static_cast<unsigned char>(key.c) == c)
            return static_cast<uint16_t>(key.scan << 8 | c);
    if (c >= 0x80)
        return c;  // code page 437 characters typed through the keypad: scan code 0
    return 0;
}

// Appends the keys of a blank-separated script to out. At the first unknown token it sets fault
// and returns false, and the keys parsed before that token stay in out.
bool ParseKeyScript(std::string_view script, std::vector<ScriptKey>& out, std::string& fault) {
    size_t i = 0;
    while (i < script.size()) {
        if (script[i] == ' ' || script[i] == '\t' || script[i] == '\n' || script[i] == '\r') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < script.size() && script[end] != ' ' && script[end] != '\t' &&
               script[end] != '\n' && script[end] != '\r')
            ++end;
        std::string_view token = script.substr(i, end - i);
        // Keeps the token with its '@' for the error message, as the prefix is removed from token
        // below.
        std::string_view written = token;
        i = end;
        ScriptKey key;
        if (UpperAscii(token) == "IDLE" || UpperAscii(token) == "SNAP") {
            key.kind = UpperAscii(token) == "IDLE" ? ScriptKey::Kind::Idle : ScriptKey::Kind::Snap;
            out.push_back(key);
            continue;
        }
        // A lone '@' is the key itself; only with something behind it does it mark a typed key.
        if (token.size() > 1 && token[0] == '@') {
            key.kind = ScriptKey::Kind::Typed;
            token.remove_prefix(1);
        }
        std::optional<uint16_t> code = KeyForName(token);
        if (!code) {
            fault = "unknown key '" + std::string(written) + "'";
            return false;
        }
        key.code = *code;
        out.push_back(key);
    }
    return true;
}

void Keyboard::Append(const std::vector<ScriptKey>& keys) {
    script_.insert(script_.end(), keys.begin(), keys.end());
}

// Drops the buffered keys along with the script, so that a typed key already moved over does not
// survive.
void Keyboard::Clear() {
    script_.clear();
    buffer_.clear();
}

// Runs the snapshots that stand at the head of the script and stops at the first other entry. They
// are used up even when no snapshot callback is set.
void Keyboard::TakeSnaps() {
    while (!script_.empty() && script_.front().kind == ScriptKey::Kind::Snap) {
        script_.pop_front();
        if (snapshot_)
            snapshot_();
    }
}

// Tells whether a key is ready, looking first at the buffer, then at the script, then at the
// terminal. While script entries remain, the terminal is not asked. Whenever it returns true the
// key is in buffer_, which TakeBreak depends on.
bool Keyboard::Poll(bool askTerminal) {
    // The break check of a DOS call (askTerminal = false) is no request of the
    // program's, so a SNAP waits for the program's own poll or read.
    if (askTerminal)
        TakeSnaps();
    if (!buffer_.empty())
        return true;
    if (!script_.empty()) {
        ScriptKey head = script_.front();
        // A typed key counts as pressed already, so it moves into the buffer and is reported even
        // to a program that only polls.
        if (head.kind == ScriptKey::Kind::Typed) {
            script_.pop_front();
            buffer_.push_back(head.code);
            return true;
        }
        // One IDLE answers one poll with no key and is then gone; a break check that reaches it
        // uses it up as well.
        if (head.kind == ScriptKey::Kind::Idle)
            script_.pop_front();
        return false;  // a plain key waits for the program to wait
    }
    if (terminal_ && askTerminal)
        if (std::optional<uint16_t> key = terminal_(false)) {
            buffer_.push_back(*key);
            return true;
        }
    return false;
}

// Delivers the next key, passing over IDLE entries because a waiting program would sit through
// them. With the script "IDLE SNAP A" it drops the IDLE, takes the snapshot and returns 0x1E41.
uint16_t Keyboard::Read() {
    TakeSnaps();
    if (!buffer_.empty()) {
        uint16_t code = buffer_.front();
        buffer_.pop_front();
        return code;
    }
    while (!script_.empty()) {
        ScriptKey head = script_.front();
        script_.pop_front();
        // Snapshots that stood behind an IDLE were out of TakeSnaps' reach and are taken here,
        // before the key after them is delivered.
        if (head.kind == ScriptKey::Kind::Snap) {
            if (snapshot_)
                snapshot_();
        } else if (head.kind != ScriptKey::Kind::Idle) {
            return head.code;
        }
    }
    if (terminal_)
        if (std::optional<uint16_t> key = terminal_(true))
            return *key;
    // Without this a program waiting for a key after its script has run out would never end.
    throw MachineError("no keyboard input left");
}

// Removes the key at the head of the buffer only if it is a break key; another key stays there for
// the program's next read. Break keys further back are not seen until they reach the head.
bool Keyboard::TakeBreak() {
    if (!Poll(false))
        return false;
    uint16_t head = buffer_.front();
    if (head != keys::kCtrlBreak && (head & 0xFF) != 0x03)
        return false;
    buffer_.pop_front();
    return true;
}

namespace bios {

// Both machine hooks run before the keyboard is touched, in the same order as in KeyWaiting.
uint16_t ReadKey() {
    MachineState& state = Machine::Current().State();
    state.BeforeKeyRequest();
    state.NoteInterrupt();
    return state.keyboard.Read();
}

bool KeyWaiting() {
    MachineState& state = Machine::Current().State();
    state.BeforeKeyRequest();
    state.NoteInterrupt();
    return state.keyboard.Poll();
}

}  // namespace bios

}  // namespace platform
