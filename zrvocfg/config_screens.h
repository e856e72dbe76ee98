// ZRVOCFG's screens: the main screen with its four tabs, the pages that edit
// the record, and the question boxes of the end.
#pragma once

#include <cstdint>

#include "zrvocfg/sensor_settings.h"

namespace zrvocfg {

enum class Question { Completed, NotifySensor, SaveFile };

class ConfigScreens {
  public:
    // Chooses colour or monochrome from the text mode, clears the screen and
    // hides the cursor.
    ConfigScreens();

    // The main menu until the user leaves it and confirms it; every change goes
    // into settings at once.
    void Run(SensorSettings& settings);
    // Asks in a box until Y or N comes; true for Y.
    bool Ask(Question question);
    // The normal cursor, attribute 7 and a cleared screen.
    void End();

  private:
    bool monochrome_ = false;
};

// A key as the screens read it: the character code, or for an extended key
// its scan code times 256.
uint16_t ReadKeyCode();

}  // namespace zrvocfg
