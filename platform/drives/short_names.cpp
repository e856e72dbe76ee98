// Short-name assignment in the manner of DOS-compatible long-name file systems:
// a name that is a clean 8.3 name once upper-cased keeps it; anything else
// becomes the first six legal characters, "~N" and the first three of the
// last extension.
#include "platform/drives/short_names.h"

#include <algorithm>
#include <array>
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

uint64_t HostHash(const std::string& name) {
    return std::hash<std::string>{}(name);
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
    uint64_t high = 0, low = 0;
    for (int b = 0; b < 8; ++b) {
        high = high << 8 | text[b];
        low = low << 8 | text[8 + b];
    }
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
            if (!toHost_.contains(alias)) {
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

void ShortNames::Assign(const std::vector<std::string>& hostNames,
                        std::vector<const std::string*>* dosNames) {
    // The names are handled by index: a directory's names are sorted and bound
    // without a copy of each.
    if (dosNames)
        dosNames->assign(hostNames.size(), nullptr);
    std::vector<uint32_t> fresh;
    fresh.reserve(hostNames.size());
    const bool none = toDos_.empty();
    for (uint32_t i = 0; i < hostNames.size(); ++i) {
        if (!none)
            if (auto it = toDos_.find(hostNames[i]); it != toDos_.end()) {
                if (dosNames)
                    (*dosNames)[i] = &it->second;
                continue;
            }
        fresh.push_back(i);
    }
    if (fresh.empty())
        return;
    toDos_.reserve(toDos_.size() + fresh.size());
    toHost_.reserve(toHost_.size() + fresh.size());
    // The DOS names given, as they are given; a name bound twice (given twice)
    // leaves them all to be looked up again at the end.
    bool again = false;
    auto bindNew = [&](uint32_t i, const std::string& dos) {
        if (const std::string* given = BindNew(hostNames[i], dos); !given)
            again = true;
        else if (dosNames)
            (*dosNames)[i] = given;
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
    if (plainSeen_.empty() && FreshPlain(hostNames, plain, dosNames)) {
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
                if (toHost_.contains(upper))
                    return false;
                Bind(name, upper);
                if (dosNames)
                    (*dosNames)[i] = &toDos_.find(name)->second;
                return true;
            });
        for (uint32_t i : fresh) {
            if (!dosName[i])
                continue;
            const std::string& name = hostNames[i];
            // A file called "con" would be the console to DOS: it gets an alias.
            if (!IsDeviceName(name) && !toHost_.contains(name))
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
        if (IsDosName(upper) && !IsDeviceName(upper) && !toHost_.contains(upper))
            bindNew(i, upper);
        else
            bindNew(i, MakeAlias(name));
    }
    if (again && dosNames)
        for (size_t i = 0; i < hostNames.size(); ++i)
            (*dosNames)[i] = &toDos_.find(hostNames[i])->second;
}

bool ShortNames::FreshPlain(const std::vector<std::string>& hostNames,
                            const std::vector<uint32_t>& plain,
                            std::vector<const std::string*>* dosNames) {
    for (uint32_t i : plain)
        if (IsDeviceName(hostNames[i]) || (!toHost_.empty() && toHost_.contains(hostNames[i])))
            return false;
    // Each binds to itself, unless a name comes twice: then none of them stays
    // bound, and they go the long way.
    std::vector<uint32_t> bound;
    for (uint32_t i : plain) {
        auto [it, added] = toDos_.emplace(hostNames[i], hostNames[i]);
        if (!added) {
            for (uint32_t j : bound) {
                toDos_.erase(hostNames[j]);
                toHost_.erase(hostNames[j]);
                Freed(hostNames[j]);
                if (dosNames)
                    (*dosNames)[j] = nullptr;
            }
            return false;
        }
        toHost_.emplace(hostNames[i], hostNames[i]);
        if (dosNames)
            (*dosNames)[i] = &it->second;
        bound.push_back(i);
    }
    return true;
}

const std::string* ShortNames::BindNew(const std::string& hostName, const std::string& dosName) {
    // The same name twice in one Assign binds it again, as Bind does.
    auto [it, added] = toDos_.emplace(hostName, dosName);
    if (!added) {
        Bind(hostName, dosName);
        return nullptr;
    }
    toHost_.insert_or_assign(dosName, hostName);
    return &it->second;
}

ShortNames::ShortNames(Plain)
    : toDos_(Map::allocator_type::Plain()), toHost_(Map::allocator_type::Plain()) {}

const std::string& ShortNames::DosName(const std::string& hostName) const {
    auto it = toDos_.find(hostName);
    return it == toDos_.end() ? kEmpty : it->second;
}

const std::string& ShortNames::HostName(const std::string& dosName) const {
    auto it = toHost_.find(dosName);
    return it == toHost_.end() ? kEmpty : it->second;
}

void ShortNames::Bind(const std::string& hostName, const std::string& dosName) {
    Forget(hostName);
    toDos_[hostName] = dosName;
    toHost_[dosName] = hostName;
}

void ShortNames::Forget(const std::string& hostName) {
    auto it = toDos_.find(hostName);
    if (it == toDos_.end())
        return;
    toHost_.erase(it->second);
    Freed(it->second);
    toDos_.erase(it);
}

ShortNames ShortNames::Kept() const {
    // Which upper-case forms more than one host name shares. A host name with no
    // lower-case letter is its own upper case; the others' are made once. They are
    // told apart by hash, and by text only where hashes meet.
    const size_t count = toDos_.size();
    std::vector<std::string> made;
    made.reserve(count);  // never moved: the views below point into it
    std::vector<std::string_view> uppers;
    uppers.reserve(count);
    struct Hashed {
        uint64_t hash;
        uint32_t index;
    };
    std::vector<Hashed> order;
    order.reserve(count);
    for (const auto& [host, dos] : toDos_) {
        std::string_view upper = host;
        if (std::any_of(host.begin(), host.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            made.push_back(UpperAscii(host));
            upper = made.back();
        }
        order.push_back(
            {std::hash<std::string_view>{}(upper), static_cast<uint32_t>(uppers.size())});
        uppers.push_back(upper);
    }
    std::sort(order.begin(), order.end(),
              [](const Hashed& a, const Hashed& b) { return a.hash < b.hash; });
    std::vector<bool> shared(count);
    for (size_t i = 0; i < order.size();) {
        size_t end = i + 1;
        while (end < order.size() && order[end].hash == order[i].hash)
            ++end;
        for (size_t a = i; a < end; ++a)
            for (size_t b = a + 1; b < end; ++b)
                if (uppers[order[a].index] == uppers[order[b].index])
                    shared[order[a].index] = shared[order[b].index] = true;
        i = end;
    }
    // Kept names may stay for the run, a directory's few beside thousands of others.
    ShortNames kept{Plain{}};
    kept.plainSeen_ = plainSeen_;
    size_t i = 0;
    for (const auto& [host, dos] : toDos_) {
        std::string_view upper = uppers[i];
        if (dos != upper || shared[i])
            kept.Bind(host, dos);
        else if (host != dos)
            kept.plainSeen_.push_back(HostHash(host));
        ++i;
    }
    std::sort(kept.plainSeen_.begin(), kept.plainSeen_.end());
    kept.plainSeen_.erase(std::unique(kept.plainSeen_.begin(), kept.plainSeen_.end()),
                          kept.plainSeen_.end());
    return kept;
}

}  // namespace platform
