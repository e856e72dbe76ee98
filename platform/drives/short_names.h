// 8.3 names for host folder drives: which host names are already DOS names, and
// the ~N aliases that long names and case collisions get, stable for the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// Is name a DOS 8.3 name (upper case, legal characters, at most one dot)?
bool IsDosName(std::string_view name);
// Upper-cases ASCII letters only (DOS names carry no other case).
std::string UpperAscii(std::string_view text);
// A name of at most 16 characters and no zero byte (every DOS name) as two
// big-endian words, zero-padded: the keys order as the names do as strings.
std::pair<uint64_t, uint64_t> DosNameKey(std::string_view name);

// The DOS names of one host directory. Assignments never change while the
// object lives: a name keeps its alias even after other names come and go.
// Each name has a slot, a small number that stays its own until it is forgotten,
// so that the folder drive keeps what it knows of a name in a table beside this one.
class ShortNames {
  public:
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    ShortNames() = default;
    // Gives every host name of the directory its DOS name (existing ones are kept).
    // slots: receives each host name's slot.
    void Assign(const std::vector<std::string>& hostNames, std::vector<uint32_t>* slots = nullptr);
    // The DOS name given to a host name; empty when it has none.
    const std::string& DosName(std::string_view hostName) const;
    // The host name behind a DOS name; empty when there is none.
    const std::string& HostName(std::string_view dosName) const;
    // Records a host name created under a DOS name (file creation, rename target);
    // its slot.
    uint32_t Bind(const std::string& hostName, const std::string& dosName);
    void Forget(std::string_view hostName);

    // The slot of the name with this DOS name, or kNoSlot; its names.
    uint32_t SlotOfDos(std::string_view dosName) const;
    const std::string& HostAt(uint32_t slot) const { return names_[slot].host; }
    const std::string& DosAt(uint32_t slot) const { return names_[slot].dos; }
    // One past the highest slot.
    uint32_t Slots() const { return static_cast<uint32_t>(names_.size()); }

    // What a later Assign over the same directory cannot work out again, for a
    // directory whose names are let go of: aliases and case collisions in full,
    // and of each other name that is not its own DOS name (lower case) a hash, so
    // that it keeps its upper-case name when a colliding name appears later. A
    // name that is its own DOS name gets it again by itself.
    ShortNames Kept() const;
    // Names held, counting the hashed ones.
    size_t Size() const { return live_ + plainSeen_.size(); }

  private:
    struct Name {
        std::string host;  // empty: a free slot
        std::string dos;
        uint64_t hostHash = 0, dosHash = 0;
    };
    // Slots by the hash of one of their names, open-addressed: 0 is an empty
    // place, kGone one whose slot was taken out, any other value the slot + 1.
    struct Index {
        static constexpr uint32_t kGone = UINT32_MAX;
        std::vector<uint32_t> places;
        size_t used = 0;  // places not empty, the gone ones too
    };
    uint32_t Find(const Index& index, std::string_view key, uint64_t hash, bool byHost) const;
    void Insert(Index& index, uint32_t slot, uint64_t hash);
    void Remove(Index& index, uint32_t slot, uint64_t hash);
    void Grow(Index& index, size_t more, bool byHost);
    uint32_t SlotOfHost(std::string_view hostName) const;
    bool DosTaken(std::string_view dosName) const { return SlotOfDos(dosName) != kNoSlot; }
    // A new slot for a host name that has none; dosName takes it over from any
    // slot it named before.
    uint32_t Add(const std::string& hostName, const std::string& dosName);
    // Add with room made already (Reserve) for the name.
    uint32_t AddReserved(const std::string& hostName, const std::string& dosName);
    void Reserve(size_t more);
    // The alias with the lowest number free for the name's stem.
    std::string MakeAlias(std::string_view hostName);
    // A DOS name no longer taken: the next alias of its stem may take its number.
    void Freed(const std::string& dosName);
    // Binds each of plain (DOS names, in order) to itself when that is all Assign
    // would do with them; false (nothing bound) otherwise.
    bool FreshPlain(const std::vector<std::string>& hostNames, const std::vector<uint32_t>& plain,
                    std::vector<uint32_t>* slots);

    std::vector<Name> names_;
    std::vector<uint32_t> free_;  // slots of names forgotten
    Index byHost_, byDos_;
    size_t live_ = 0;
    std::vector<uint64_t> plainSeen_;  // sorted hashes of host names given their upper case
    // For each stem and width of number ("ANNUA~2.TXT" for ANNUA~10 to ANNUA~99),
    // a number below which every alias is taken: names sharing a prefix get their
    // aliases without trying every number before theirs.
    std::unordered_map<std::string, uint64_t> firstFree_;
};

}  // namespace platform
