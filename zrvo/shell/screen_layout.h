// Layout values of the menu program's screens, computed once at start-up from
// the lengths of the strings they are drawn with, and those strings.
#pragma once

#include <string_view>

namespace zrvo {

// Labels whose last character is a single-character input cell when the label
// starts at frameLeft + 10.
inline constexpr std::string_view kDriveFieldLabel = "SELECT DRIVE (A-Z).............: A";
inline constexpr std::string_view kInstallDriveLabel = "INSTALL Zorvo ON DRIVE : C";
inline constexpr std::string_view kUninstallDriveLabel = "UNINSTALL Zorvo ON DRIVE : C";
// The question after which the installation's answer is typed.
inline constexpr std::string_view kStartInstallationQuestion =
    "\n\r        Start Installation ( Y / N ) ?\n\n\n\n";

inline constexpr int kMainFrameWidth = 78;  // the main frame's top line
inline constexpr int kWideBoxWidth = 69;    // the prompt, output and form boxes

struct ScreenLayout {
    int frameLeft = 0;             // 2
    int messageWidth = 0;          // 57: progress lines inside the 69-column boxes
    int formInputColumn = 0;       // 45: the scan setup form's value fields
    int installInputColumn = 0;    // 37
    int uninstallInputColumn = 0;  // 39
    int installAnswerColumn = 0;   // 40
};

// The column of a label's input cell: its last character when it starts at frameLeft + 10.
constexpr int InputCellColumn(std::string_view label, int frameLeft) {
    return static_cast<int>(label.size()) - 1 + frameLeft + 10;
}

constexpr ScreenLayout ComputeLayout() {
    ScreenLayout layout;
    layout.frameLeft = (80 - kMainFrameWidth) / 2 + 1;
    layout.messageWidth = kWideBoxWidth - 12;
    layout.formInputColumn = InputCellColumn(kDriveFieldLabel, layout.frameLeft);
    layout.installInputColumn = InputCellColumn(kInstallDriveLabel, layout.frameLeft);
    layout.uninstallInputColumn = InputCellColumn(kUninstallDriveLabel, layout.frameLeft);
    layout.installAnswerColumn = static_cast<int>(kStartInstallationQuestion.size()) - 4;
    return layout;
}

}  // namespace zrvo
