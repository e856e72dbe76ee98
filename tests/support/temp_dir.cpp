// Temporary folders for tests.
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zorvo::testing {

// Gives each object its own host folder, resolves the paths of the other methods against it and
// removes the tree in the destructor. Trouble while making the folder or writing a file throws, so
// a test stops early; the destructor collects errors in an error_code instead, since an exception
// leaving it would end the program.
TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so the name must end in them and the string must be
    // writable; path_ then takes the changed text.
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

// Symbolic links are skipped because setting permissions follows a link and would change its
// target, which may lie outside the folder. The removal is tried even when the walk stopped on an
// error.
TempDir::~TempDir() {
    std::error_code error;
    // Read-only files and folders are made writable first so that all goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (!it->is_symlink())
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

void TempDir::Write(std::string_view relative, std::string_view bytes) const {
    // The path must not begin with a slash: joining an absolute path would replace path_
    // altogether.
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::Read(std::string_view relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::Exists(std::string_view relative) const {
    return std::filesystem::exists(path_ / relative);
}

}  // namespace zorvo::testing
