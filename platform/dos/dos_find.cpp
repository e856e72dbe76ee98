// Searches list their directory once, at find first, and keep the listing in a
// table; the record's reserved bytes carry the search's key, as DOS keeps its
// own search state there, so nested searches never disturb each other.
#include "platform/dos/dos_find.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_path.h"
#include "platform/machine/machine_state.h"

namespace platform {
namespace {

constexpr size_t kMaxSearches = 128;
// Marks a record that Stamp has filled. KeyOf takes any other value as a record holding no search.
constexpr uint8_t kTag = 0x5A;

// reserved: [0] drive + 1, [1..11] pattern, [12] mask, [13..16] search key, [17] tag.
void Stamp(dos::FindRecord& record, const Search& search) {
    record.reserved[0] = static_cast<uint8_t>(search.drive + 1);
    std::memcpy(record.reserved + 1, search.pattern.data(), 11);
    record.reserved[12] = search.mask;
    // The id goes in low byte first, whatever the machine's own order: 0x12345678 is stored as 78
    // 56 34 12. KeyOf puts it together the same way.
    for (int i = 0; i < 4; ++i)
        record.reserved[13 + i] = static_cast<uint8_t>(search.id >> (8 * i));
    record.reserved[17] = kTag;
}

uint32_t KeyOf(const dos::FindRecord& record) {
    if (record.reserved[17] != kTag)
        return 0;
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id |= static_cast<uint32_t>(record.reserved[13 + i]) << (8 * i);
    return id;
}

// A label is compared as one run of 11 characters, without splitting at a dot as MatchesPattern
// does. The pattern must have 11 characters, which SearchPattern ensures.
bool MatchesLabel(std::string_view pattern, std::string_view label) {
    std::string padded(label.substr(0, 11));
    padded.resize(11, ' ');
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != padded[i])
            return false;
    return true;
}

// Fills the record with the search's next match; NoMoreFiles at the end.
DosError Advance(MachineState& state, Search& search, dos::FindRecord& record) {
    while (search.next < search.entries.size()) {
        // The position moves on before the tests, so each entry is looked at once and the next
        // call starts after the one returned here.
        const DirEntry& entry = search.entries[search.next++];
        if (!MatchesAttributeMask(entry.attributes, search.mask))
            continue;
        bool label = entry.attributes & kVolumeLabel;
        if (label ? !MatchesLabel(search.pattern, entry.name)
                  : !MatchesPattern(search.pattern, entry.name))
            continue;
        Stamp(record, search);
        record.attribute = entry.attributes;
        record.stamp = entry.stamp;
        record.size = entry.size;
        // Clearing first leaves no remains of a longer earlier name. An 8.3 name needs at most 8 +
        // 1 + 3 = 12 characters.
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, entry.name.data(), std::min<size_t>(entry.name.size(), 12));
        search.lastUse = ++state.searchClock;
        return DosError::None;
    }
    // The id is copied because search lives in the very table being erased from, so the test must
    // not read through it. Callers must not use their reference after NoMoreFiles either.
    uint32_t id = search.id;
    std::erase_if(state.searches, [id](const Search& s) { return s.id == id; });
    return DosError::NoMoreFiles;
}

}  // namespace

bool MatchesAttributeMask(uint8_t attributes, uint8_t mask) {
    if (mask == kVolumeLabel)
        return (attributes & kVolumeLabel) != 0;
    if (attributes & kVolumeLabel)
        return (mask & kVolumeLabel) != 0;
    // Passes when no hidden, system or directory bit is left that the mask lacks: a hidden file
    // fails mask 0 and passes kHidden. Read-only and archive bits never keep an entry out.
    return (attributes & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}

namespace dos {

DosError FindFirst(std::string_view spec, uint8_t attributeMask, FindRecord& record) {
    MachineState& state = CurrentState();
    ScratchPath scratch(state);
    DosPath& resolved = *scratch;
    if (DosError e = BeginPathCall(state, spec, resolved, true); Failed(e))
        return e;
    if (resolved.path == "\\")
        return DosError::NoMoreFiles;
    Search search;
    search.drive = resolved.drive;
    search.mask = attributeMask;
    search.pattern = SearchPattern(resolved.Leaf());
    // Splits directory from pattern: "\A\*.TXT" lists "\A", while "\*.TXT" has its only backslash
    // at 0 and lists the root. dir is a view into resolved.path, which must stay unchanged until
    // List returns.
    const size_t slash = resolved.path.rfind('\\');
    const std::string_view dir =
        slash == 0 ? std::string_view("\\") : std::string_view(resolved.path).substr(0, slash);
    DosError e = CallDrive(state, resolved.drive, false,
                           [&] { return state.drives[resolved.drive]->List(dir, search.entries); });
    if (Failed(e))
        return e == DosError::FileNotFound ? DosError::PathNotFound : e;
    search.id = state.nextSearchId++;
    // Zero is KeyOf's sign for no search, so the counter steps over it when it wraps.
    if (state.nextSearchId == 0)
        state.nextSearchId = 1;
    if (state.searches.size() >= kMaxSearches) {
        // Programs never close a search: the one left alone longest goes.
        auto oldest = std::min_element(
            state.searches.begin(), state.searches.end(),
            [](const Search& a, const Search& b) { return a.lastUse < b.lastUse; });
        // If the program still holds the dropped search's record, its next FindNext finds no such
        // id and gets NoMoreFiles.
        state.searches.erase(oldest);
    }
    state.searches.push_back(std::move(search));
    // Works on the table's own copy, as search was moved from and the progress must last until
    // FindNext.
    DosError found = Advance(state, state.searches.back(), record);
    // A plain name that matches nothing is a missing file; only a wildcard search simply runs out.
    // Advance has already removed the search in both cases.
    if (found == DosError::NoMoreFiles && !resolved.wildcards)
        return DosError::FileNotFound;
    return found;
}

DosError FindNext(FindRecord& record) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    uint32_t id = KeyOf(record);
    auto it = std::find_if(state.searches.begin(), state.searches.end(),
                           [id](const Search& s) { return s.id == id; });
    // Both a record without a key and a finished or dropped search end quietly, so asking again
    // after the end is harmless.
    if (id == 0 || it == state.searches.end())
        return DosError::NoMoreFiles;
    return Advance(state, *it, record);
}

}  // namespace dos
}  // namespace platform
