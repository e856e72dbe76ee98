// Short-name assignment in the manner of DOS-compatible long-name file systems:
// a name that is a clean 8.3 name once upper-cased keeps it; anything else
// becomes the first six legal characters, "~N" and the first three of the
// last extension.
#include "platform/short_names.h"

#include <algorithm>
#include <functional>

#include "platform/dos_path.h"

namespace platform {
namespace {

bool IsDosChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    static constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
    return kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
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
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return false;
    if (dot != std::string_view::npos && ext.empty())
        return false;
    for (char c : base)
        if (!IsDosChar(static_cast<unsigned char>(c)))
            return false;
    for (char c : ext)
        if (!IsDosChar(static_cast<unsigned char>(c)))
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
    std::vector<std::string> fresh;
    for (const std::string& name : hostNames)
        if (!toDos_.contains(name))
            fresh.push_back(name);
    if (fresh.empty())
        return;
    toDos_.reserve(toDos_.size() + fresh.size());
    toHost_.reserve(toHost_.size() + fresh.size());
    std::sort(fresh.begin(), fresh.end());
    // A name that had its upper-case name before its directory's names were let go
    // of has it still, whatever name beside it now collides with it.
    if (!plainSeen_.empty())
        std::erase_if(fresh, [&](const std::string& name) {
            std::string upper = UpperAscii(name);
            if (!std::binary_search(plainSeen_.begin(), plainSeen_.end(), HostHash(name)) ||
                toHost_.contains(upper))
                return false;
            Bind(name, upper);
            return true;
        });
    // A name that already is its own DOS name goes first, so that "README.TXT"
    // keeps its name and "readme.txt" beside it is the one that gets an alias.
    std::stable_partition(fresh.begin(), fresh.end(),
                          [](const std::string& name) { return IsDosName(name); });
    for (const std::string& name : fresh) {
        std::string upper = UpperAscii(name);
        // A file called "con" would be the console to DOS: it gets an alias.
        if (IsDosName(upper) && !IsDeviceName(upper) && !toHost_.contains(upper))
            Bind(name, upper);
        else
            Bind(name, MakeAlias(name));
    }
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
    std::unordered_map<std::string, unsigned> sameUpper;
    for (const auto& [host, dos] : toDos_)
        ++sameUpper[UpperAscii(host)];
    ShortNames kept;
    kept.plainSeen_ = plainSeen_;
    for (const auto& [host, dos] : toDos_) {
        std::string upper = UpperAscii(host);
        if (dos != upper || sameUpper[upper] > 1)
            kept.Bind(host, dos);
        else if (host != dos)
            kept.plainSeen_.push_back(HostHash(host));
    }
    std::sort(kept.plainSeen_.begin(), kept.plainSeen_.end());
    kept.plainSeen_.erase(std::unique(kept.plainSeen_.begin(), kept.plainSeen_.end()),
                          kept.plainSeen_.end());
    return kept;
}

}  // namespace platform
