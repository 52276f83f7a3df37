#include "app/ScratchDirectory.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

namespace {
const char* const kPrefix = "Pak";
constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 32767;

bool IsDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::filesystem::path BaseDirectory() {
    const char* tmpDir = std::getenv("TMPDIR");
    if (tmpDir && IsDirectory(tmpDir)) return tmpDir;
    if (IsDirectory("/tmp")) return "/tmp";
    return ".";
}
// Removes what it can and goes on past what it cannot (a file a viewer still holds, say).
// Symbolic links are removed, never followed.
void RemoveTreeBestEffort(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error))
            RemoveTreeBestEffort(it->path());
    }
    std::filesystem::remove(path, error);
}
}  // namespace

std::unique_ptr<ScratchDirectory> ScratchDirectory::Create() { return CreateIn(BaseDirectory()); }

std::unique_ptr<ScratchDirectory> ScratchDirectory::CreateIn(const std::filesystem::path& parent) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::absolute(parent, error);
    if (error) return nullptr;

    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
        std::filesystem::path candidate = base / (kPrefix + std::to_string(number));
        if (::mkdir(candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return nullptr;  // the parent itself refuses; no other number would do better
        }
        // The umask may have taken bits away, never added; make the mode exact.
        ::chmod(candidate.c_str(), 0700);

        std::optional<std::string> previous;
        if (const char* value = std::getenv("TMPDIR")) previous = value;
        if (::setenv("TMPDIR", candidate.c_str(), 1) != 0) {
            ::rmdir(candidate.c_str());
            return nullptr;
        }
        return std::unique_ptr<ScratchDirectory>(new ScratchDirectory(candidate, std::move(previous)));
    }
    return nullptr;
}

ScratchDirectory::~ScratchDirectory() {
    RemoveTreeBestEffort(m_path);
    if (m_previousTmpDir)
        ::setenv("TMPDIR", m_previousTmpDir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
