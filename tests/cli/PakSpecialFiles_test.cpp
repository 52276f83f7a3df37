// pak refuses at once to read an archive from anything but a regular file: a pipe without a
// writer, a socket, a device or a directory must not make it wait.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cstring>
#include <functional>

namespace {

using ::testing::HasSubstr;

struct SpecialFileCase {
    const char* label;
    // Makes the special file in the directory and gives its path; `keep` holds what must stay open.
    std::function<std::filesystem::path(const TempDir&, int& keep)> make;
};

const SpecialFileCase kSpecialFiles[] = {
    {"named pipe",
     [](const TempDir& dir, int&) {
         const std::filesystem::path path = dir / "fifo.pak";
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
         return path;
     }},
    {"socket",
     [](const TempDir& dir, int& keep) {
         const std::filesystem::path path = dir / "socket.pak";
         keep = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         EXPECT_EQ(bind(keep, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
             << std::strerror(errno);
         EXPECT_EQ(listen(keep, 1), 0);
         return path;
     }},
    {"character device", [](const TempDir&, int&) { return std::filesystem::path("/dev/zero"); }},
    {"directory",
     [](const TempDir& dir, int&) {
         const std::filesystem::path path = dir / "folder.pak";
         std::filesystem::create_directory(path);
         return path;
     }},
};

TEST(PakSpecialFilesTest, ReadingAnythingButARegularFileFailsAtOnce) {
    for (const SpecialFileCase& c : kSpecialFiles) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        int keep = -1;
        const std::filesystem::path path = c.make(dir, keep);
        for (const char* command : {"list", "info", "verify"}) {
            SCOPED_TRACE(command);
            const PakResult result = RunPak(dir, {command, path.string()}, {}, 10);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_THAT(result.err, HasSubstr("pak: cannot open " + path.string() + ": not a regular file"));
        }
        if (keep >= 0) close(keep);
    }
}

}  // namespace
