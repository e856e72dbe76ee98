// ZRVOCFG's screens: the main screen with its four tabs and the description
// box, the Sensitivity, Display, Message and Exceptions pages that edit the
// record, and the question boxes of the end. Drawn with the menu program's
// screen primitives.
#pragma once

#include <cstdint>

#include "zrvo/shell/screen_image.h"
#include "zrvocfg/sensor_settings.h"

namespace zrvocfg {

// The screens' attributes, in colour or in monochrome.
struct ConfigAttributes {
    uint8_t descriptionTitle;
    uint8_t text;  // the text attribute once the main screen is drawn
    uint8_t logo;  // also the work area when it is cleared
    uint8_t banner;
    uint8_t descriptionBox;
    uint8_t separator;
    uint8_t tabNormal;  // also the tab shadows
    uint8_t tabSelected;
    uint8_t tabOpened;
    uint8_t sensitivityPage;
    uint8_t sensitivityLabels;  // and the key legend
    uint8_t sensitivitySelection;
    uint8_t sensitivityLit;
    uint8_t exceptionsPage;
    uint8_t exceptionsSlots;  // and the selection frame
    uint8_t exceptionsTitle;
    uint8_t exceptionsNames;
    uint8_t exceptionsLit;
    uint8_t messageFrame;
    uint8_t messageBox;
    uint8_t displayPage;
    uint8_t displayLabels;
    uint8_t displaySelection;
    uint8_t displayLit;
    uint8_t descriptionLines;
    uint8_t question;
};

// BW40, BW80 and MONO (modes 0, 2, 7) take the monochrome set, other modes colour.
ConfigAttributes ChooseConfigAttributes(uint8_t textMode);

enum class Question { Completed, NotifySensor, SaveFile };

class ConfigScreens {
  public:
    // Chooses the attributes from the text mode, clears the screen and hides
    // the cursor.
    ConfigScreens();

    // The main menu until the user leaves it and confirms it; every change goes
    // into settings at once.
    void Run(SensorSettings& settings);
    // Asks in a box until Y or N comes (either case); true for Y.
    bool Ask(Question question);
    // The normal cursor, attribute 7 and a cleared screen.
    void End();

  private:
    enum class TabLook { Normal, Selected, Opened };
    struct Lever;

    void DrawMainScreen();
    void DrawTab(int tab, TabLook look);
    void DrawLogo();
    void DrawDescriptionBox();
    void DrawSeparator();
    void ShowDescription(int tab);
    void ClearWorkArea();
    void DrawLever(const Lever& lever, bool on, bool selected);

    void RunSensitivityPage(SensorSettings& settings);
    void RunDisplayPage(SensorSettings& settings);
    void RunMessagePage(SensorSettings& settings);
    void RunExceptionsPage(SensorSettings& settings);
    // A page of switches: Up and Down move between them with wrap-around, Left
    // turns the current one on, Right off; Esc leaves.
    void RunSwitches(SensorSettings& settings, const Lever* levers, int count);

    zrvo::ScreenState screen_;
    ConfigAttributes colours_;
};

// A double-line frame filled with spaces, width x height cells from (left, top).
void DrawDoubleFrame(zrvo::ScreenState& s, int left, int top, int width, int height, uint8_t attr);

}  // namespace zrvocfg
