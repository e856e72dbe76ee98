// The engine's one set of pattern tables, owned from a successful load until
// FreePatternTables.
#include "engine/pattern_tables.h"

namespace engine {
namespace {
PatternTables tables;
}

const PatternTables& Tables() {
    return tables;
}
PatternTables& MutableTables() {
    return tables;
}

}  // namespace engine
