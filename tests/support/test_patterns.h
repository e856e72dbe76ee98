// The small pattern file the menu program's tests start with: one file
// signature (Test.Alpha, number 1001), as HVX$PTN.101's bytes.
#pragma once

#include <string>

namespace zorvo::testing {

std::string TestPatternFile();

}  // namespace zorvo::testing
