// Checks an archive file's header, tables and entry data and describes what it finds; it prints
// nothing, so that each program words and shows the findings its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class PakFindingKind {
    Problem,  // damage, or a trick no save produces
    Note,     // unusual but harmless: entries that share one data range
};

struct PakFinding {
    PakFindingKind kind = PakFindingKind::Problem;
    // The entry's path as archive bytes ("folder\name"), or empty for the archive as a whole.
    std::string entryPath;
    // English text; when `otherEntryPath` is set, the description ends where that path belongs.
    std::string description;
    // Another entry the finding concerns, as archive bytes, or empty.
    std::string otherEntryPath;
};

struct PakVerifyReport {
    // False when the file could not be opened; `openFailure` then says why and nothing else is set.
    bool opened = false;
    std::string openFailure;
    // The first findings of each kind, in the order they were found.
    std::vector<PakFinding> findings;
    // Every finding, kept or not.
    std::uint64_t problemCount = 0;
    std::uint64_t noteCount = 0;
    std::uint64_t keptProblems = 0;
    std::uint64_t keptNotes = 0;
};

// Unlike the loader, the verifier never stops at the first damaged record where later ones can
// still be read. Its memory is bounded by a small multiple of the file table's size and its
// output by `keepPerKind`, whatever the file holds; every stored range is expanded at most once.
class PakVerifier {
public:
    explicit PakVerifier(std::filesystem::path path, std::size_t keepPerKind = 100);
    // A verifier of an archive that is bytes in memory; they are borrowed and must outlive Run.
    static PakVerifier ForBytes(const void* data, std::size_t size, std::size_t keepPerKind = 100);

    // Reads through the engine's file services; throws std::bad_alloc only when memory runs out.
    PakVerifyReport Run() const;

private:
    std::filesystem::path m_path;
    const void* m_bytes = nullptr;  // with ForBytes, in place of the path
    std::size_t m_byteCount = 0;
    std::size_t m_keepPerKind;
};
