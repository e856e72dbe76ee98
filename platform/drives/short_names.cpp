// Short-name assignment in the manner of DOS-compatible long-name file systems:
// a name that is a clean 8.3 name once upper-cased keeps it; anything else
// becomes the first six legal characters, "~N" and the first three of the
// last extension.
#include "platform/drives/short_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "platform/dos/dos_path.h"

namespace platform {
namespace {

// The characters of DOS names, as a table: names are checked a character at a time.
constexpr std::array<bool, 256> kDosChar = [] {
    std::array<bool, 256> dos{};
    for (int c = 'A'; c <= 'Z'; ++c)
        dos[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        dos[c] = true;
    for (char c : std::string_view("!#$%&'()-@^_`{}~"))
        dos[static_cast<unsigned char>(c)] = true;
    return dos;
}();

bool IsDosChar(unsigned char c) {
    return kDosChar[c];
}

const std::string kEmpty;

// Puts indices of DOS names in the order of their names.
void SortDosNames(const std::vector<std::string>& names, std::vector<uint32_t>& indices) {
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, uint32_t>> keys;
    keys.reserve(indices.size());
    for (uint32_t i : indices)
        keys.emplace_back(DosNameKey(names[i]), i);
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < keys.size(); ++k)
        indices[k] = keys[k].second;
}

// The key of the aliases of one stem and width of number: "ANNUA~2.TXT".
std::string StemKey(std::string_view prefix, size_t digits, std::string_view ext) {
    std::string key(prefix);
    key += '~';
    key += std::to_string(digits);
    key += '.';
    key += ext;
    return key;
}

// Is upper the upper case of text (ASCII letters only, as UpperAscii makes it)?
bool IsUpperOf(std::string_view upper, std::string_view text) {
    if (upper.size() != text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// A hash of a name for the indexes: names are short, so eight bytes are taken at
// a time and mixed once at the end.
uint64_t HostHash(std::string_view name) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    }
    if (at < name.size()) {
        uint64_t word = 0;
        std::memcpy(&word, name.data() + at, name.size() - at);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    }
    hash ^= hash >> 29;
    hash *= 0x94D049BB133111EBull;
    return hash ^ (hash >> 32);
}

}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::pair<uint64_t, uint64_t> DosNameKey(std::string_view name) {
    unsigned char text[16] = {};
    std::memcpy(text, name.data(), std::min<size_t>(name.size(), 16));
    uint64_t high, low;
    std::memcpy(&high, text, 8);
    std::memcpy(&low, text + 8, 8);
    if constexpr (std::endian::native == std::endian::little)
        return {__builtin_bswap64(high), __builtin_bswap64(low)};
    return {high, low};
}

bool IsDosName(std::string_view name) {
    // Up to 8 DOS characters, then at most one dot and 1 to 3 more.
    size_t i = 0;
    const size_t size = name.size();
    while (i < size && i < 9 && IsDosChar(static_cast<unsigned char>(name[i])))
        ++i;
    if (i == 0 || i > 8)
        return false;
    if (i == size)
        return true;
    if (name[i] != '.')
        return false;
    const size_t ext = size - i - 1;
    if (ext == 0 || ext > 3)
        return false;
    for (size_t j = i + 1; j < size; ++j)
        if (!IsDosChar(static_cast<unsigned char>(name[j])))
            return false;
    return true;
}

std::string ShortNames::MakeAlias(std::string_view hostName) {
    std::string_view stem = hostName;
    while (!stem.empty() && stem.front() == '.')
        stem.remove_prefix(1);
    size_t lastDot = stem.rfind('.');
    std::string_view base = stem.substr(0, lastDot);
    std::string_view ext =
        lastDot == std::string_view::npos ? std::string_view{} : stem.substr(lastDot + 1);
    auto clean = [](std::string_view part, size_t limit) {
        std::string out;
        for (char raw : part) {
            if (out.size() == limit)
                break;
            unsigned char c = static_cast<unsigned char>(raw);
            if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c == ' ' || c == '.')
                continue;
            out += IsDosChar(c) ? static_cast<char>(c) : '_';
        }
        return out;
    };
    std::string cleanBase = clean(base, 8);
    std::string cleanExt = clean(ext, 3);
    if (cleanBase.empty())
        cleanBase.assign(1, '_');
    // The numbers of one width share the stem cut to leave room for them: 1 to 9
    // follow six characters, 10 to 99 five, and so on. Each width starts where
    // its first free number was last found.
    uint64_t first = 1;
    for (size_t digits = 1;; ++digits, first *= 10) {
        const std::string prefix = cleanBase.substr(0, digits <= 7 ? 7 - digits : cleanBase.size());
        auto [hint, added] = firstFree_.try_emplace(StemKey(prefix, digits, cleanExt), first);
        for (uint64_t n = std::max(hint->second, first); n < first * 10; ++n) {
            std::string alias = prefix;
            alias += '~';
            alias += std::to_string(n);
            if (!cleanExt.empty()) {
                alias += '.';
                alias += cleanExt;
            }
            if (!DosTaken(alias)) {
                hint->second = n;
                return alias;
            }
        }
        hint->second = first * 10;
    }
}

