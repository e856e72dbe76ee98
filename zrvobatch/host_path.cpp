// Finds the host name behind each DOS name of a path the way the folder drive gives
// them out: the directory's names, in the order the host lists them, get their DOS
// names through the platform's ShortNames, whose assignment depends only on those.
#include "zrvobatch/host_path.h"

#include <system_error>
#include <vector>

#include "platform/drives/short_names.h"

namespace zrvobatch {

namespace {

// The names a folder drive shows in dir: regular files and folders, and links that
// end at one of those inside root.
std::vector<std::string> ShownNames(const std::filesystem::path& root,
                                    const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path canonicalRoot = std::filesystem::canonical(root, error);
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::error_code e;
        if (entry.is_symlink(e)) {
            const auto target = std::filesystem::canonical(entry.path(), e);
            if (e)
                continue;
            const auto relative = target.lexically_relative(canonicalRoot);
            if (relative.empty() || relative.native().starts_with(".."))
                continue;
        }
        if (!entry.is_regular_file(e) && !entry.is_directory(e))
            continue;
        names.push_back(entry.path().filename().string());
    }
    return names;
}

}  // namespace

std::string HostPathBehind(const std::filesystem::path& root, std::string_view dosPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':')
        dosPath.remove_prefix(2);
    std::filesystem::path dir = root;
    std::filesystem::path relative;
    while (!dosPath.empty()) {
        while (!dosPath.empty() && dosPath[0] == '\\')
            dosPath.remove_prefix(1);
        if (dosPath.empty())
            break;
        const size_t end = dosPath.find('\\');
        const std::string component(dosPath.substr(0, end));
        dosPath = end == std::string_view::npos ? std::string_view{} : dosPath.substr(end);
        platform::ShortNames names;
        names.Assign(ShownNames(root, dir));
        const std::string& host = names.HostName(component);
        if (host.empty())
            return {};
        dir /= host;
        relative /= host;
    }
    return relative.string();
}

}  // namespace zrvobatch
