// Windows files have no POSIX owner: every lookup finds nothing (the save then names the id).
#pragma once
#include <cstddef>
struct passwd {
    char* pw_name;
};
inline int getpwuid_r(unsigned, passwd*, char*, std::size_t, passwd** found) {
    *found = nullptr;
    return 0;
}