void ShortNames::Freed(const std::string& dosName) {
    if (firstFree_.empty())
        return;
    // PREFIX~N.EXT: the number goes back to its stem, when it is below where the
    // stem's next alias would be looked for.
    const size_t dot = dosName.find('.');
    const std::string_view base = std::string_view(dosName).substr(0, dot);
    const size_t tilde = base.rfind('~');
    if (tilde == std::string_view::npos || tilde + 1 == base.size() || base[tilde + 1] == '0')
        return;
    uint64_t n = 0;
    for (char c : base.substr(tilde + 1)) {
        if (c < '0' || c > '9')
            return;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    const std::string_view ext =
        dot == std::string::npos ? std::string_view{} : std::string_view(dosName).substr(dot + 1);
    auto hint = firstFree_.find(StemKey(base.substr(0, tilde), base.size() - tilde - 1, ext));
    if (hint != firstFree_.end() && n < hint->second)
        hint->second = n;
}

uint32_t ShortNames::Find(const Index& index, std::string_view key, uint64_t hash,
                          bool byHost) const {
    if (index.places.empty())
        return kNoSlot;
    const size_t mask = index.places.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t place = index.places[at];
        if (place == 0)
            return kNoSlot;
        if (place == Index::kGone)
            continue;
        const Name& name = names_[place - 1];
        if ((byHost ? name.hostHash : name.dosHash) == hash &&
            (byHost ? name.host : name.dos) == key)
            return place - 1;
    }
}

void ShortNames::Insert(Index& index, uint32_t slot, uint64_t hash) {
    const size_t mask = index.places.size() - 1;
    size_t at = hash & mask;
    while (index.places[at] != 0 && index.places[at] != Index::kGone)
        at = (at + 1) & mask;
    if (index.places[at] == 0)
        ++index.used;
    index.places[at] = slot + 1;
}

void ShortNames::Remove(Index& index, uint32_t slot, uint64_t hash) {
    if (index.places.empty())
        return;
    const size_t mask = index.places.size() - 1;
    for (size_t at = hash & mask; index.places[at] != 0; at = (at + 1) & mask)
        if (index.places[at] == slot + 1) {
            index.places[at] = Index::kGone;
            return;
        }
}

void ShortNames::Grow(Index& index, size_t more, bool byHost) {
    // At most half the places in use, the gone ones counted: a search ends soon.
    if (2 * (index.used + more) <= index.places.size())
        return;
    size_t size = 16;
    while (size < 4 * (live_ + more))
        size *= 2;
    std::vector<uint32_t> old(size, 0);
    old.swap(index.places);
    index.used = 0;
    for (uint32_t place : old)
        if (place != 0 && place != Index::kGone) {
            const Name& name = names_[place - 1];
            Insert(index, place - 1, byHost ? name.hostHash : name.dosHash);
        }
}

void ShortNames::Reserve(size_t more) {
    if (free_.size() < more)
        names_.reserve(names_.size() + more - free_.size());
    Grow(byHost_, more, true);
    Grow(byDos_, more, false);
}

uint32_t ShortNames::SlotOfHost(std::string_view hostName) const {
    return Find(byHost_, hostName, HostHash(hostName), true);
}

