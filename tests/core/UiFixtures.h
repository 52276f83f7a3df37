// Shared set-up for the tests of the main window's logic: a temporary directory that is also
// the process's TMPDIR while the test runs (the archive puts its scratch file there).
#pragma once

#include "archive/PakArchive.h"
#include "document/Prompter.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A file in folder (null: the root) holding bytes, compressed at level when it is not 0; no
// data at all when bytes is empty.
inline PakFile* AddStoredFile(PakArchive& archive, PakFolder* folder, const std::string& name,
                              const std::string& bytes, int level = 0) {
    PakFile* file = archive.AddFile(name.c_str(), folder);
    if (!file || bytes.empty()) return file;
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer->Allocate(static_cast<std::uint32_t>(bytes.size()), false)) return nullptr;
    std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    if (level != 0 && !buffer->Compress(level)) return nullptr;
    return archive.SetFileData(file, buffer.get()) ? file : nullptr;
}

// How a delete with a confirmation flag behaves for each stored value and answer.
struct DeleteConfirmationCase {
    const char* name;
    const char* setting;  // null: the key is absent
    std::optional<PromptAnswer> answer;
    bool asked;
    bool deleted;
};

inline std::vector<DeleteConfirmationCase> GetDeleteConfirmationCases() {
    return {
        {"absent, yes", nullptr, PromptAnswer::Yes, true, true},
        {"absent, no", nullptr, PromptAnswer::No, true, false},
        {"1, no", "1", PromptAnswer::No, true, false},
        {"5, yes", "5", PromptAnswer::Yes, true, true},
        {"0", "0", std::nullopt, false, true},
    };
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("TMPDIR")) m_previousTmpdir = previous;
        setenv("TMPDIR", temp.path().c_str(), 1);
        archive = std::make_unique<PakArchive>();
    }
    void TearDown() override {
        archive.reset();
        if (m_previousTmpdir) {
            setenv("TMPDIR", m_previousTmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // Adds the records so that the folder list holds them in the order given.
    void AddFoldersInListOrder(const std::vector<std::string>& names) {
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            ASSERT_NE(archive->AddFolder(it->c_str()), nullptr);
    }

    TempDir temp;
    std::unique_ptr<PakArchive> archive;

private:
    std::optional<std::string> m_previousTmpdir;
};
