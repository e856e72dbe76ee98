// DeleteInfectedFile: the contents go before the directory entry does, so a file
// that cannot be deleted is at least no longer infectious.
#include "scan-common/delete_infected_file.h"

#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "scan-common/key_wait.h"

namespace scan_common {

using namespace platform;

void DestroyFileContents(std::string_view path) {
    static_cast<void>(dos::SetAttributes(path, kArchive));
    dos::Handle handle = 0;
    if (Failed(dos::Create(path, 0, handle)))
        return;
    static_cast<void>(dos::SetLength(handle, 0));
    static_cast<void>(dos::Close(handle));
}

void DeleteInfectedFile(std::string_view path, TextStream* record) {
    DestroyFileContents(path);
    const std::string name(path);
    while (Failed(dos::Delete(path))) {
        console::Printf("\n\r");
        console::Printf("    %s deleted error !", name.c_str());
        console::Printf("\n Press [ENTER] to try again, [ESC] to continue.");
        if (record != nullptr) {
            record->Printf("\n");
            record->Printf("    %s deleted error !", name.c_str());
            return;
        }
        if (WaitForKeyIn("\r\x1b") == kEsc)
            return;
    }
}

}  // namespace scan_common
