// Fuzz harness of the pattern compiler's source parser: the input is pattern
// source. A bad source must be refused with PatternSourceError; a good one must
// compile, dump back to source, and compile again to the same bytes.
#include <string>

#include "tests/fuzz/harness.h"
#include "tools/zrvoptn/pattern_source.h"

namespace fuzz {

int FuzzPatternSource(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    zrvoptn::CompiledPatternFile compiled;
    try {
        compiled = zrvoptn::CompilePattern(text, "fuzz.toml");
    } catch (const zrvoptn::PatternSourceError&) {
        return 0;
    }
    std::string dumped = zrvoptn::DumpPatternFile(compiled.bytes, compiled.version);
    try {
        if (zrvoptn::CompilePattern(dumped, "dumped.toml").bytes != compiled.bytes)
            Fail("dumped source compiles to other bytes");
    } catch (const zrvoptn::PatternSourceError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("dumped source does not compile");
    }
    return 0;
}

}  // namespace fuzz
