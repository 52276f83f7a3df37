#include "transfer/TransferNames.h"

#include <algorithm>

bool IsNameBelowTarget(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
    if (name.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find_first_of("\\/", start);
        // Without a further separator, npos as the length takes the rest: "a\..\b" gives "a", then
        // "..", and is refused.
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string WhyNotBelowTarget(std::string_view name) {
    if (IsNameBelowTarget(name)) return {};
    // A ":" leads nowhere here, but the platform the archives are made for reads it as a drive or
    // a stream, so no file there can have it.
    if (name.find(':') != std::string_view::npos)
        return "holds \":\", which the game's platform cannot have in a file name";
    return "would lead outside the target directory";
}

std::string ToDiskRelativePath(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