uint32_t ShortNames::SlotOfDos(std::string_view dosName) const {
    return Find(byDos_, dosName, HostHash(dosName), false);
}

uint32_t ShortNames::Add(const std::string& hostName, const std::string& dosName) {
    Reserve(1);
    return AddReserved(hostName, dosName);
}

uint32_t ShortNames::AddReserved(const std::string& hostName, const std::string& dosName) {
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<uint32_t>(names_.size());
        names_.emplace_back();
    }
    Name& name = names_[slot];
    name.host = hostName;
    name.dos = dosName;
    name.hostHash = HostHash(hostName);
    // Most names are their own DOS names: one hash serves both.
    name.dosHash = dosName == hostName ? name.hostHash : HostHash(dosName);
    if (uint32_t before = Find(byDos_, dosName, name.dosHash, false); before != kNoSlot)
        Remove(byDos_, before, name.dosHash);
    Insert(byHost_, slot, name.hostHash);
    Insert(byDos_, slot, name.dosHash);
    ++live_;
    return slot;
}

void ShortNames::Assign(const std::vector<std::string>& hostNames, std::vector<uint32_t>* slots) {
    // The names are handled by index: a directory's names are sorted and bound
    // without a copy of each.
    if (slots)
        slots->assign(hostNames.size(), kNoSlot);
    std::vector<uint32_t> fresh;
    fresh.reserve(hostNames.size());
    const bool none = live_ == 0;
    for (uint32_t i = 0; i < hostNames.size(); ++i) {
        if (!none)
            if (uint32_t slot = SlotOfHost(hostNames[i]); slot != kNoSlot) {
                if (slots)
                    (*slots)[i] = slot;
                continue;
            }
        fresh.push_back(i);
    }
    if (fresh.empty())
        return;
    Reserve(fresh.size());
    // The slots given, as they are given; a name bound twice (given twice) leaves
    // them all to be looked up again at the end.
    bool again = false;
    auto bindNew = [&](uint32_t i, const std::string& dos) {
        if (SlotOfHost(hostNames[i]) != kNoSlot) {
            Bind(hostNames[i], dos);
            again = true;
            return;
        }
        const uint32_t slot = Add(hostNames[i], dos);
        if (slots)
            (*slots)[i] = slot;
    };
    auto byName = [&](uint32_t a, uint32_t b) { return hostNames[a] < hostNames[b]; };
    std::vector<bool> dosName(hostNames.size());
    for (uint32_t i : fresh)
        dosName[i] = IsDosName(hostNames[i]);
    // A name that already is its own DOS name goes first, so that "README.TXT"
    // keeps its name and "readme.txt" beside it is the one that gets an alias.
    // Such a name is its own upper case. When each of them simply gets itself (no
    // device name, none taken, no kept names), they are put in order as words
    // rather than strings, and only the others are sorted as strings.
    std::vector<uint32_t> plain;
    if (plainSeen_.empty()) {
        for (uint32_t i : fresh)
            if (dosName[i])
                plain.push_back(i);
        SortDosNames(hostNames, plain);
    }
    if (plainSeen_.empty() && FreshPlain(hostNames, plain, slots)) {
        std::erase_if(fresh, [&](uint32_t i) { return dosName[i]; });
        std::sort(fresh.begin(), fresh.end(), byName);
    } else {
        std::sort(fresh.begin(), fresh.end(), byName);
        // A name that had its upper-case name before its directory's names were let
        // go of has it still, whatever name beside it now collides with it.
        if (!plainSeen_.empty())
            std::erase_if(fresh, [&](uint32_t i) {
                const std::string& name = hostNames[i];
                if (!std::binary_search(plainSeen_.begin(), plainSeen_.end(), HostHash(name)))
                    return false;
                std::string upper = UpperAscii(name);
                if (DosTaken(upper))
                    return false;
                const uint32_t slot = Bind(name, upper);
                if (slots)
                    (*slots)[i] = slot;
                return true;
            });
        for (uint32_t i : fresh) {
            if (!dosName[i])
                continue;
            const std::string& name = hostNames[i];
            // A file called "con" would be the console to DOS: it gets an alias.
            if (!IsDeviceName(name) && !DosTaken(name))
                bindNew(i, name);
            else
                bindNew(i, MakeAlias(name));
        }
    }
    for (uint32_t i : fresh) {
        if (dosName[i])
            continue;
        const std::string& name = hostNames[i];
        std::string upper = UpperAscii(name);
        if (IsDosName(upper) && !IsDeviceName(upper) && !DosTaken(upper))
            bindNew(i, upper);
        else
            bindNew(i, MakeAlias(name));
    }
    if (again && slots)
        for (size_t i = 0; i < hostNames.size(); ++i)
            (*slots)[i] = SlotOfHost(hostNames[i]);
}

