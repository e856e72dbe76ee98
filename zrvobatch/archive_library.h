// libarchive, loaded the first time an archive is opened rather than when the
// program starts: it brings a dozen libraries of its own (XML, ICU, compressors),
// whose loading would otherwise come before every run, archives or not.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace zrvobatch {

struct ArchiveLibrary {
    decltype(&::archive_read_new) readNew = nullptr;
    decltype(&::archive_read_support_format_zip) supportFormatZip = nullptr;
    decltype(&::archive_read_open_filename) openFilename = nullptr;
    decltype(&::archive_read_next_header) nextHeader = nullptr;
    decltype(&::archive_read_data_block) dataBlock = nullptr;
    decltype(&::archive_read_free) readFree = nullptr;
    decltype(&::archive_errno) errorNumber = nullptr;
    decltype(&::archive_error_string) errorString = nullptr;
    decltype(&::archive_entry_pathname) entryPathname = nullptr;
    decltype(&::archive_entry_filetype) entryFiletype = nullptr;
    decltype(&::archive_entry_hardlink) entryHardlink = nullptr;
};

// The library, loaded once per process; null with fault set when it (or one of its
// functions) is missing.
const ArchiveLibrary* LoadArchiveLibrary(std::string& fault);

}  // namespace zrvobatch
