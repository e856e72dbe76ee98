// The three renames of a safe replacement, each undone when the next fails.
#include "zrvo/install/safe_replace.h"

#include "platform/dos.h"

namespace zrvo::install {

using namespace platform;

std::string AsideName(std::string_view path) {
    std::string aside;
    if (path.size() >= 2 && path[1] == ':')
        aside.assign(path.substr(0, 2));
    aside += "\\ZRVOAUTO.OLD";
    return aside;
}

bool ReplaceFile(std::string_view path, std::string_view replacement) {
    uint8_t attributes = 0;
    if (Failed(dos::GetAttributes(path, attributes)))
        return !Failed(dos::Rename(replacement, path));
    const std::string aside = AsideName(path);
    // A file left under that name by an interrupted run may be someone's only
    // copy: it is never overwritten.
    uint8_t asideAttributes = 0;
    if (!Failed(dos::GetAttributes(aside, asideAttributes)))
        return false;
    if (Failed(dos::Rename(path, aside)))
        return false;
    if (Failed(dos::Rename(replacement, path))) {
        static_cast<void>(dos::Rename(aside, path));
        return false;
    }
    static_cast<void>(dos::Delete(aside));
    return true;
}

}  // namespace zrvo::install
