// The fuzz harnesses: each takes one input and drives one reader of outside
// input with it. libFuzzer runs them in fuzz builds (fuzz_entry.cpp); the
// regression test runs them over the kept inputs in every test build. A harness
// returns 0; a fault it detects beyond the sanitizers' (an escaped exception, a
// broken invariant) ends the process with a message, as libFuzzer expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

int FuzzPatternLoader(const uint8_t* data, size_t size);
int FuzzScanFile(const uint8_t* data, size_t size);
int FuzzDecoders(const uint8_t* data, size_t size);
int FuzzFatImage(const uint8_t* data, size_t size);
int FuzzMachineFile(const uint8_t* data, size_t size);
int FuzzPatternSource(const uint8_t* data, size_t size);

// Ends the run as a finding.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace fuzz
