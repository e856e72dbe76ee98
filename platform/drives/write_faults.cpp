// The one-shot drive write fault behind platform/write_faults.h.
#include "platform/write_faults.h"

#include <atomic>

namespace platform::write_faults {
namespace {
std::atomic<long> failAt{0};
std::atomic<long> seen{0};
}  // namespace

void FailWrite(long n) {
    failAt = n;
    seen = 0;
}

long WritesSeen() {
    return seen;
}

bool TakeFault() {
    const long n = ++seen;
    return failAt > 0 && n == failAt;
}

}  // namespace platform::write_faults
