// Writing the lists back to disk: sorted, through a temporary file beside the target that is
// flushed and then renamed over it, so that a failed save leaves the target as it was.
#include "archive/AsciiCase.h"
#include "archive/CleanupOnSignal.h"
#include "archive/EntryDataCopier.h"
#include "archive/PakArchiveState.h"
#include "archive/PakLayout.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// The save's order of names: "_" sorts before every letter.
bool NameLess(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    unsigned char bytes[4];
    PakLayout::PutU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void PutName(std::vector<unsigned char>& out, const PakName& name) {
    out.push_back(static_cast<unsigned char>(name.GetLength()));
    std::string_view bytes = name;
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The save's new file beside the target. Unnamed until the commit where the file system allows,
// so that nothing is left whatever ends the program; else named from the start. m_path is the one
// place its name is kept while it has one (set by Create for a named file, by Name for the
// instant before the rename): whatever must remove the file when the program is stopped finds it
// there. The file is removed unless the save got as far as putting it in place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        m_handle.Close();
        if (!m_kept && !m_path.empty()) RemoveFile(m_path);
        CleanupOnSignal::Unregister(m_signalSlot);
    }

    bool Create(const std::filesystem::path& directory) {
        // A named file is registered before a signal's clean-up can look.
        const CleanupOnSignal::CreationScope creating;
        m_handle = CreateTemporaryFile(directory, kPrefix, m_path);
        if (!m_path.empty()) m_signalSlot = CleanupOnSignal::Register(m_path);
        return m_handle.IsOpen();
    }
    // Gives an unnamed file its name for the instant before the rename.
    bool Name(const std::filesystem::path& directory) {
        if (!m_path.empty()) return true;
        const CleanupOnSignal::CreationScope creating;
        const bool named = LinkUnnamedFile(m_handle, directory, kPrefix, m_path);
        if (named) m_signalSlot = CleanupOnSignal::Register(m_path);
        return named;
    }
    const FileHandle& GetHandle() const { return m_handle; }
    const std::filesystem::path& GetPath() const { return m_path; }
    // The file was renamed into place: its name is the target's now.
    void Keep() { m_kept = true; }

private:
    static constexpr const char* kPrefix = ".Pak";
    FileHandle m_handle;
    std::filesystem::path m_path;
    // A fatal signal removes the file while it has a name (see CleanupOnSignal.h).
    int m_signalSlot = -1;
    bool m_kept = false;
};

// How much entry data one copy call moves at most, so that the progress is reported between.
constexpr std::uint64_t kCopyPiece = 8u << 20;

constexpr std::uint64_t kLargestOffset = std::numeric_limits<std::uint32_t>::max();

std::string GetUserName(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return "user " + std::to_string(user);
}

std::string GetGroupName(gid_t group) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return "group " + std::to_string(group);
}

// A file no one may write (no write bit at all, which even root honours, as rm and editors do),
// or one this user may not write.
bool IsWriteProtected(const std::filesystem::path& file, const struct stat& info) {
    if ((info.st_mode & 0222) == 0) return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

constexpr const char* kAccessAclAttribute = "system.posix_acl_access";

// The permissions (0 to 7) of the owning group's own entry in an ACL as the kernel stores it
// in system.posix_acl_access: a 4-byte version, then 8-byte entries of a 16-bit tag, 16-bit
// permissions and a 32-bit id, little-endian. 0 when the entry cannot be found, which errs
// towards less access.
mode_t GetAclGroupBits(const std::string& acl) {
    constexpr unsigned kGroupObject = 0x04;
    const auto byte = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(acl[at]));
    };
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const unsigned tag = byte(at) | (byte(at + 1) << 8);
        const unsigned permissions = byte(at + 2) | (byte(at + 3) << 8);
        if (tag == kGroupObject) return static_cast<mode_t>(permissions & 07);
    }
    return 0;
}

// What a save over an existing file refuses; None for a file it may replace.
PakSaveRefusal GetRefusal(const std::filesystem::path& file, const struct stat& info) {
    if (info.st_nlink > 1) return PakSaveRefusal::MultipleLinks;
    if (IsWriteProtected(file, info)) return PakSaveRefusal::WriteProtected;
    return PakSaveRefusal::None;
}

}  // namespace

