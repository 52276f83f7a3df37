// Entries opened in another program: each copy in a folder of its own in the scratch directory,
// and the decision, when a copy's folder changed, which copies really changed and are to be
// asked about once per change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

class NameCodec;
class PakArchive;
class PakFile;

// "%s" is the copy's file name.
inline constexpr const char* kEditedCopyQuestionFormat =
    "%s was changed by another program. Update it in the archive?";

// Compressed entries taken back are compressed at this zlib level.
inline constexpr int kEditedCopyCompressionLevel = 9;

struct EditedCopy {
    PakFile* file = nullptr;
    // The copy's own folder, and the copy in it (named as the entry, for the other program).
    std::filesystem::path folder;
    std::filesystem::path path;
    // Whether the entry was stored compressed when the copy was made.
    bool compressed = false;
    // The content last seen: as written, then as last reported changed.
    std::uint64_t hash = 0;
};

// A 64-bit FNV-1a hash of a file's bytes; none when it cannot be read (missing, being replaced).
std::optional<std::uint64_t> HashDiskFile(const std::filesystem::path& path);

class EditedCopies {
public:
    // Expands the entry into a new folder below scratchDirectory and keeps the copy. An entry
    // that already has a copy gets that copy back as it is (the other program may hold edits).
    // None when the data is damaged or the copy cannot be written.
    std::optional<std::filesystem::path> Start(PakArchive& archive, PakFile* file,
                                               const std::filesystem::path& scratchDirectory,
                                               const NameCodec& codec);

    // After something changed in a copy's folder: the copies there whose bytes differ from those
    // last seen. Each is reported once for each new content (its new hash counts as seen);
    // copies of entries that left the archive are dropped.
    std::vector<EditedCopy> TakeChanged(const PakArchive& archive, const std::filesystem::path& folder);

    // The question for a changed copy: "tank.odf was changed by another program. Update it in
    // the archive?" with the copy's file name.
    static std::string GetQuestion(const EditedCopy& copy);

    // Replaces the entry's data by the copy's bytes, compressed when the entry was stored
    // compressed (and the archive's layout allows it). False when the entry is gone or the
    // copy cannot be read or stored; the archive is then unchanged.
    static bool TakeBack(PakArchive& archive, const EditedCopy& copy);

    const std::list<EditedCopy>& GetCopies() const { return m_copies; }
    // Ends every watch (the archive closed); the copies stay until the scratch directory goes.
    void Clear() { m_copies.clear(); }

private:
    std::list<EditedCopy> m_copies;
    unsigned m_nextFolder = 1;
};
