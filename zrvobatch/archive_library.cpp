// Loads libarchive by its shared-object name and looks up the functions the ZIP
// reader uses.
#include "zrvobatch/archive_library.h"

#include <dlfcn.h>

#include <cstring>

namespace zrvobatch {

namespace {

// Every 3.x release keeps this name.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000,
              "the library's shared-object name below belongs to libarchive 3");
// Binds to libarchive at run time, so the program can start without it and report the fault when
// the library is first needed. LoadArchiveLibrary runs Load once; Load tries these names in order
// and has Find fill a table of function pointers. Callers get the complete table or a null pointer
// with a fault text.
constexpr const char* kLibraryNames[] = {"libarchive.so.13", "libarchive.so"};

template <typename Function>
bool Find(void* library, const char* name, Function& function, std::string& fault) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        fault = std::string("libarchive has no ") + name;
        return false;
    }
    static_assert(sizeof function == sizeof address);
    // Copies the bytes because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above ensures that the sizes match.
    std::memcpy(&function, &address, sizeof function);
    return true;
}

struct Loaded {
    ArchiveLibrary functions;
    bool ok = false;
    std::string fault;
};

Loaded Load() {
    Loaded loaded;
    void* library = nullptr;
    for (const char* name : kLibraryNames) {
        // RTLD_NOW resolves the library's own symbols here, so a broken dependency shows up as a
        // load failure and not in a later call.
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            break;
        // Keeps the error for the first name only, even if the second fails too.
        if (loaded.fault.empty()) {
            const char* error = dlerror();
            loaded.fault = error != nullptr ? error : std::string(name) + " cannot be loaded";
        }
    }
    if (library == nullptr)
        return loaded;
    ArchiveLibrary& f = loaded.functions;
    std::string& fault = loaded.fault;
    // Drops the first name's error when the second one loaded.
    fault.clear();
    // Stops at the first missing function, so fault names that one.
    loaded.ok = Find(library, "archive_read_new", f.readNew, fault) &&
                Find(library, "archive_read_support_format_zip", f.supportFormatZip, fault) &&
                Find(library, "archive_read_open_filename", f.openFilename, fault) &&
                Find(library, "archive_read_next_header", f.nextHeader, fault) &&
                Find(library, "archive_read_data_block", f.dataBlock, fault) &&
                Find(library, "archive_read_free", f.readFree, fault) &&
                Find(library, "archive_errno", f.errorNumber, fault) &&
                Find(library, "archive_error_string", f.errorString, fault) &&
                Find(library, "archive_entry_pathname", f.entryPathname, fault) &&
                Find(library, "archive_entry_filetype", f.entryFiletype, fault) &&
                Find(library, "archive_entry_hardlink", f.entryHardlink, fault);
    return loaded;  // the library stays loaded for the rest of the process
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& fault) {
    // Initialised once, even with several threads calling. A failure is kept as well: later calls
    // return the same fault without trying again.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        fault = loaded.fault;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace zrvobatch
