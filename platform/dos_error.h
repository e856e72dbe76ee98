// DOS error codes, as INT 21h returns them in AX with the carry flag set.
#pragma once

#include <cstdint>

namespace platform {

// [[nodiscard]]: a DOS call whose failure does not matter is written as such,
// static_cast<void>(dos::Close(handle)), never left to look like an oversight.
enum class [[nodiscard]] DosError : uint16_t{
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InsufficientMemory = 8,
    InvalidAccessCode = 12,
    InvalidData = 13,
    InvalidDrive = 15,
    RemoveCurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteProtect = 19,
    UnknownUnit = 20,
    NotReady = 21,
    CrcError = 23,
    SeekError = 25,
    SectorNotFound = 27,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    SharingViolation = 32,
    DiskFull = 39,  // not returned by DOS calls (a short write is), used inside drives
    FileExists = 80,
    CannotMakeDirectory = 82,
    FailOnInt24 = 83,
};

constexpr bool Failed(DosError e) {
    return e != DosError::None;
}

}  // namespace platform
