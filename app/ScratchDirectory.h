// The run's scratch directory "Pak<n>": made owner-only at start-up, named by TMPDIR, removed at exit.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class ScratchDirectory {
public:
    // Makes "Pak<n>" (n from 2 up) in the temporary directory (TMPDIR when it names a directory,
    // else /tmp, else the current directory) with mode 0700; mkdir refuses an existing name, so
    // the next number is tried. Then TMPDIR names it for the rest of the run. Null when no
    // directory could be made or TMPDIR could not be set; the run then goes on without one.
    static std::unique_ptr<ScratchDirectory> Create();
    // The same inside parent.
    static std::unique_ptr<ScratchDirectory> CreateIn(const std::filesystem::path& parent);

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    // Removes the directory with everything in it (what cannot be removed stays, silently) and
    // gives TMPDIR back its earlier value.
    ~ScratchDirectory();

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    ScratchDirectory(std::filesystem::path path, std::optional<std::string> previousTmpDir)
        : m_path(std::move(path)), m_previousTmpDir(std::move(previousTmpDir)) {}

    std::filesystem::path m_path;
    std::optional<std::string> m_previousTmpDir;
};
