// VolumeLabel: find first with the volume-label attribute alone.
#include "scan-common/volume_label.h"

#include "platform/dos.h"

namespace scan_common {

std::optional<std::string> VolumeLabel(char letter) {
    const std::string root = std::string(1, letter) + ":\\*.*";
    platform::dos::FindRecord entry;
    if (platform::Failed(platform::dos::FindFirst(root, platform::kVolumeLabel, entry)))
        return std::nullopt;
    std::string label = entry.name;
    // DOS splits a long label like a file name, so BACKUPDI.SK1 becomes BACKUPDISK1 again. A label
    // without a dot is returned as it came.
    if (const size_t dot = label.find('.'); dot != std::string::npos)
        label.erase(dot, 1);
    return label;
}

}  // namespace scan_common
