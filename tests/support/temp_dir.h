// A temporary host folder for one test, removed with everything in it when the
// object goes. Write and Read take '/'-separated paths relative to the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvo::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes a file (making its folders); the bytes are taken as they are.
    void Write(std::string_view relative, std::string_view bytes) const;
    // The whole file; empty when it does not exist.
    std::string Read(std::string_view relative) const;
    bool Exists(std::string_view relative) const;

  private:
    std::filesystem::path path_;
};

}  // namespace zorvo::testing
