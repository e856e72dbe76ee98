// The five key-hint lines: segments alternate key names and actions, each
// preceded by its attribute switch.
#include "zrvo/shell/key_hints.h"

#include <array>
#include <initializer_list>
#include <string>

namespace zrvo {

namespace {

// Builds the hint lines in two variants from one list of segments, so that their visible text
// cannot drift apart. Markup writes a switch byte and an attribute before each segment, and Line
// calls it once per palette. Lines keeps the results in a static table made on its first call, and
// KeyHintMarkup returns views into that table, which callers need not copy.
struct HintAttributes {
    char key;
    char action;
};

constexpr HintAttributes kMenuColour{'\x74', '\x70'};  // red and black on light grey
constexpr HintAttributes kFormColour{'\x24', '\x20'};  // red and black on green
constexpr HintAttributes kMonochrome{'\x0F', '\x07'};  // bright and normal

std::string Markup(std::initializer_list<std::string_view> segments, HintAttributes attributes) {
    std::string markup;
    // Segments must alternate, starting with a key name: "ESC", "-Exit " in kMenuColour gives FE
    // 74 ESC FE 70 -Exit.
    bool key = true;
    for (std::string_view segment : segments) {
        markup += kAttributeSwitch;
        markup += key ? attributes.key : attributes.action;
        markup += segment;
        key = !key;
    }
    return markup;
}

struct HintLine {
    std::string colour;
    std::string monochrome;
};

HintLine Line(std::initializer_list<std::string_view> segments, HintAttributes colour) {
    return HintLine{Markup(segments, colour), Markup(segments, kMonochrome)};
}

const std::array<HintLine, 5>& Lines() {
    // The order must follow the KeyHint enumerators, whose values are the indexes: Form is 2 and
    // takes the third line.
    static const std::array<HintLine, 5> lines = {
        Line({"ESC", "-Exit ", "TAB", "-Next Entry ", "ENTER", "-Execute"}, kMenuColour),
        Line({"ESC", "-Exit ", "TAB", "-Next Entry"}, kMenuColour),
        Line(
            {"ESC", "-Exit ", "TAB", "-Next Entry ", "ENTER", "-Execute ", "CTRL C", "-Break Scan"},
            kFormColour),
        Line({"ESC", "-Exit ", "ENTER", "-Execute ", "CTRL C", "-Break Scan"}, kFormColour),
        Line({"ESC", "-Exit ", "ENTER", "-Execute"}, kFormColour),
    };
    return lines;
}

}  // namespace

std::string_view KeyHintMarkup(KeyHint line, bool colour) {
    const HintLine& hint = Lines()[static_cast<size_t>(line)];
    return colour ? hint.colour : hint.monochrome;
}

}  // namespace zrvo
