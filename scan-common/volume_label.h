// The volume label as both scanners write it: the label entry of the drive's root,
// with the '.' that DOS puts between its name and extension parts taken out.
#pragma once

#include <optional>
#include <string>

namespace scan_common {

// The label of drive letter's root ('X:\*.*'), or nullopt when it has none.
std::optional<std::string> VolumeLabel(char letter);

}  // namespace scan_common
