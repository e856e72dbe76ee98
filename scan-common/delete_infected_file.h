// Deleting an infected file so that nothing of it survives: attributes cleared,
// contents destroyed, then the delete, retried on the user's word.
#pragma once

#include <string_view>

#include "platform/text_stream.h"

namespace scan_common {

// Sets the attributes to archive only and creates the file anew with length 0.
void DestroyFileContents(std::string_view path);

// DestroyFileContents, then delete. When the delete fails the screen shows the error;
// with a record file it is written there too and the delete is given up, otherwise
// Enter tries again and Esc gives up.
void DeleteInfectedFile(std::string_view path, platform::TextStream* record = nullptr);

}  // namespace scan_common
