// Drive faults become DOS critical errors (INT 24h): the program's handler
// decides, or DOS's own prompt asks the user. Used by every DOS service that
// touches a drive.
#pragma once

#include <string>

#include "platform/machine/machine_state.h"
#include "platform/program.h"

namespace platform {

// Is this drive result a critical error rather than an ordinary DOS error?
constexpr bool IsCriticalFault(DosError e) {
    switch (e) {
        case DosError::WriteProtect:
        case DosError::UnknownUnit:
        case DosError::NotReady:
        case DosError::CrcError:
        case DosError::SeekError:
        case DosError::SectorNotFound:
        case DosError::WriteFault:
        case DosError::ReadFault:
        case DosError::GeneralFailure:
            return true;
        default:
            return false;
    }
}

// DOS's prompt text for a critical error: "Not ready reading drive A".
std::string CriticalErrorMessage(const CriticalError& error);

// Asks the installed handler or, without one, the user. Abort ends the program.
CriticalAction RaiseCriticalError(MachineState& state, const CriticalError& error);

// Runs a drive operation, turning its critical faults into INT 24h: Retry runs it
// again, Fail (and Ignore) fail the call with FailOnInt24.
template <typename Operation>
DosError CallDrive(MachineState& state, uint8_t drive, bool writing, Operation&& operation) {
    if (writing)
        state.lastRead.closed.reset();  // a closed file is not kept past a change
    for (;;) {
        DosError result = operation();
        if (!IsCriticalFault(result))
            return result;
        state.extendedError = result;
        CriticalError error{drive, writing,
                            static_cast<uint8_t>(static_cast<uint16_t>(result) - 19)};
        if (RaiseCriticalError(state, error) != CriticalAction::Retry)
            return DosError::FailOnInt24;
    }
}

}  // namespace platform
