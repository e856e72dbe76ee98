// The key-hint lines of the menu program's screens, as mark-up for
// WriteMarkup: each exists in a colour and a monochrome variant with the same
// visible text.
#pragma once

#include <string_view>

namespace zrvo {

// The byte that starts an attribute switch in a key-hint line; the next byte is
// the attribute.
inline constexpr char kAttributeSwitch = '\xFE';

enum class KeyHint {
    Menu,       // main menu, install/uninstall menu
    Info,       // information screens
    Form,       // scan setup form
    Install,    // install drive prompt
    Uninstall,  // uninstall drive prompt
};

std::string_view KeyHintMarkup(KeyHint line, bool colour);

}  // namespace zrvo
