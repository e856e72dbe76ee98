// INT 24h: the program's critical-error handler, or DOS's own prompt on the
// console with its answer read from the keyboard.
#include "platform/dos/critical_error.h"

#include <array>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// Gets a decision on a drive fault, from the program's handler if one is installed and otherwise
// from a question on the console. The fault code indexes this table to name the fault in the
// message. Abort ends the program here, while the other answers go back to the caller, which has
// to carry them out.
constexpr std::array<const char*, 13> kFaultNames = {
    "Write protect error", "Invalid unit",
    "Not ready",           "Invalid device request",
    "Data error (CRC)",    "Invalid device request parameters",
    "Seek error",          "Invalid media type",
    "Sector not found",    "Printer out of paper error",
    "Write fault error",   "Read fault error",
    "General failure",
};

}  // namespace

std::string CriticalErrorMessage(const CriticalError& error) {
    // Codes past the table read as a general failure. Code 10 while writing to drive 2 gives
    // "Write fault error writing drive C".
    const char* name =
        error.code < kFaultNames.size() ? kFaultNames[error.code] : "General failure";
    return std::string(name) + (error.writing ? " writing drive " : " reading drive ") +
           static_cast<char>('A' + error.drive);
}

CriticalAction RaiseCriticalError(MachineState& state, const CriticalError& error) {
    if (state.criticalDepth > 0)
        return CriticalAction::Fail;  // a fault inside the handler itself
    // The destructor lowers the depth on every way out of the scope, an exception included; a
    // count left raised would make later faults fail without asking.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(state.criticalDepth);

    CriticalAction action;
    if (state.criticalHandler) {
        action = state.criticalHandler(error);
    } else {
        console::WriteConsole("\r\n" + CriticalErrorMessage(error) + "\r\n");
        for (;;) {
            console::WriteConsole("Abort, Retry, Fail?");
            state.BeforeKeyRequest();
            uint8_t answer = static_cast<uint8_t>(state.keyboard.Read() & 0xFF);
            // Folded to upper case for the comparison only; the echo shows the letter as typed.
            char upper = static_cast<char>(answer >= 'a' && answer <= 'z' ? answer - 32 : answer);
            if (upper == 'A' || upper == 'R' || upper == 'F') {
                console::WriteConsole(std::string(1, static_cast<char>(answer)) + "\r\n");
                action = upper == 'A'   ? CriticalAction::Abort
                         : upper == 'R' ? CriticalAction::Retry
                                        : CriticalAction::Fail;
                break;
            }
            // Any other key repeats the question on a new line, without the fault message.
            console::WriteConsole("\r\n");
        }
    }
    if (action == CriticalAction::Abort)
        Exit(0);
    return action;
}

}  // namespace platform
