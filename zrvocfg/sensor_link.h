// The private DOS call between ZRVOCFG and a resident sensor.
#pragma once

#include <cstdint>

namespace zrvocfg {

// Asks a resident sensor for its settings word: 0 and the word stored when a
// sensor answered, -1 (word untouched) when none did.
int QuerySensor(uint16_t& settingsWord);

// Hands the sensor a new settings word (the set call, then INT 12h with AH = 33h).
// Nothing comes back: without a sensor DOS simply answers the calls.
void NotifySensor(uint16_t settingsWord);

}  // namespace zrvocfg
