// 8.3 names for host folder drives: which host names are already DOS names, and
// the ~N aliases that long names and case collisions get, stable for the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/drives/node_pool.h"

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
class ShortNames {
  public:
    ShortNames() = default;
    // Gives every host name of the directory its DOS name (existing ones are kept).
    // dosNames: receives each host name's DOS name, valid until names change.
    void Assign(const std::vector<std::string>& hostNames,
                std::vector<const std::string*>* dosNames = nullptr);
    // The DOS name given to a host name; empty when it has none.
    const std::string& DosName(const std::string& hostName) const;
    // The host name behind a DOS name; empty when there is none.
    const std::string& HostName(const std::string& dosName) const;
    // Records a host name created under a DOS name (file creation, rename target).
    void Bind(const std::string& hostName, const std::string& dosName);
    void Forget(const std::string& hostName);

    // What a later Assign over the same directory cannot work out again, for a
    // directory whose names are let go of: aliases and case collisions in full,
    // and of each other name that is not its own DOS name (lower case) a hash, so
    // that it keeps its upper-case name when a colliding name appears later. A
    // name that is its own DOS name gets it again by itself.
    ShortNames Kept() const;
    // Names held, counting the hashed ones.
    size_t Size() const { return toDos_.size() + plainSeen_.size(); }

  private:
    // Maps whose nodes come from operator new, for names kept long (Kept()).
    struct Plain {};
    explicit ShortNames(Plain);
    // The alias with the lowest number free for the name's stem.
    std::string MakeAlias(std::string_view hostName);
    // A DOS name no longer taken: the next alias of its stem may take its number.
    void Freed(const std::string& dosName);
    // Bind for a host name that has no DOS name yet: its DOS name as held, or
    // nullptr when the host name had one after all (bound again).
    const std::string* BindNew(const std::string& hostName, const std::string& dosName);
    // Binds each of plain (DOS names, in order) to itself when that is all Assign
    // would do with them; false (nothing bound) otherwise.
    bool FreshPlain(const std::vector<std::string>& hostNames, const std::vector<uint32_t>& plain,
                    std::vector<const std::string*>* dosNames);
    using Map = std::unordered_map<std::string, std::string, std::hash<std::string>,
                                   std::equal_to<std::string>,
                                   PoolAllocator<std::pair<const std::string, std::string>>>;
    Map toDos_;
    Map toHost_;
    std::vector<uint64_t> plainSeen_;  // sorted hashes of host names given their upper case
    // For each stem and width of number ("ANNUA~2.TXT" for ANNUA~10 to ANNUA~99),
    // a number below which every alias is taken: names sharing a prefix get their
    // aliases without trying every number before theirs.
    std::unordered_map<std::string, uint64_t> firstFree_;
};

}  // namespace platform
