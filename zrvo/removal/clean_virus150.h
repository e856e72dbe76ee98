// The dedicated routine for virus number 150, which keeps the three host bytes
// it overwrote in encoded form: they are decoded and put back in place.
#pragma once

#include <string_view>

namespace zrvo::removal {

// Repairs the infected file itself. True when the host bytes were put back and
// the file cut to the host's length; false when the file was left exactly as it
// was (it prints its own message for an open or read failure).
bool CleanVirus150(std::string_view path);

}  // namespace zrvo::removal
