// PadVirusName: every virus name is shown as a field of exactly 16 characters.
#include "zrvoscan/scan_run.h"

namespace zrvoscan {

void PadVirusName(engine::VirusName& name) {
    bool ended = false;
    for (size_t i = 0; i < 16; ++i) {
        if (name[i] == '\0')
            ended = true;
        if (ended)
            name[i] = ' ';
    }
    name[16] = '\0';
}

}  // namespace zrvoscan
