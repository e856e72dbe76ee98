// The programs' view of the machine's address space.
#include "platform/memory.h"

#include "platform/bios/hardware_state.h"

namespace platform::memory {

// Gives programs direct spans over the current machine's memory and reads that wrap at its end.
// The reads reduce addresses modulo kAddressSpace; users of the two spans must keep within bounds
// themselves.
std::span<const uint8_t> View() {
    return CurrentHardware().memory;
}

std::span<uint8_t> MutableView() {
    return CurrentHardware().memory;
}

uint8_t ReadByte(FarPointer at) {
    return View()[at.Linear() % kAddressSpace];
}

uint16_t ReadWord(FarPointer at) {
    std::span<const uint8_t> m = View();
    uint32_t linear = at.Linear();
    // Each byte wraps by itself: a word at FFFFFh takes its high byte from address 0.
    return static_cast<uint16_t>(m[linear % kAddressSpace] | m[(linear + 1) % kAddressSpace] << 8);
}

void Read(uint32_t linear, std::span<uint8_t> out) {
    std::span<const uint8_t> m = View();
    linear %= kAddressSpace;
    // For four bytes at FFFFEh, first is 2 and the loop below fetches addresses 0 and 1.
    size_t first = std::min<size_t>(out.size(), kAddressSpace - linear);
    std::copy_n(m.begin() + linear, first, out.begin());
    // Past 1 MiB the 8086 wraps to address 0.
    for (size_t i = first; i < out.size(); ++i)
        out[i] = m[(i - first) % kAddressSpace];
}

FarPointer ListOfLists() {
    return CurrentHardware().layout.listOfLists;
}

}  // namespace platform::memory
