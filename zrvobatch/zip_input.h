// A ZIP archive unpacked into a temporary folder: its images, each to be scanned as
// an image, and its other files as one folder of DOS files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zrvobatch {

struct UnpackedImage {
    std::string member;          // its path inside the archive
    std::filesystem::path file;  // where it was unpacked
};

struct UnpackedArchive {
    std::filesystem::path files;  // the other files, with the archive's folders
    bool haveFiles = false;
    std::vector<UnpackedImage> images;
    std::vector<std::string> problems;  // entries refused or unreadable; a damaged archive
};

// Is a member an image by its name (.IMG, .IMA, .DSK, .VFD, .FLP, .HDD)?
bool IsImageName(std::string_view member);

// Unpacks archive into folder (which must exist and be empty). Nothing is written
// outside folder: entries with absolute paths, ".." or links are refused, and so is
// an entry that would be written through a link.
UnpackedArchive UnpackZip(const std::filesystem::path& archive,
                          const std::filesystem::path& folder);

}  // namespace zrvobatch
