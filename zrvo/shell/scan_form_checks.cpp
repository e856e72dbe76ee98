// IsDriveValid and IsValidPathName, component by component.
#include "zrvo/shell/scan_form_checks.h"

#include <cstdint>

#include "platform/dos.h"

namespace zrvo {

namespace {

// Checks the drive and the path text of the scan form. IsDriveValid asks DOS, while
// IsValidPathName looks at the text alone and does not test whether the path exists. It walks the
// text with one index, which CountPart moves on to the next stop character or to the end.
bool IsNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x3A && byte <= 0x3F)  // : ; < = > ?
        return false;
    switch (c) {
        case ' ':
        case '"':
        case '+':
        case ',':
        case '/':
        case '[':
        case ']':
        case '|':
            return false;
        default:
            return true;
    }
}

// Counts name characters from at up to one of the stop characters or the end;
// false when an invalid character comes first.
bool CountPart(std::string_view text, size_t& at, std::string_view stops, size_t& count) {
    count = 0;
    while (at < text.size() && stops.find(text[at]) == std::string_view::npos) {
        if (!IsNameCharacter(text[at]))
            return false;
        ++count;
        ++at;
    }
    return true;
}

}  // namespace

bool IsDriveValid(char letter) {
    uint16_t attributes = 0;
    // DOS counts drives from 1 here, 'A' being 1 and 'C' 3; 0 would mean the current drive.
    return !platform::Failed(
        platform::dos::IsRemote(static_cast<uint8_t>(letter - 'A' + 1), attributes));
}

bool IsValidPathName(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\\')
            ++at;
        size_t name = 0;
        if (!CountPart(text, at, "\\.", name))
            return false;
        const bool followed = at < text.size();
        // An empty name passes just at the end of the text: "\DOS\" is valid, while "\\DOS" and
        // ".." are not.
        if ((name == 0 && followed) || name > 8)
            return false;
        if (followed && text[at] == '.') {
            ++at;
            size_t extension = 0;
            if (!CountPart(text, at, "\\", extension) || extension > 3)
                return false;
        }
    }
    return true;
}

}  // namespace zrvo
