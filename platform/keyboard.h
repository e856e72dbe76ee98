// The BIOS keyboard: a buffer of key codes (scan code << 8 | character), fed
// first by key scripts and then by the host terminal.
//
// Key scripts model a person at the keyboard, key by key:
//   KEY   typed when the program next waits for a key (a poll does not see it yet)
//   @KEY  typed while the program works: the next poll sees it waiting
//   IDLE  one poll that finds no key (a blocking read passes over it)
//   SNAP  no key: the screen is written to a screen file when the program next
//         asks for a key (a wait or a poll), before it gets that key
// Names: a single character stands for itself; SPACE ENTER ESC TAB BKSP UP DOWN
// LEFT RIGHT HOME END INS DEL PGUP PGDN F1-F10 CTRL-A..CTRL-Z CTRL-C CTRL-BREAK
// (any case).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace keys {
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEscape = 0x011B;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kSpace = 0x3920;
constexpr uint16_t kCtrlC = 0x2E03;
constexpr uint16_t kCtrlBreak = 0x0000;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kInsert = 0x5200;
constexpr uint16_t kDelete = 0x5300;
constexpr uint16_t kPageUp = 0x4900;
constexpr uint16_t kPageDown = 0x5100;
constexpr uint16_t kF1 = 0x3B00;  // F1..F10 are 0x3B00..0x4400
}  // namespace keys

// The key code a plain character gives on a US keyboard (0 for none).
uint16_t KeyForCharacter(unsigned char c);

struct ScriptKey {
    enum class Kind { Plain, Typed, Idle, Snap };
    Kind kind = Kind::Plain;
    uint16_t code = 0;
};

// Parses a key script; false with fault set ("unknown key 'XYZ'") on a bad name.
bool ParseKeyScript(std::string_view script, std::vector<ScriptKey>& keys, std::string& fault);

// Asks the terminal for a key: wait = false must not block.
using KeySource = std::function<std::optional<uint16_t>(bool wait)>;

class Keyboard {
  public:
    void Append(const std::vector<ScriptKey>& keys);
    void SetTerminal(KeySource source) { terminal_ = std::move(source); }
    // What a SNAP in the script does when its turn comes.
    void SetSnapshot(std::function<void()> snapshot) { snapshot_ = std::move(snapshot); }

    // INT 16h 01h: is a key waiting? Takes "@" keys and IDLE polls from the script;
    // askTerminal = false leaves the terminal alone (the cheap break check of DOS calls).
    bool Poll(bool askTerminal = true);
    // INT 16h 00h: waits for a key. Throws MachineError "no keyboard input left"
    // when neither the script nor a terminal can give one.
    uint16_t Read();
    // A key that arrives on its own (the terminal's interrupt key).
    void Push(uint16_t code) { buffer_.push_back(code); }
    // The break check of a DOS call: a poll, then a Ctrl-C or Ctrl-Break at the
    // head of the buffer is taken out and reported.
    bool TakeBreak();
    // Nothing in the buffer nor in the script: no break can be waiting.
    bool NothingWaiting() const { return buffer_.empty() && script_.empty(); }
    void Clear();

  private:
    std::deque<ScriptKey> script_;
    std::deque<uint16_t> buffer_;
    KeySource terminal_;
    std::function<void()> snapshot_;
    // Takes the SNAPs at the head of the script.
    void TakeSnaps();
};

}  // namespace platform
