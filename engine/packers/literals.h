// Literals as the PKLITE, LZEXE and Z2 streams carry them: a control bit, then
// the byte itself. Within one control word a run of them is taken at once.
#pragma once

#include <cstddef>
#include <span>

#include "engine/packers/bit_reader.h"
#include "engine/packers/image_writer.h"

namespace engine::packers {

// Writes the literal whose bit has just been taken and those whose bits
// (literalBit) follow it in the control word; false when the block or the
// image ends first, what was there being written.
inline bool CopyLiterals(BitReader& in, ImageWriter& out, unsigned literalBit) {
    const size_t n = 1 + in.Run(literalBit);
    std::span<const uint8_t> bytes = in.Bytes(n);
    return out.Put(bytes) && bytes.size() == n;
}

}  // namespace engine::packers
