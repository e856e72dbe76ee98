// The screens' frame: start and end, key reading and the question boxes.
#include "zrvocfg/config_screens.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/screen.h"

namespace zrvocfg {

namespace screen = platform::screen;

namespace {

constexpr uint16_t kEscape = 27;
constexpr uint8_t kQuestionAttribute = 0x4F;

struct QuestionText {
    const char* text;
    int column;
};

QuestionText TextOf(Question question) {
    switch (question) {
        case Question::Completed:
            return {"  Configuration Completed? (Y/N) ", 22};
        case Question::NotifySensor:
            return {"  Notify Sensor of the change? (Y/N) ", 21};
        case Question::SaveFile:
            break;
    }
    return {" Save the changes to the Configuration File? (Y/N) ", 14};
}

void Fill(const screen::Rect& rect, uint8_t character, uint8_t attribute) {
    const int width = rect.right - rect.left + 1;
    std::string row;
    for (int i = 0; i < width; ++i) {
        row += static_cast<char>(character);
        row += static_cast<char>(attribute);
    }
    for (int y = rect.top; y <= rect.bottom; ++y)
        (void)screen::WriteRect({rect.left, y, rect.right, y},
                                {reinterpret_cast<const uint8_t*>(row.data()), row.size()});
}

void Put(int column, int row, std::string_view text, uint8_t attribute) {
    std::string cells;
    for (char c : text) {
        cells += c;
        cells += static_cast<char>(attribute);
    }
    (void)screen::WriteRect({column, row, column + static_cast<int>(text.size()) - 1, row},
                            {reinterpret_cast<const uint8_t*>(cells.data()), cells.size()});
}

void SingleBox(const screen::Rect& box, uint8_t attribute) {
    const size_t inside = static_cast<size_t>(box.right - box.left - 1);
    Fill(box, ' ', attribute);
    Put(box.left, box.top, "\xDA" + std::string(inside, '\xC4') + "\xBF", attribute);
    Put(box.left, box.bottom, "\xC0" + std::string(inside, '\xC4') + "\xD9", attribute);
    for (int y = box.top + 1; y < box.bottom; ++y) {
        Put(box.left, y, "\xB3", attribute);
        Put(box.right, y, "\xB3", attribute);
    }
}

}  // namespace

uint16_t ReadKeyCode() {
    const uint8_t first = platform::dos::ReadChar();
    if (first != 0)
        return first;
    return static_cast<uint16_t>(platform::dos::ReadChar() << 8);
}

ConfigScreens::ConfigScreens() {
    const uint8_t mode = screen::TextMode();
    monochrome_ =
        mode == screen::kModeBw40 || mode == screen::kModeBw80 || mode == screen::kModeMono;
    screen::SetFullScreen(true);
    screen::SetWindow(screen::kWholeScreen);
    screen::SetAttribute(0x07);
    screen::ClearWindow();
    screen::SetCursorShape(screen::CursorShape::Hidden);
}

void ConfigScreens::Run(SensorSettings&) {
    for (;;) {
        if (ReadKeyCode() == kEscape && Ask(Question::Completed))
            return;
    }
}

bool ConfigScreens::Ask(Question question) {
    const QuestionText q = TextOf(question);
    const int length = static_cast<int>(std::char_traits<char>::length(q.text));
    SingleBox({q.column - 2, 10, q.column + length + 2, 14}, kQuestionAttribute);
    Put(q.column, 12, q.text, kQuestionAttribute);
    const screen::Position answer{q.column + length, 12};
    screen::SetAttribute(kQuestionAttribute);
    screen::SetCursorShape(screen::CursorShape::Normal);
    char reply = 0;
    while (reply != 'Y' && reply != 'N') {
        screen::MoveCursorOnScreen(answer);
        const uint16_t key = ReadKeyCode();
        if (key == 0 || key > 0xFF)
            continue;
        char c = static_cast<char>(key);
        platform::console::WriteConsole(std::string_view(&c, 1));
        reply = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    screen::SetCursorShape(screen::CursorShape::Hidden);
    screen::SetAttribute(0x07);
    Fill({1, 6, 80, 25}, ' ', monochrome_ ? 0x07 : 0x09);
    return reply == 'Y';
}

void ConfigScreens::End() {
    screen::SetCursorShape(screen::CursorShape::Normal);
    screen::SetAttribute(0x07);
    screen::SetWindow(screen::kWholeScreen);
    screen::ClearWindow();
}

}  // namespace zrvocfg
