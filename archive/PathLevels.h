// The levels of a path: archive paths separated by "\", disk paths by "/", and typed paths that
// may use either, all walked by one routine.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

inline constexpr std::string_view kArchiveSeparator = "\\";
inline constexpr std::string_view kDiskSeparator = "/";

// Whether the empty levels where two separators meet, or at either end, are visited.
enum class EmptyLevels { Keep, Skip };

// Calls visit(level) for each level of path, split at every character of `separators`, in order.
// A visit that gives a bool stops the walk by giving false. With EmptyLevels::Keep the empty
// path is one empty level and "a\" is "a" and "".
template <typename Visit>
void ForEachLevel(std::string_view path, std::string_view separators, EmptyLevels empty, Visit&& visit) {
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        const std::string_view level = path.substr(start, end - start);
        if (empty == EmptyLevels::Keep || !level.empty()) {
            if constexpr (std::is_same_v<decltype(visit(level)), bool>) {
                if (!visit(level)) return;
            } else {
                visit(level);
            }
        }
        if (end == path.size()) return;
        start = end + 1;
    }
}

// The levels of path as ForEachLevel walks them.
inline std::vector<std::string_view> SplitLevels(std::string_view path, std::string_view separators,
                                                 EmptyLevels empty) {
    std::vector<std::string_view> levels;
    ForEachLevel(path, separators, empty, [&](std::string_view level) { levels.push_back(level); });
    return levels;
}

// The disk path of `name` inside `directory`, with one "/" between them.
// A directory that already ends in a separator ("\\" too on Windows) gets none more.
inline std::string JoinDiskPath(const std::string& directory, const std::string& name) {
#ifdef _WIN32
    const bool endsInSeparator = !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
#else
    const bool endsInSeparator = !directory.empty() && directory.back() == '/';
#endif
    return endsInSeparator ? directory + name : directory + "/" + name;
}
