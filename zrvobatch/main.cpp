// zrvobatch on the host.
#include "zrvobatch/batch.h"

int main(int argc, char** argv) {
    return zrvobatch::Main(argc, argv);
}
