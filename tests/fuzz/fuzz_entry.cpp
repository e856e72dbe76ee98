// libFuzzer's entry for one harness (chosen at build time by ZORVO_FUZZ_HARNESS).
// An input that takes longer than ZORVO_FUZZ_SLOW_MS milliseconds is a finding
// too: it aborts, and libFuzzer keeps it as a crash input. The default, 500 ms,
// stands for 100 ms of native time: fuzz builds run under AddressSanitizer and
// UndefinedBehaviorSanitizer, which slow this code five- to tenfold.
#include <chrono>
#include <cstdlib>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const long limitMs = [] {
        const char* text = std::getenv("ZORVO_FUZZ_SLOW_MS");
        return text ? std::atol(text) : 500L;
    }();
    static bool first = true;  // the first input also pays for the machine's set-up
    auto start = std::chrono::steady_clock::now();
    fuzz::ZORVO_FUZZ_HARNESS(data, size);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    if (!first && limitMs > 0 && ms > limitMs) {
        std::fprintf(stderr, "fuzz: input of %zu bytes took %lld ms (limit %ld ms)\n", size,
                     static_cast<long long>(ms), limitMs);
        std::abort();
    }
    first = false;
    return 0;
}