void PakArchive::State::SortLists() {
    auto relink = [](const auto& order, auto*& head) {
        head = order.front();
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i]->m_prev = i ? order[i - 1] : nullptr;
            order[i]->m_next = i + 1 < order.size() ? order[i + 1] : nullptr;
        }
    };
    if (folderCount > 1 || fileCount > 1) {
        try {
            if (folderCount > 1) {
                std::vector<PakFolder*> order;
                order.reserve(folderCount);
                for (PakFolder* folder = firstFolder; folder; folder = folder->m_next)
                    order.push_back(folder);
                std::stable_sort(order.begin(), order.end(), [](const PakFolder* a, const PakFolder* b) {
                    return NameLess(a->m_name, b->m_name);
                });
                relink(order, firstFolder);
            }
            std::int32_t position = 0;
            for (PakFolder* folder = firstFolder; folder; folder = folder->m_next)
                folder->m_order = position++;
            if (fileCount > 1) {
                std::vector<PakFile*> order;
                order.reserve(fileCount);
                for (PakFile* file = firstFile; file; file = file->m_next) order.push_back(file);
                std::stable_sort(order.begin(), order.end(), [](const PakFile* a, const PakFile* b) {
                    if (a->m_folder == b->m_folder) return NameLess(a->m_name, b->m_name);
                    if (!a->m_folder || !b->m_folder) return !a->m_folder;
                    return a->m_folder->m_order < b->m_folder->m_order;
                });
                relink(order, firstFile);
            }
        } catch (const std::bad_alloc&) {
            // Without memory for the sort the lists are written in their present order.
        }
    }
    index.Reorder();
}

// One save's working data, written step by step: the target, the temporary file beside it and
// where each entry's data went in it.
struct PakArchive::State::Saver {
    Saver(State& owner, ProgressCallback progress, void* value, const PakSaveOptions& saveOptions)
        : state(owner), callback(progress), user(value), options(saveOptions) {}

    State& state;
    ProgressCallback callback;
    void* user;
    const PakSaveOptions& options;
    std::chrono::steady_clock::time_point lastSign = std::chrono::steady_clock::now();
    std::filesystem::path target;
    std::filesystem::path directory;
    std::optional<struct stat> existing;  // the file the save replaces; none for a new file
    TemporaryFile temp;
    std::vector<std::uint32_t> offsets;
    std::size_t folderTableSize = 0;
    std::size_t fileTableSize = 0;
    std::uint64_t folderTableOffset = 0;
    std::uint64_t fileTableOffset = 0;

    // False when the caller asked to cancel.
    bool Report(int stage, const char* text) {
        lastSign = std::chrono::steady_clock::now();
        return !callback || callback(stage, text, user) == 0;
    }
    // Between reports, the caller's keepAlive once its interval has passed; false on a cancel.
    bool KeepAlive() {
        if (!options.keepAlive) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSign < options.keepAliveInterval) return true;
        lastSign = now;
        return options.keepAlive() == 0;
    }
    bool Cancelled() { return Fail("the save was cancelled"); }
    bool Fail(std::string reason) {
        state.lastError = std::move(reason);
        return false;
    }
    bool ResolveTarget(const char* path);
    bool CheckTarget();
    bool CheckSize();
    bool CreateTemporaryFile();
    bool WriteEntryData();
    bool WriteFolderTable();
    bool WriteFileTable();
    bool WriteHeader();
    bool KeepOwnerAndMode(const char* path);
    // After KeepOwnerAndMode: the ACL and the other extended attributes of the replaced file.
    bool KeepAttributes(const char* path);
    void Warn(const std::string& text) {
        if (!state.lastWarning.empty()) state.lastWarning += "; ";
        state.lastWarning += text;
    }
    // Puts the temporary file in the target's place; `saved` is opened on it first.
    bool ReplaceTarget(const char* path, FileHandle& saved);
    void BindToSavedFile(FileHandle saved);
};

