// The run's scratch directory "Pak<n>": made owner-only at start-up, named by TMPDIR, locked
// while the run lasts, removed at exit; the ones that runs which ended abruptly left are removed
// by the next start.
#pragma once

#include "archive/FileServices.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class ScratchDirectory {
public:
    // First removes the abandoned scratch directories in the temporary directory (TMPDIR when
    // it names a directory, else /tmp, else the current directory), then makes "Pak<n>" (n from
    // 2 up) there with mode 0700; mkdir refuses an existing name, so the next number is tried.
    // The new directory is locked (flock) before anything is put in it, and stays locked for the
    // life of the object. Then TMPDIR names it for the rest of the run. Null when no directory
    // could be made or TMPDIR could not be set; the run then goes on without one.
    static std::unique_ptr<ScratchDirectory> Create();
    // The same inside parent.
    static std::unique_ptr<ScratchDirectory> CreateIn(const std::filesystem::path& parent);
    // Removes, with everything in them, the directories "Pak<n>" in parent that belong to this
    // user and that no running program holds locked: those of runs that were killed. A locked
    // one is never touched, nor is anything that is not a directory or belongs to someone else.
    static void RemoveAbandoned(const std::filesystem::path& parent);

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    // Removes the directory with everything in it (what cannot be removed stays, silently) and
    // gives TMPDIR back its earlier value.
    ~ScratchDirectory();

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    ScratchDirectory(std::filesystem::path path, FileHandle lock, std::optional<std::string> previousTmpDir)
        : m_path(std::move(path)), m_lock(std::move(lock)), m_previousTmpDir(std::move(previousTmpDir)) {}

    std::filesystem::path m_path;
    FileHandle m_lock;  // the directory itself, opened and flock-ed for the run
    std::optional<std::string> m_previousTmpDir;
};
