// The host file behind a DOS path of a folder drive, ~N aliases included.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zrvobatch {

// dosPath within the drive ("\\DIR\\LONGNA~1.COM" or "C:\\DIR\\..."); the host path
// relative to root ("dir/long name.com"), or empty when it cannot be worked out.
std::string HostPathBehind(const std::filesystem::path& root, std::string_view dosPath);

}  // namespace zrvobatch