bool ShortNames::FreshPlain(const std::vector<std::string>& hostNames,
                            const std::vector<uint32_t>& plain, std::vector<uint32_t>* slots) {
    for (uint32_t i : plain)
        if (IsDeviceName(hostNames[i]) || (live_ > 0 && DosTaken(hostNames[i])))
            return false;
    // Each binds to itself, unless a name comes twice: then none of them stays
    // bound, and they go the long way.
    std::vector<uint32_t> bound;
    bound.reserve(plain.size());
    for (uint32_t i : plain) {
        if (SlotOfHost(hostNames[i]) != kNoSlot) {
            for (uint32_t j : bound) {
                Forget(hostNames[j]);
                if (slots)
                    (*slots)[j] = kNoSlot;
            }
            return false;
        }
        const uint32_t slot = AddReserved(hostNames[i], hostNames[i]);
        if (slots)
            (*slots)[i] = slot;
        bound.push_back(i);
    }
    return true;
}

const std::string& ShortNames::DosName(std::string_view hostName) const {
    const uint32_t slot = SlotOfHost(hostName);
    return slot == kNoSlot ? kEmpty : names_[slot].dos;
}

const std::string& ShortNames::HostName(std::string_view dosName) const {
    const uint32_t slot = SlotOfDos(dosName);
    return slot == kNoSlot ? kEmpty : names_[slot].host;
}

uint32_t ShortNames::Bind(const std::string& hostName, const std::string& dosName) {
    Forget(hostName);
    return Add(hostName, dosName);
}

void ShortNames::Forget(std::string_view hostName) {
    const uint32_t slot = SlotOfHost(hostName);
    if (slot == kNoSlot)
        return;
    Name& name = names_[slot];
    Remove(byHost_, slot, name.hostHash);
    if (SlotOfDos(name.dos) == slot)
        Remove(byDos_, slot, name.dosHash);
    Freed(name.dos);
    name.host.clear();
    name.dos.clear();
    free_.push_back(slot);
    --live_;
}

ShortNames ShortNames::Kept() const {
    // A name whose DOS name is not its upper case (an alias) is kept in full. So
    // is a name whose DOS name is its upper case while another name shares that
    // upper case: the other one holds an alias, so only the aliases' upper cases
    // need looking up. Of the rest, a name with lower-case letters leaves a hash.
    ShortNames kept;
    kept.plainSeen_ = plainSeen_;
    std::vector<bool> keep(names_.size());
    for (uint32_t slot = 0; slot < names_.size(); ++slot) {
        const Name& name = names_[slot];
        // A DOS name has no lower case: one the same as its host name is its upper case.
        if (name.host.empty() || name.dos == name.host || IsUpperOf(name.dos, name.host))
            continue;
        keep[slot] = true;
        if (uint32_t other = SlotOfDos(UpperAscii(name.host));
            other != kNoSlot && other != slot && IsUpperOf(names_[other].dos, names_[other].host))
            keep[other] = true;
    }
    for (uint32_t slot = 0; slot < names_.size(); ++slot) {
        const Name& name = names_[slot];
        if (name.host.empty())
            continue;
        if (keep[slot])
            kept.Add(name.host, name.dos);
        else if (name.host != name.dos)
            kept.plainSeen_.push_back(name.hostHash);
    }
    std::sort(kept.plainSeen_.begin(), kept.plainSeen_.end());
    kept.plainSeen_.erase(std::unique(kept.plainSeen_.begin(), kept.plainSeen_.end()),
                          kept.plainSeen_.end());
    return kept;
}

}  // namespace platform
