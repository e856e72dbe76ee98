// Choosing an encoder by name and by the file's type.
#include <cctype>
#include <string>

#include "tools/packers/encoders.h"

namespace tools::packers {

// Maps a name to a Packer and sends a file to that kind's encoder. An unknown name gives nullopt.
// A file of the wrong type gives the same empty vector as a program too large for the layout, so
// callers cannot tell the two apart.
std::optional<Packer> ParsePacker(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "pklite")
        return Packer::kPklite;
    if (lower == "lzexe")
        return Packer::kLzexe;
    if (lower == "z1")
        return Packer::kZ1;
    if (lower == "z2")
        return Packer::kZ2;
    return std::nullopt;
}

std::vector<uint8_t> Pack(Packer packer, std::span<const uint8_t> file) {
    // Files shorter than two bytes count as COM-type; the size test must come first to keep the
    // indexing in range.
    bool exeType = file.size() >= 2 &&
                   ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    switch (packer) {
        case Packer::kPklite:
            return exeType ? PackPkliteExe(file) : PackPkliteCom(file);
        case Packer::kLzexe:
            return exeType ? PackLzexe(file) : std::vector<uint8_t>{};
        case Packer::kZ1:
            return exeType ? std::vector<uint8_t>{} : PackZ1(file);
        case Packer::kZ2:
            return exeType ? std::vector<uint8_t>{} : PackZ2(file);
    }
    return {};
}

}  // namespace tools::packers
