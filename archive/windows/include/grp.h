// Windows files have no POSIX group: every lookup finds nothing (the save then names the id).
#pragma once
#include <cstddef>
struct group {
    char* gr_name;
};
inline int getgrgid_r(unsigned, group*, char*, std::size_t, group** found) {
    *found = nullptr;
    return 0;
}
