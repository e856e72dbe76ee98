// Until the decoders land, no file is recognised as packed, so every file is
// scanned as a plain one. Replaced by pklite.cpp, lzexe.cpp, z1.cpp and z2.cpp.
#include "engine/packers/packers.h"

namespace engine {

bool PkliteCheck(const ScanState&) {
    return false;
}
int PkliteScan(ScanState&) {
    return 0;
}
bool LzexeCheck(const ScanState&) {
    return false;
}
int LzexeScan(ScanState&) {
    return 0;
}
bool Z1Check(const ScanState&) {
    return false;
}
int Z1Scan(ScanState&) {
    return 0;
}
bool Z2Check(const ScanState&) {
    return false;
}
int Z2Scan(ScanState&) {
    return 0;
}

}  // namespace engine
