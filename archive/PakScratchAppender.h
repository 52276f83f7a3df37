// Entry data written to the scratch data file piece by piece, for data too large to hold whole.
#pragma once

#include "archive/PakArchive.h"

#include <cstddef>
#include <cstdint>

class FileHandle;

// Where the pieces of a stream go, in order.
class PakByteSink {
public:
    // False when the bytes could not be taken; the stream is then of no use.
    virtual bool Append(const std::uint8_t* data, std::size_t count) = 0;

protected:
    ~PakByteSink() = default;
};

// Appends bytes at the end of an archive's scratch data file and, on Commit, makes them one
// entry's data. Until then no entry refers to them, and an appender that is not committed cuts
// the scratch file back to where it began, so a failed or cancelled entry leaves nothing behind.
// The archive must not be changed by anything else while an appender is active.
class PakScratchAppender final : public PakByteSink {
public:
    explicit PakScratchAppender(PakArchive& archive);
    PakScratchAppender(const PakScratchAppender&) = delete;
    PakScratchAppender& operator=(const PakScratchAppender&) = delete;
    ~PakScratchAppender();

    // False when the scratch file cannot be made or written, or would pass 4 GiB (offsets are
    // 32-bit); from then on every call fails. Every failure is told, as SetFileData's are, by the
    // archive's GetLastStoreProblem.
    bool Append(const std::uint8_t* data, std::size_t count) override;
    // Appends `count` bytes of `source` from `offset`, copied in the kernel where it can.
    bool AppendFrom(const FileHandle& source, std::uint64_t offset, std::uint64_t count);
    // Drops everything appended so far, to start over.
    void Discard();
    std::uint64_t GetAppended() const { return m_end - m_start; }
    // Whether Commit could make data of this kind the data of `file`, asked before any byte is
    // written; false is told as Commit's failure would be.
    bool Accepts(PakFile* file, bool compressed);
    // Makes the bytes appended the data of `file` (a live entry), `unpackedSize` bytes when
    // expanded; both sizes equal means stored raw. False, and nothing changed, for an entry that
    // is not live, for compressed data in an archive kind that cannot hold it and after a
    // failed append.
    bool Commit(PakFile* file, std::uint32_t unpackedSize);

private:
    // Notes the failure as the archive's last store problem; false.
    bool Fail(PakStoreFailure failure, int error);
    // Room for `count` more bytes below 4 GiB, the scratch file made when needed.
    bool Reserve(std::uint64_t count);

    PakArchive& m_archive;
    std::uint64_t m_start;
    std::uint64_t m_end;
    bool m_failed = false;
    bool m_committed = false;
};
