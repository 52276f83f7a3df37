// Directory listing over FindFirstFileW, with UTF-8 names and the kind of each item (d_type):
// a reparse point (link, junction) is DT_LNK, never followed.
#pragma once

#define DT_UNKNOWN 0
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10

struct dirent {
    unsigned char d_type;
    // 255 UTF-16 units are at most 765 UTF-8 bytes.
    char d_name[768];
};
struct DIR;
DIR* opendir(const char* path);
dirent* readdir(DIR* directory);
int closedir(DIR* directory);
