// The DOS system services: version, date and time (a fixed clock or the host's
// local time), break checking, character I/O, idle; and the BIOS delay.
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine/machine_state.h"

namespace platform {
namespace dos {
namespace {

// Answers DOS's version, date, time, break-flag, key and idle requests and the BIOS delay out of
// the machine's state. Version, date, time and key calls run CheckBreak before they answer; Idle
// and Delay run CheckTermination instead. The clock comes from the configuration when fixed there
// and from the host's local time otherwise. KeyAvailable and ReadChar share pendingScan, which
// carries the second half of an extended key from one call to the next.
uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day) {
    using namespace std::chrono;
    sys_days days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return static_cast<uint8_t>(weekday{days}.c_encoding());
}

struct tm HostNow(uint8_t& hundredths) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    // Whole hundredths, rounded down: 250,000,000 ns gives 25, and the largest tv_nsec,
    // 999,999,999, gives 99.
    hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
    return local;
}

}  // namespace

Version GetVersion() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    return {state.config.dosMajor, state.config.dosMinor};
}

}  // namespace dos

// A fixed date and a fixed time are looked up separately, so one can be set while the other still
// follows the host.
DosDate MachineDate(const MachineState& state) {
    DosDate date;
    if (state.config.clockDate) {
        date = *state.config.clockDate;
    } else {
        uint8_t hundredths = 0;
        struct tm local = dos::HostNow(hundredths);
        // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
        date.year = static_cast<uint16_t>(local.tm_year + 1900);
        date.month = static_cast<uint8_t>(local.tm_mon + 1);
        date.day = static_cast<uint8_t>(local.tm_mday);
    }
    // Worked out for a configured date too, so a dayOfWeek set there is overwritten. 1 January
    // 1980 gives 2, a Tuesday.
    date.dayOfWeek = dos::DayOfWeek(date.year, date.month, date.day);
    return date;
}

DosTime MachineTime(const MachineState& state) {
    if (state.config.clockTime)
        return *state.config.clockTime;
    DosTime time;
    struct tm local = dos::HostNow(time.hundredths);
    time.hour = static_cast<uint8_t>(local.tm_hour);
    time.minute = static_cast<uint8_t>(local.tm_min);
    time.second = static_cast<uint8_t>(local.tm_sec);
    return time;
}

namespace dos {

DosDate GetDate() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    return MachineDate(state);
}

DosTime GetTime() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    return MachineTime(state);
}

// Function 33h is answered before DOS's break check, so that a program can
// switch checking off while a break is pending (the key then stays in the buffer).
bool GetBreakChecking() {
    return CurrentState().breakChecking;
}

void SetBreakChecking(bool on) {
    CurrentState().breakChecking = on;
}

DosError GetExtendedError() {
    return CurrentState().extendedError;
}

void DisplayString(std::string_view text) {
    console::WriteStdout(text);
}

bool KeyAvailable() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    state.BeforeKeyRequest();
    // The second half of an extended key counts as input, though the keyboard buffer may be empty.
    if (state.pendingScan)
        return true;
    return state.keyboard.Poll();
}

// An extended key takes two calls. The key word 0x3B00 (F1) gives 0 now and leaves 0x3B in
// pendingScan, which the next call returns before it looks at the keyboard.
uint8_t ReadChar() {
    MachineState& state = CurrentState();
    state.CheckBreak();
    state.BeforeKeyRequest();
    if (state.pendingScan) {
        uint8_t scan = state.pendingScan;
        state.pendingScan = 0;
        return scan;
    }
    state.NoteInterrupt();
    uint16_t key = state.keyboard.Read();
    // With checking on, a zero key word or character 3 (Ctrl-C) raises a break before it can be
    // handed over. With checking off, Ctrl-C is returned as plain character 3.
    if (state.breakChecking && (key == 0 || (key & 0xFF) == 0x03)) {
        state.pendingBreak = true;
        state.CheckBreak();
    }
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    if (character == 0 || character == 0xE0) {
        state.pendingScan = static_cast<uint8_t>(key >> 8);
        return 0;
    }
    return character;
}

void Idle() {
    MachineState& state = CurrentState();
    state.CheckTermination();
    state.BeforeKeyRequest();
    // The one-millisecond sleep keeps a polling program from using up a host processor; without
    // waiting the call returns at once.
    if (state.config.waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace dos

namespace bios {

// The checks run once, ahead of the sleep, and without waiting the delay takes no host time.
void Delay(uint32_t milliseconds) {
    MachineState& state = CurrentState();
    state.CheckTermination();
    state.BeforeKeyRequest();
    if (state.config.waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace bios
}  // namespace platform
