// A collection of inputs for the batch scanner, made by our own builders (images,
// specimens, packers, archives written with libarchive), each with what single
// ZRVOSCAN runs on machines built by hand give for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "zrvobatch/input_result.h"

namespace zrvobatch_test {

// One ZRVOSCAN run on a machine built by hand.
struct HandRun {
    std::string member;  // what the batch names as the member of an archive
    std::array<platform::DriveConfig, 26> drives{};
    std::string tail;                    // e.g. " A: -NM"
    std::vector<std::string> hostPaths;  // host path of each file find, in order ("" none)
};

struct GeneratedInput {
    std::string path;  // the input as given to the batch
    std::string kind;  // what the batch calls it
    std::vector<HandRun> runs;
    std::vector<std::string> problems;  // the batch's exact reasons
    std::vector<std::string> notes;
};

// count inputs in folder, going round the kinds: clean, infected, packed and
// boot-infected floppies, a hard disk with two partitions, a folder, ZIP archives
// of images and of files, a damaged and a truncated image, a ZIP with an entry that
// climbs out, an emulator configuration, a file that is no image, a ZIP with a
// damaged image.
std::vector<GeneratedInput> MakeInputs(const std::filesystem::path& folder, size_t count);

// The distribution folder with the shipped pattern set, compiled into folder.
void MakeDistribution(const std::filesystem::path& folder);

// What the hand-built runs give, as the batch's record: files checked and finds
// read from ZRVOSCAN's screen output.
zrvobatch::InputResult HandResult(const GeneratedInput& input,
                                  const std::filesystem::path& distribution);

}  // namespace zrvobatch_test