bool PakArchive::State::Saver::ResolveTarget(const char* path) {
    const auto resolved = ResolveLinks(path);
    if (!resolved) return Fail(std::string("cannot follow the links of the target: ") + DescribeLastError());
    target = *resolved;
    directory = target.parent_path();
    if (directory.empty()) directory = ".";
    return true;
}

bool PakArchive::State::Saver::CheckTarget() {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        return Fail("cannot read the file's status: " + DescribeLastError());
    }
    // Only a regular file is replaced: a directory's link count means something else, and a
    // pipe or device is not where an archive is kept.
    if (!S_ISREG(info.st_mode)) return Fail("the target is not a regular file");
    if (IsHeldByAnotherProgram(target)) return Fail("the file is in use by another program");
    existing = info;
    state.lastRefusal = GetRefusal(target, info);
    switch (state.lastRefusal) {
        case PakSaveRefusal::MultipleLinks:
            // Its other names would keep the old archive, and copying over it in place could
            // leave it half written.
            return Fail("the file has " + std::to_string(info.st_nlink) +
                        " hard links, and the others would keep the old archive; save under another name "
                        "instead");
        case PakSaveRefusal::WriteProtected:
            if (options.overrideWriteProtection) break;
            return Fail("the file is write-protected");
        case PakSaveRefusal::None:
            break;
    }
    state.lastRefusal = PakSaveRefusal::None;
    return true;
}

bool PakArchive::State::Saver::CheckSize() {
    std::uint64_t dataSize = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next) {
        dataSize += file->m_storedSize;
        fileTableSize +=
            PakLayout::FileRecordLength(state.kind.AllowsCompression(), file->m_name.GetLength());
    }
    for (PakFolder* folder = state.firstFolder; folder; folder = folder->m_next)
        folderTableSize += PakLayout::FolderRecordLength(folder->m_name.GetLength());
    // Every offset in the file is 32 bits wide, so the whole file must stay below 4 GiB.
    const std::uint64_t total = state.kind.HeaderLength() + dataSize + folderTableSize + fileTableSize;
    if (total > kLargestOffset)
        return Fail("the archive would grow past 4 GiB (" + std::to_string(total) + " bytes)");
    return true;
}

