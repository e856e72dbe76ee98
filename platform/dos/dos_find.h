// Find first / find next: DOS wildcard and attribute-mask matching, with each
// search's state in a table keyed from its find record's reserved bytes.
#pragma once

#include <cstdint>

#include "platform/dos_types.h"

namespace platform {

// Does an entry with these attributes pass a DOS search attribute mask?
// Hidden, system and directory entries only when the mask asks for them;
// a mask of the volume label bit alone finds only the label.
bool MatchesAttributeMask(uint8_t attributes, uint8_t mask);

}  // namespace platform
