// Short-name assignment in the manner of DOS-compatible long-name file systems:
// a name that is a clean 8.3 name once upper-cased keeps it; anything else
// becomes the first six legal characters, "~N" and the first three of the
// last extension.
#include "platform/short_names.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/dos_path.h"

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

std::string ShortNames::MakeAlias(std::string_view hostName) const {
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
    for (unsigned n = 1;; ++n) {
        std::string tail(1, '~');
        tail += std::to_string(n);
        std::string alias = cleanBase.substr(0, 8 - tail.size());
        alias += tail;
        if (!cleanExt.empty()) {
            alias += '.';
            alias += cleanExt;
        }
        if (!toHost_.contains(alias))
            return alias;
    }
}

void ShortNames::Assign(const std::vector<std::string>& hostNames) {
    // The names are handled by pointer: a directory's names are sorted and bound
    // without a copy of each.
    std::vector<const std::string*> fresh;
    fresh.reserve(hostNames.size());
    const bool none = toDos_.empty();
    for (const std::string& name : hostNames)
        if (none || !toDos_.contains(name))
            fresh.push_back(&name);
    if (fresh.empty())
        return;
    toDos_.reserve(toDos_.size() + fresh.size());
    toHost_.reserve(toHost_.size() + fresh.size());
    std::sort(fresh.begin(), fresh.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    // A name that had its upper-case name before its directory's names were let go
    // of has it still, whatever name beside it now collides with it.
    if (!plainSeen_.empty())
        std::erase_if(fresh, [&](const std::string* name) {
            if (!std::binary_search(plainSeen_.begin(), plainSeen_.end(), HostHash(*name)))
                return false;
            std::string upper = UpperAscii(*name);
            if (toHost_.contains(upper))
                return false;
            Bind(*name, upper);
            return true;
        });
    // A name that already is its own DOS name goes first, so that "README.TXT"
    // keeps its name and "readme.txt" beside it is the one that gets an alias.
    // Such a name is its own upper case.
    std::vector<bool> dosName(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        dosName[i] = IsDosName(*fresh[i]);
    for (bool first : {true, false})
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (dosName[i] != first)
                continue;
            const std::string& name = *fresh[i];
            if (first) {
                // A file called "con" would be the console to DOS: it gets an alias.
                if (!IsDeviceName(name) && !toHost_.contains(name))
                    BindNew(name, name);
                else
                    BindNew(name, MakeAlias(name));
                continue;
            }
            std::string upper = UpperAscii(name);
            if (IsDosName(upper) && !IsDeviceName(upper) && !toHost_.contains(upper))
                BindNew(name, upper);
            else
                BindNew(name, MakeAlias(name));
        }
}

void ShortNames::BindNew(const std::string& hostName, const std::string& dosName) {
    // The same name twice in one Assign binds it again, as Bind does.
    if (!toDos_.emplace(hostName, dosName).second) {
        Bind(hostName, dosName);
        return;
    }
    toHost_.insert_or_assign(dosName, hostName);
}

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
    ShortNames kept;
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
