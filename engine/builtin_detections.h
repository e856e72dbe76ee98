// The engine's built-in detections 5000 to 5014: viruses whose code is decoded
// at run time or varies, recognised by fixed rules at the traced entry point.
// Their names come from the virus name table.
#pragma once

#include <cstdint>

#include "engine/scan_state.h"

namespace engine {

// Virus numbers of the built-in detections.
enum BuiltinNumber : uint16_t {
    kDetection5000 = 5000,
    kDetection5001 = 5001,
    kDetection5002 = 5002,
    kDetection5003 = 5003,
    kDetection5004 = 5004,
    kDetection5005 = 5005,
    kDetection5008 = 5008,
    kDetection5009 = 5009,
    kDetection5011 = 5011,
    kDetection5012 = 5012,
    kDetection5013 = 5013,
    kDetection5014 = 5014,
};

// Ends a scan with detection number: 1 with the name and number set when the
// virus name table (searched from its last record) holds the number, else 0.
int NamedDetection(ScanState& state, uint16_t number);

// Tries every built-in detection in its fixed order at the current byte;
// callNext tells whether the trace passed a call to the next instruction.
// 1: one fired and was named; 0: none fired, or the one that fired had no name.
int BuiltinDetections(ScanState& state, bool callNext);

}  // namespace engine