bool PakArchive::State::Saver::CreateTemporaryFile() {
    if (!temp.Create(directory))
        return Fail("cannot create a temporary file in " + directory.string() + ": " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::WriteEntryData() {
    const FileHandle& out = temp.GetHandle();
    const std::uint32_t headerLength = state.kind.HeaderLength();
    const std::vector<unsigned char> placeholder(headerLength, 0);
    if (!out.WriteAt(placeholder.data(), placeholder.size(), 0))
        return Fail("cannot write the temporary file: " + DescribeLastError());

    offsets.assign(state.fileCount, 0);
    std::uint64_t position = headerLength;
    // Entries that lie back to back in one source are copied as one run, which makes a save
    // of an unchanged archive a single large copy. The run is copied in pieces, and each entry
    // is reported just before the piece that reaches its data, so that the progress follows
    // the copy; a piece that reaches no new entry calls the keep-alive instead. Small runs, as entries
    // whose data is in another order than the table give, are gathered into large writes.
    struct Run {
        const FileHandle* source = nullptr;
        std::uint64_t from = 0;
        std::uint64_t length = 0;
        std::uint64_t to = 0;
        // The entries in the run (empty ones included) with where their data starts in it.
        std::vector<std::pair<const PakFile*, std::uint64_t>> entries;
    } run;
    EntryDataCopier copier(out);
    const PakFile* firstGathered = nullptr;  // the first entry whose bytes the copier still holds
    const auto copyFailed = [&](const PakFile* first) {
        // The copy moves a run of entries at once; the failure lies at the first of them or after.
        return Fail(std::string("cannot copy the data of ") + first->m_name.GetText() +
                    " and of the entries stored after it: " + DescribeLastError());
    };
    bool cancelled = false;
    const auto reportEntry = [&](const PakFile* file) {
        cancelled = !Report(2, file ? file->m_name.GetText() : nullptr);
        return !cancelled;
    };
    // False on a failed copy or a cancel (`cancelled` tells which).
    auto copyRun = [&]() {
        std::size_t reported = 0;
        for (std::uint64_t done = 0; done < run.length;) {
            const std::uint64_t piece = std::min<std::uint64_t>(kCopyPiece, run.length - done);
            const std::size_t before = reported;
            while (reported < run.entries.size() && run.entries[reported].second < done + piece) {
                if (!reportEntry(run.entries[reported].first)) return false;
                ++reported;
            }
            if (reported == before) {
                cancelled = !KeepAlive();
                if (cancelled) return false;
            }
            // The entry whose data this piece starts in.
            const PakFile* pieceEntry = run.entries[before ? before - 1 : 0].first;
            const PakFile* unwritten = copier.HasPending() ? firstGathered : pieceEntry;
            if (!copier.Copy(*run.source, run.from + done, piece, run.to + done))
                return copyFailed(unwritten);
            if (copier.HasPending() && copier.GetPendingOffset() == run.to + done) firstGathered = pieceEntry;
            done += piece;
        }
        // Empty entries at the end of the run.
        for (; reported < run.entries.size(); ++reported) {
            if (!reportEntry(run.entries[reported].first)) return false;
        }
        run.length = 0;
        run.entries.clear();
        return true;
    };
    std::size_t slot = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next, ++slot) {
        // CheckSize made sure that every position fits 32 bits.
        offsets[slot] = static_cast<std::uint32_t>(position);
        if (file->m_storedSize == 0) {
            // Reported in its place among the entries of the run being gathered.
            if (run.length != 0) {
                run.entries.emplace_back(file, run.length);
            } else if (!reportEntry(file)) {
                return Cancelled();
            }
            continue;
        }
        const FileHandle* source = state.GetSourceFile(file);
        if (!source || !source->IsOpen())
            return Fail(std::string("the data of ") + file->m_name.GetText() + " is not available");
        const bool continuesRun =
            run.length != 0 && run.source == source && run.from + run.length == file->m_offset;
        if (!continuesRun) {
            if (!copyRun()) return cancelled ? Cancelled() : false;
            run.source = source;
            run.from = file->m_offset;
            run.to = position;
        }
        run.entries.emplace_back(file, run.length);
        run.length += file->m_storedSize;
        position += file->m_storedSize;
    }
    if (!copyRun()) return cancelled ? Cancelled() : false;
    if (copier.HasPending() && !copier.Flush()) return copyFailed(firstGathered);
    folderTableOffset = position;
    return true;
}

bool PakArchive::State::Saver::WriteFolderTable() {
    std::vector<unsigned char> table;
    table.reserve(folderTableSize);
    for (PakFolder* folder = state.firstFolder; folder; folder = folder->m_next)
        PutName(table, folder->m_name);
    fileTableOffset = folderTableOffset + table.size();
    if (!table.empty() && !temp.GetHandle().WriteAt(table.data(), table.size(), folderTableOffset))
        return Fail("cannot write the folder table: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::WriteFileTable() {
    const bool hasUnpackedSize = state.kind.AllowsCompression();
    std::vector<unsigned char> table;
    table.reserve(fileTableSize);
    std::size_t slot = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next, ++slot) {
        // After the sort a folder's order key is its position in the list, from 0.
        PutU32(table, file->m_folder ? static_cast<std::uint32_t>(file->m_folder->m_order + 1) : 0);
        PutName(table, file->m_name);
        PutU32(table, offsets[slot]);
        PutU32(table, file->m_storedSize);
        if (hasUnpackedSize) PutU32(table, file->m_unpackedSize);
    }
    if (!table.empty() && !temp.GetHandle().WriteAt(table.data(), table.size(), fileTableOffset))
        return Fail("cannot write the file table: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::WriteHeader() {
    const ArchiveKind& kind = state.kind;
    PakLayout::HeaderFields fields;
    fields.tag = kind.tag;
    fields.version = kind.Version();
    fields.folderCount = state.folderCount;
    fields.folderTableOffset = static_cast<std::uint32_t>(folderTableOffset);
    fields.fileCount = state.fileCount;
    fields.fileTableOffset = static_cast<std::uint32_t>(fileTableOffset);
    // Written over the placeholder with its length; the bytes after the fields stay zero.
    std::vector<unsigned char> header(kind.HeaderLength(), 0);
    PakLayout::WriteHeaderFields(fields, header.data());
    if (!temp.GetHandle().WriteAt(header.data(), header.size(), 0))
        return Fail("cannot write the archive header: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::KeepOwnerAndMode(const char* path) {
    const FileHandle& out = temp.GetHandle();
    // A new file gets the permission bits any newly created file would.
    mode_t mode = existing ? (existing->st_mode & 07777) : (0666 & ~GetCreationMask());
    if (existing) {
        uid_t owner = 0;
        gid_t group = 0;
        if (!out.GetOwner(owner, group))
            return Fail("cannot read the owner of the temporary file: " + DescribeLastError());
        const uid_t wantedOwner = existing->st_uid;
        const gid_t wantedGroup = existing->st_gid;
        bool ownerKept = owner == wantedOwner;
        bool groupKept = group == wantedGroup;
        auto refused = [] { return errno == EPERM || errno == EINVAL; };
        if (!ownerKept || !groupKept) {
            if (out.SetOwner(ownerKept ? static_cast<uid_t>(-1) : wantedOwner,
                             groupKept ? static_cast<gid_t>(-1) : wantedGroup)) {
                ownerKept = groupKept = true;
            } else if (!refused()) {
                return Fail("cannot set the owner of the temporary file: " + DescribeLastError());
            } else if (!ownerKept && !groupKept) {
                // A user may give a file away to none but may put it in one of their groups.
                if (out.SetOwner(static_cast<uid_t>(-1), wantedGroup))
                    groupKept = true;
                else if (!refused())
                    return Fail("cannot set the group of the temporary file: " + DescribeLastError());
            }
        }
        // The set-id bits are not carried over to a file of another owner or group.
        if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID);
        if (!groupKept) mode &= ~static_cast<mode_t>(S_ISGID);
        const std::string now = GetUserName(owner);
        const std::string before = GetUserName(wantedOwner);
        if (!ownerKept && !groupKept)
            state.lastWarning = std::string(path) +
                                ": the owner and group could not be kept: the saved file "
                                "belongs to " +
                                now + ":" + GetGroupName(group) + " instead of " + before + ":" +
                                GetGroupName(wantedGroup) + " (its permissions were kept)";
        else if (!ownerKept)
            state.lastWarning = std::string(path) +
                                ": the owner could not be kept: the saved file belongs to " + now +
                                " instead of " + before + " (its group and permissions were kept)";
        else if (!groupKept)
            state.lastWarning = std::string(path) +
                                ": the group could not be kept: the saved file belongs to " +
                                GetGroupName(group) + " instead of " + GetGroupName(wantedGroup) +
                                " (its owner and permissions were kept)";
    }
    // After the owner: changing the owner clears the set-id bits.
    if (!out.SetMode(mode))
        return Fail("cannot set the permissions of the temporary file: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::KeepAttributes(const char* path) {
    if (!existing) return true;
    const auto attributes = ReadExtendedAttributes(target);
    if (!attributes) {
        Warn(std::string(path) + ": its extended attributes could not be read (" + DescribeLastError() +
             "), so the saved file has none");
        return true;
    }
    const FileHandle& out = temp.GetHandle();
    std::string notKept;
    for (const ExtendedAttribute& attribute : *attributes) {
        // A file's ACL is set as its system.posix_acl_access attribute; set after the mode, as
        // the kernel then derives the group bits from the ACL's mask again.
        if (out.SetExtendedAttribute(attribute.name, attribute.value)) continue;
        const std::string reason = DescribeLastError();
        if (attribute.name == kAccessAclAttribute) {
            // Without its ACL the group bits would be the mask, which may allow more than the
            // owning group's own entry: cut them to what that entry allowed.
            const mode_t mode = existing->st_mode & 07777;
            const mode_t kept = (mode & ~static_cast<mode_t>(S_IRWXG)) |
                                (mode & S_IRWXG & (GetAclGroupBits(attribute.value) << 3));
            if (!out.SetMode(kept))
                return Fail("cannot set the permissions of the temporary file: " + DescribeLastError());
            Warn(std::string(path) + ": its access control list could not be kept (" + reason +
                 "): the saved file grants only its owner, group and other permissions");
            continue;
        }
        notKept += (notKept.empty() ? "" : ", ") + attribute.name;
        notKept += " (" + reason + ")";
    }
    if (!notKept.empty()) Warn(std::string(path) + ": extended attributes not kept: " + notKept);
    return true;
}

bool PakArchive::State::Saver::ReplaceTarget(const char* path, FileHandle& saved) {
    if (!KeepOwnerAndMode(path) || !KeepAttributes(path)) return false;
    if (!temp.GetHandle().Flush())
        return Fail("cannot flush the temporary file to disk: " + DescribeLastError());
    if (!temp.Name(directory))
        return Fail("cannot give the temporary file a name in " + directory.string() + ": " +
                    DescribeLastError());
    // Opened before the rename, so that nothing can fail once the target has been replaced.
    saved = OpenForReading(temp.GetPath());
    if (!saved.IsOpen()) return Fail("cannot reopen the saved archive: " + DescribeLastError());
    if (!RenameFile(temp.GetPath(), target))
        return Fail("cannot replace " + target.string() + ": " + DescribeLastError());
    temp.Keep();
    FlushDirectory(directory);  // the rename is done; a failure here only weakens crash safety
    return true;
}

void PakArchive::State::BindToArchiveFile(const std::vector<std::uint32_t>& offsets, ByteRange folderTable,
                                          ByteRange fileTable) {
    if (scratchFile.IsOpen()) scratchFile.Truncate(0);
    scratchSize = 0;
    std::size_t slot = 0;
    for (PakFile* file = firstFile; file; file = file->m_next, ++slot) {
        file->m_source = PakDataSource::ArchiveFile;
        file->m_offset = offsets[slot];
    }
    std::uint32_t number = 1;
    for (PakFolder* folder = firstFolder; folder; folder = folder->m_next) folder->m_index = number++;
    // What a later save in place appends to.
    onDisk.reset();
    if (const std::optional<FileIdentity> identity = archiveFile.GetIdentity())
        onDisk = DiskLayout{*identity, kind, fileCount, folderTable, fileTable};
}

void PakArchive::State::Saver::BindToSavedFile(FileHandle saved) {
    state.archiveFile = std::move(saved);
    state.BindToArchiveFile(offsets, {folderTableOffset, fileTableOffset},
                            {fileTableOffset, fileTableOffset + fileTableSize});
}

bool PakArchive::State::Store(const char* path, ProgressCallback callback, void* user,
                              const PakSaveOptions& options) {
    Saver saver(*this, callback, user, options);
    // A refused target is refused before anything is reported or reordered.
    if (!saver.ResolveTarget(path) || !saver.CheckTarget()) return false;
    if (!saver.Report(1, nullptr)) return saver.Cancelled();
    SortLists();
    if (!saver.CheckSize() || !saver.CreateTemporaryFile() || !saver.WriteEntryData()) return false;
    if (!saver.Report(3, nullptr)) return saver.Cancelled();
    if (!saver.WriteFolderTable() || !saver.WriteFileTable() || !saver.WriteHeader()) return false;
    // The last moment the save can still be cancelled: the target has not been touched.
    if (!saver.Report(4, path)) return saver.Cancelled();
    FileHandle saved;
    if (!saver.ReplaceTarget(path, saved)) return false;
    saver.Report(5, nullptr);
    saver.BindToSavedFile(std::move(saved));
    return true;
}

PakSaveRefusal CheckSaveTarget(const char* path) {
    if (!path || !*path) return PakSaveRefusal::None;
    const auto resolved = ResolveLinks(path);
    struct stat info {};
    if (!resolved || ::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return PakSaveRefusal::None;
    return GetRefusal(*resolved, info);
}
