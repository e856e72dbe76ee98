// Generated host programs for the specimen tests: a COM program that ends at
// once followed by random data, and an EXE program with a 4-paragraph header,
// three relocations and an unaligned size.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/zrvospec/specimens.h"

namespace test_hosts {

using Bytes = std::vector<uint8_t>;

inline void PutW(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline Bytes ComHost(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b = {0xB4, 0x4C, 0xCD, 0x21};
    while (b.size() < size)
        b.push_back(static_cast<uint8_t>(rng()));
    return b;
}

inline Bytes ExeHost(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    b[0] = 'M';
    b[1] = 'Z';
    PutW(b, 2, static_cast<uint16_t>(size % 512));
    PutW(b, 4, static_cast<uint16_t>((size + 511) / 512));
    PutW(b, 6, 3);
    PutW(b, 8, 4);
    PutW(b, 0x0A, 0x20);
    PutW(b, 0x0C, 0xFFFF);
    PutW(b, 0x0E, static_cast<uint16_t>(size / 16));
    PutW(b, 0x10, 0x200);
    PutW(b, 0x14, 0x0003);
    PutW(b, 0x16, 0x0001);
    PutW(b, 0x18, 0x1C);
    for (int i = 0; i < 3; ++i) {
        PutW(b, 0x1C + 4 * i, static_cast<uint16_t>(2 * i));
        PutW(b, 0x1E + 4 * i, static_cast<uint16_t>(8 + i));
    }
    // The entry ends the program at once.
    const uint8_t exit[] = {0xB4, 0x4C, 0xCD, 0x21};
    std::copy(std::begin(exit), std::end(exit), b.begin() + 64 + 0x13);
    return b;
}

struct Host {
    const char* label;
    Bytes bytes;
};

// The hosts every specimen is built around: the built-in one and generated ones.
inline std::vector<Host> Hosts(bool exe) {
    if (exe)
        return {{"built-in EXE", tools::specimens::BuiltinExeHost()},
                {"EXE of 3001 bytes", ExeHost(3001, 7)}};
    return {{"built-in COM", tools::specimens::BuiltinComHost()},
            {"COM of 777 bytes", ComHost(777, 1)},
            {"COM of 300 bytes", ComHost(300, 2)},
            {"COM of 6001 bytes", ComHost(6001, 3)}};
}

}  // namespace test_hosts
