// `pak mount`: one or several archives seen as one read-only tree of directories and files
// through FUSE, the later archives' entries hiding the earlier ones' (OverlaidArchives.h).
//
// The mount speaks FUSE's low-level protocol so that the kernel can answer almost everything
// from its caches: directories and files are opened without asking, listings, lookups and
// attributes are kept for a day, and file pages until they are invalidated. A watcher thread
// sees an archive change at once (inotify on its folder and on the file), reads the tables
// again and tells the kernel what to forget. Every call that reaches the mount checks the
// archives' identity, size and time first all the same.
#define FUSE_USE_VERSION 34

#include "archive/EntryReader.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "cli/Commands.h"
#include "cli/OverlaidArchives.h"
#include "cli/ToolCommands.h"
#include "document/ArchiveOverlay.h"

#include <fuse_lowlevel.h>
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct MountOptions {
    std::vector<std::string> archives;  // the last one is the mount point until parsed
    std::string mountPoint;
    bool background = false;
};

// How long the kernel may keep names, attributes and listings: the watcher tells it to forget
// them as soon as an archive changes, so this only bounds how long a missed change could last.
// Where the archives cannot be watched it keeps them a second, and sees a change in the
// archive's time when it asks again.
constexpr double kWatchedCacheSeconds = 86400.0;
constexpr double kUnwatchedCacheSeconds = 1.0;

void FillStat(const FileIdentity& archive, bool isFolder, std::uint64_t size, struct stat& st) {
    st = {};
    st.st_mtim.tv_sec = archive.modifiedSeconds;
    st.st_mtim.tv_nsec = archive.modifiedNanoseconds;
    st.st_atim = st.st_mtim;
    st.st_ctim = st.st_mtim;
    static const uid_t owner = getuid();
    static const gid_t group = getgid();
    st.st_uid = owner;
    st.st_gid = group;
    if (isFolder) {
        st.st_mode = S_IFDIR | 0555;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0444;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(size);
        st.st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
    }
    st.st_blksize = 65536;
}

// A reader of one entry, kept between reads so that a sequential read of a compressed entry goes
// on where it stopped; over the archive file of the tree it was made from.
struct OpenEntry {
    fuse_ino_t ino = 0;
    std::shared_ptr<FileHandle> file;
    EntryExtent extent;
    std::unique_ptr<EntryReader> reader;
};

// What the kernel is to forget after the archives were read again: a name in a directory, or an
// inode's attributes (and its cached pages when `dataToo`).
struct Notice {
    fuse_ino_t ino = 0;
    std::string name;
    bool dataToo = false;
};

// The tree as the kernel sees it. Inode numbers are never given twice: each reading of the
// archives numbers its nodes in a fresh range (node n of the tree is `m_base + n`; the root is
// always 1), and an inode the kernel still holds from an earlier reading is carried over to the
// node of the same path and kind, or kept as vanished (its reads fail) until the kernel forgets it.
class MountedTree {
public:
    MountedTree(std::unique_ptr<OverlaidArchives> archives, std::string codePage)
        : m_archives(std::move(archives)), m_codePage(std::move(codePage)) {}

    std::mutex& Lock() { return m_lock; }
    bool opensWithoutAsking = false;
    bool listsWithoutAsking = false;
    double cacheSeconds = kUnwatchedCacheSeconds;

    // Reads the archives again when one changed (or, for the watcher, which was told of a write,
    // whatever their identity says: a write in the same tick of the clock as the one before
    // leaves size and time alike); called with the lock held. When the new state cannot be read
    // the old one stays.
    void Refresh(bool evenIfAlike = false);
    // The notices the last reloads left, for the watcher to send without the lock.
    std::vector<Notice> TakeNotices() { return std::exchange(m_notices, {}); }
    void SetWakeDescriptor(int wake) { m_wake = wake; }
    const std::vector<std::string>& GetPaths() const { return m_archives->GetPaths(); }

    const ArchiveOverlay& Overlay() const { return m_archives->GetOverlay(); }
    fuse_ino_t InoOf(std::uint32_t node) const;
    // The node an inode stands for now; kNone when its entry vanished or it was never given.
    std::uint32_t NodeOf(fuse_ino_t ino) const;
    // What a vanished inode last was; null for one that did not vanish.
    const struct stat* VanishedStat(fuse_ino_t ino) const {
        const auto it = m_vanished.find(ino);
        return it == m_vanished.end() ? nullptr : &it->second;
    }
    void Stat(std::uint32_t node, struct stat& st) const;
    std::uint32_t FindChild(std::uint32_t parent, const char* name) const;
    void NoteLookup(fuse_ino_t ino) {
        if (ino != FUSE_ROOT_ID) ++m_lookups[ino];
    }
    void Forget(fuse_ino_t ino, std::uint64_t count);
    // The reader for an inode: the open file's own, or one of the last few inodes read.
    OpenEntry& ReaderFor(fuse_ino_t ino);
    // Points the reader at the node's data; false when it is not an entry.
    bool Resolve(OpenEntry& entry, std::uint32_t node) const;
    std::vector<char>& ReadBuffer() { return m_readBuffer; }

private:
    void Reload();

    std::mutex m_lock;
    std::unique_ptr<OverlaidArchives> m_archives;
    std::string m_codePage;
    fuse_ino_t m_base = 1;
    std::unordered_map<fuse_ino_t, std::uint32_t> m_carried;     // inode -> node now
    std::unordered_map<std::uint32_t, fuse_ino_t> m_carriedIno;  // node -> inode carried to it
    std::unordered_map<fuse_ino_t, struct stat> m_vanished;
    std::unordered_map<fuse_ino_t, std::uint64_t> m_lookups;  // the kernel's references
    std::vector<Notice> m_notices;                            // kept only while the watcher runs to send them
    int m_wake = -1;
    static constexpr std::size_t kKeptReaders = 8;
    std::vector<std::unique_ptr<OpenEntry>> m_readers;  // the latest first
    std::vector<char> m_readBuffer;
};

fuse_ino_t MountedTree::InoOf(std::uint32_t node) const {
    if (node == ArchiveOverlay::kRoot) return FUSE_ROOT_ID;
    if (!m_carriedIno.empty()) {
        const auto it = m_carriedIno.find(node);
        if (it != m_carriedIno.end()) return it->second;
    }
    return m_base + node;
}

std::uint32_t MountedTree::NodeOf(fuse_ino_t ino) const {
    if (ino == FUSE_ROOT_ID) return ArchiveOverlay::kRoot;
    // A node whose inode was carried over never had its number of this range handed out.
    if (ino > m_base && ino - m_base < Overlay().GetNodeCount())
        return static_cast<std::uint32_t>(ino - m_base);
    const auto it = m_carried.find(ino);
    return it == m_carried.end() ? ArchiveOverlay::kNone : it->second;
}

void MountedTree::Stat(std::uint32_t node, struct stat& st) const {
    const ArchiveOverlay::Node& n = Overlay().Get(node);
    FillStat(m_archives->GetIdentity(n.isFolder ? 0 : n.source), n.isFolder, n.extent.unpackedSize, st);
    st.st_ino = InoOf(node);
}

std::uint32_t MountedTree::FindChild(std::uint32_t parent, const char* name) const {
    const ArchiveOverlay& overlay = Overlay();
    if (parent == ArchiveOverlay::kNone || !overlay.Get(parent).isFolder) return ArchiveOverlay::kNone;
    return overlay.FindByName(overlay.GetPath(parent) + "/" + name);
}

void MountedTree::Forget(fuse_ino_t ino, std::uint64_t count) {
    const auto it = m_lookups.find(ino);
    if (it == m_lookups.end()) return;
    if (it->second > count) {
        it->second -= count;
        return;
    }
    m_lookups.erase(it);
    m_vanished.erase(ino);
    if (const auto carried = m_carried.find(ino); carried != m_carried.end()) {
        m_carriedIno.erase(carried->second);
        m_carried.erase(carried);
    }
}

void MountedTree::Refresh(bool evenIfAlike) {
    if (evenIfAlike || m_archives->IsOutOfDate()) Reload();
}

void MountedTree::Reload() {
    auto fresh = std::make_unique<OverlaidArchives>(m_archives->GetPaths(), m_codePage);
    std::string failure;
    if (!fresh->Load(failure)) return;
    const ArchiveOverlay& before = Overlay();
    const ArchiveOverlay& after = fresh->GetOverlay();
    std::unordered_map<fuse_ino_t, std::uint32_t> carried;
    std::unordered_map<std::uint32_t, fuse_ino_t> carriedIno;
    const auto notice = [this](Notice what) {
        if (m_wake >= 0) m_notices.push_back(std::move(what));
    };
    for (const auto& [ino, count] : m_lookups) {
        const std::uint32_t node = NodeOf(ino);
        if (node == ArchiveOverlay::kNone) continue;  // vanished before
        const ArchiveOverlay::Node& was = before.Get(node);
        const std::uint32_t now = after.FindByName(before.GetPath(node));
        if (now != ArchiveOverlay::kNone && after.Get(now).isFolder == was.isFolder) {
            carried.emplace(ino, now);
            carriedIno.emplace(now, ino);
            const ArchiveOverlay::Node& is = after.Get(now);
            // Pages cached of an entry whose bytes are where they were stay right; its time changed.
            const bool sameData =
                !was.isFolder &&
                m_archives->GetIdentity(was.source).IsSameFile(fresh->GetIdentity(is.source)) &&
                was.extent.offset == is.extent.offset && was.extent.storedSize == is.extent.storedSize &&
                was.extent.unpackedSize == is.extent.unpackedSize;
            notice({ino, {}, !sameData});
            continue;
        }
        struct stat st {};
        Stat(node, st);
        m_vanished.emplace(ino, st);
        notice({InoOf(was.parent), std::string(was.name), false});
        notice({ino, {}, true});
    }
    // The root's listing and time.
    notice({FUSE_ROOT_ID, {}, true});
    m_base += before.GetNodeCount();
    m_carried = std::move(carried);
    m_carriedIno = std::move(carriedIno);
    // Readers keep the file they read from; the next read checks they still read the right bytes.
    m_archives = std::move(fresh);
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    }
}

OpenEntry& MountedTree::ReaderFor(fuse_ino_t ino) {
    for (std::size_t i = 0; i < m_readers.size(); ++i) {
        if (m_readers[i]->ino != ino) continue;
        std::rotate(m_readers.begin(), m_readers.begin() + static_cast<std::ptrdiff_t>(i),
                    m_readers.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return *m_readers.front();
    }
    if (m_readers.size() == kKeptReaders) m_readers.pop_back();
    auto entry = std::make_unique<OpenEntry>();
    entry->ino = ino;
    m_readers.insert(m_readers.begin(), std::move(entry));
    return *m_readers.front();
}

bool MountedTree::Resolve(OpenEntry& entry, std::uint32_t node) const {
    const ArchiveOverlay::Node& n = Overlay().Get(node);
    if (n.isFolder) return false;
    const std::shared_ptr<FileHandle>& file = m_archives->GetFile(n.source);
    const bool same = entry.reader && entry.file == file && entry.extent.offset == n.extent.offset &&
                      entry.extent.storedSize == n.extent.storedSize &&
                      entry.extent.unpackedSize == n.extent.unpackedSize;
    if (same) return true;
    entry.file = file;
    entry.extent = n.extent;
    entry.reader = std::make_unique<EntryReader>(*entry.file, entry.extent);
    return true;
}

MountedTree& TreeOf(fuse_req_t request) { return *static_cast<MountedTree*>(fuse_req_userdata(request)); }

void OnInit(void* data, fuse_conn_info* connection) {
    auto& tree = *static_cast<MountedTree*>(data);
    // A listing gives names and kinds only: find and grep -r need no more, and the kernel then
    // makes no inode for every file of a large folder; ls -l asks for the others.
    connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    // Reads of up to 1 MiB a call, and read-ahead as far.
    connection->max_write = 1u << 20;
    connection->max_readahead = 1u << 20;
    // Opens then cost no call at all, and the kernel keeps pages and listings until told.
    tree.opensWithoutAsking = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    tree.listsWithoutAsking = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
}

void OnLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    const std::uint32_t node = tree.FindChild(tree.NodeOf(parent), name);
    // An error, not an entry of inode 0, so that the kernel keeps no negative entry.
    if (node == ArchiveOverlay::kNone) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = tree.InoOf(node);
    tree.Stat(node, entry.attr);
    entry.attr_timeout = tree.cacheSeconds;
    entry.entry_timeout = tree.cacheSeconds;
    if (fuse_reply_entry(request, &entry) == 0) tree.NoteLookup(entry.ino);
}

void OnForget(fuse_req_t request, fuse_ino_t ino, std::uint64_t count) {
    MountedTree& tree = TreeOf(request);
    {
        std::lock_guard lock(tree.Lock());
        tree.Forget(ino, count);
    }
    fuse_reply_none(request);
}

void OnForgetMany(fuse_req_t request, std::size_t count, fuse_forget_data* forgets) {
    MountedTree& tree = TreeOf(request);
    {
        std::lock_guard lock(tree.Lock());
        for (std::size_t i = 0; i < count; ++i) tree.Forget(forgets[i].ino, forgets[i].nlookup);
    }
    fuse_reply_none(request);
}

void OnGetAttr(fuse_req_t request, fuse_ino_t ino, fuse_file_info*) {
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    struct stat st {};
    const std::uint32_t node = tree.NodeOf(ino);
    if (node != ArchiveOverlay::kNone) {
        tree.Stat(node, st);
    } else if (const struct stat* vanished = tree.VanishedStat(ino)) {
        // A file still open whose entry vanished keeps what it was; reading it fails.
        st = *vanished;
    } else {
        fuse_reply_err(request, ESTALE);
        return;
    }
    fuse_reply_attr(request, &st, tree.cacheSeconds);
}

void OnOpenDirectory(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    const std::uint32_t node = tree.NodeOf(ino);
    if (node == ArchiveOverlay::kNone) {
        fuse_reply_err(request, ENOENT);
    } else if (!tree.Overlay().Get(node).isFolder) {
        fuse_reply_err(request, ENOTDIR);
    } else if (tree.listsWithoutAsking) {
        // The kernel takes this for success, opens directories without asking from then on and
        // keeps their listings until told to forget them.
        fuse_reply_err(request, ENOSYS);
    } else {
        info->cache_readdir = 1;
        info->keep_cache = 1;
        fuse_reply_open(request, info);
    }
}

void OnReadDirectory(fuse_req_t request, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    const std::uint32_t node = tree.NodeOf(ino);
    if (node == ArchiveOverlay::kNone) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    const ArchiveOverlay& overlay = tree.Overlay();
    const ArchiveOverlay::Node& folder = overlay.Get(node);
    if (!folder.isFolder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    // Offset k stands after the k-th name of ".", "..", then the children in their order.
    std::vector<char>& buffer = tree.ReadBuffer();
    buffer.resize(size);
    std::size_t used = 0;
    const std::size_t total = folder.children.size() + 2;
    std::string name;
    for (std::size_t at = offset < 0 ? 0 : static_cast<std::size_t>(offset); at < total; ++at) {
        struct stat st {};
        if (at < 2) {
            name = at == 0 ? "." : "..";
            st.st_mode = S_IFDIR;
            st.st_ino =
                at == 0 ? ino : tree.InoOf(folder.parent == ArchiveOverlay::kNone ? node : folder.parent);
        } else {
            const std::uint32_t child = folder.children[at - 2];
            name.assign(overlay.Get(child).name);
            st.st_mode = overlay.Get(child).isFolder ? S_IFDIR : S_IFREG;
            st.st_ino = tree.InoOf(child);
        }
        const std::size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(),
                                                     &st, static_cast<off_t>(at + 1));
        if (needed > size - used) break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void OnReleaseDirectory(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, 0); }

void OnOpen(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    const std::uint32_t node = tree.NodeOf(ino);
    if (node == ArchiveOverlay::kNone) {
        fuse_reply_err(request, ENOENT);
    } else if (tree.Overlay().Get(node).isFolder) {
        fuse_reply_err(request, EISDIR);
    } else if (tree.opensWithoutAsking) {
        // The kernel takes this for success, opens files without asking from then on and keeps
        // their pages until told to forget them.
        fuse_reply_err(request, ENOSYS);
    } else {
        auto entry = std::make_unique<OpenEntry>();
        entry->ino = ino;
        tree.Resolve(*entry, node);
        info->keep_cache = 1;
        info->fh = reinterpret_cast<std::uint64_t>(entry.get());
        if (fuse_reply_open(request, info) == 0) entry.release();
    }
}

void OnRead(fuse_req_t request, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* info) {
    MountedTree& tree = TreeOf(request);
    std::lock_guard lock(tree.Lock());
    tree.Refresh();
    const std::uint32_t node = tree.NodeOf(ino);
    // An entry that vanished with a change of its archive cannot be read any more.
    if (node == ArchiveOverlay::kNone) {
        fuse_reply_err(request, EIO);
        return;
    }
    OpenEntry& entry = info && info->fh ? *reinterpret_cast<OpenEntry*>(info->fh) : tree.ReaderFor(ino);
    if (!tree.Resolve(entry, node)) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    if (offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    std::vector<char>& buffer = tree.ReadBuffer();
    buffer.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const std::optional<std::size_t> got =
            entry.reader->Read(buffer.data() + done, size - done, static_cast<std::uint64_t>(offset) + done);
        if (!got) {
            fuse_reply_err(request, entry.reader->LastFailureWasMemory() ? ENOMEM : EIO);
            return;
        }
        if (*got == 0) break;
        done += *got;
    }
    fuse_reply_buf(request, buffer.data(), done);
}

void OnRelease(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    MountedTree& tree = TreeOf(request);
    {
        std::lock_guard lock(tree.Lock());
        delete reinterpret_cast<OpenEntry*>(info->fh);
    }
    fuse_reply_err(request, 0);
}

void OnStatFs(fuse_req_t request, fuse_ino_t) {
    struct statvfs st {};
    st.f_bsize = 65536;
    st.f_namemax = 255;
    st.f_flag = ST_RDONLY;
    fuse_reply_statfs(request, &st);
}

// No flush, no extended attributes: the kernel stops asking after the first refusal.
fuse_lowlevel_ops MakeOperations() {
    fuse_lowlevel_ops operations{};
    operations.init = OnInit;
    operations.lookup = OnLookup;
    operations.forget = OnForget;
    operations.forget_multi = OnForgetMany;
    operations.getattr = OnGetAttr;
    operations.opendir = OnOpenDirectory;
    operations.readdir = OnReadDirectory;
    operations.releasedir = OnReleaseDirectory;
    operations.open = OnOpen;
    operations.read = OnRead;
    operations.release = OnRelease;
    operations.statfs = OnStatFs;
    return operations;
}

// Watches the archives and their folders, reads the tables again as soon as one changes and
// tells the kernel what to forget; also sends the notices of reloads that calls made.
class ArchiveWatcher {
public:
    ArchiveWatcher(MountedTree& tree, fuse_session* session) : m_tree(tree), m_session(session) {
        m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_inotify < 0 || m_wake < 0) {
            Fail("inotify", errno);
            return;
        }
        for (const std::string& path : tree.GetPaths()) {
            const std::filesystem::path archive(path);
            const int folder = inotify_add_watch(
                m_inotify, archive.parent_path().c_str(),
                IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
            if (folder < 0) {
                Fail(archive.parent_path().string(), errno);
                return;
            }
            m_folders.push_back({folder, archive.filename().string()});
            // Through a link the folder watched is the link's; the file itself tells of an
            // append wherever it is.
            if (inotify_add_watch(m_inotify, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
                Fail(path, errno);
                return;
            }
        }
        m_tree.SetWakeDescriptor(m_wake);
        m_tree.cacheSeconds = kWatchedCacheSeconds;
        // The signals that end the mount go to the thread that serves it, whose read they break.
        sigset_t blocked, previous;
        sigemptyset(&blocked);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &previous);
        m_thread = std::thread([this] { Run(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~ArchiveWatcher() {
        Stop();
        if (!m_thread.joinable()) CloseDescriptors();
    }
    // Ends the watcher once the mount is no longer served; false when it does not end within a
    // few seconds: a notice then waits in the kernel for a call that no one will answer now
    // (one on the folder it names), and ends only when the device is closed, at the exit. The
    // session must then be left as it is.
    bool Stop() {
        if (!m_thread.joinable()) return true;
        m_stop = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
        for (int i = 0; i < 300 && !m_finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!m_finished) return false;
        m_thread.join();
        std::lock_guard lock(m_tree.Lock());
        m_tree.SetWakeDescriptor(-1);
        return true;
    }
    // Why the archives are not watched; empty while they are.
    const std::string& GetFailure() const { return m_failure; }
    ArchiveWatcher(const ArchiveWatcher&) = delete;
    ArchiveWatcher& operator=(const ArchiveWatcher&) = delete;

private:
    // True when the events read name an archive (or come from the watch on one).
    bool DrainEvents() {
        alignas(inotify_event) char events[8192];
        bool relevant = false;
        for (;;) {
            const ssize_t got = read(m_inotify, events, sizeof events);
            if (got <= 0) return relevant;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) {
                    relevant = true;
                    continue;
                }
                for (const auto& [watch, name] : m_folders)
                    if (watch == event->wd && name == event->name) relevant = true;
            }
        }
    }

    void Run() {
        RunUntilStopped();
        m_finished = true;
    }
    void RunUntilStopped() {
        while (!m_stop) {
            pollfd waits[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (poll(waits, 2, -1) < 0 && errno != EINTR) return;
            if (m_stop) return;
            if (waits[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
            }
            if ((waits[0].revents & POLLIN) && DrainEvents()) {
                // A save writes in many steps: let a burst pass before reading the tables.
                pollfd more{m_inotify, POLLIN, 0};
                while (poll(&more, 1, 5) > 0 && !m_stop) DrainEvents();
                std::lock_guard lock(m_tree.Lock());
                m_tree.Refresh(true);
            }
            std::vector<Notice> notices;
            {
                std::lock_guard lock(m_tree.Lock());
                notices = m_tree.TakeNotices();
            }
            // Without the lock: the kernel may have to finish a call that needs it first.
            for (const Notice& notice : notices) {
                if (m_stop) break;
                if (notice.name.empty())
                    fuse_lowlevel_notify_inval_inode(m_session, notice.ino, notice.dataToo ? 0 : -1, 0);
                else
                    fuse_lowlevel_notify_inval_entry(m_session, notice.ino, notice.name.c_str(),
                                                     notice.name.size());
            }
        }
    }

    void Fail(const std::string& what, int error) {
        m_failure = what + ": " + std::strerror(error);
        CloseDescriptors();
    }
    void CloseDescriptors() {
        if (m_inotify >= 0) close(m_inotify);
        if (m_wake >= 0) close(m_wake);
        m_inotify = m_wake = -1;
    }

    MountedTree& m_tree;
    fuse_session* m_session;
    std::string m_failure;
    int m_inotify = -1;
    int m_wake = -1;
    std::vector<std::pair<int, std::string>> m_folders;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_finished = false;
    std::thread m_thread;
};

// Whether this process can reach the kernel's FUSE device; the reason otherwise.
bool CanUseFuse(std::string& reason) {
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        reason = std::string("/dev/fuse: ") + std::strerror(errno);
        return false;
    }
    close(device);
    return true;
}

// Checks the mount point; a mount left behind by a pak that was killed is taken away first.
void PrepareMountPoint(const std::string& mountPoint) {
    struct stat st {};
    struct statvfs fs {};
    // The kernel may still answer a stat from what it cached of a dead mount, never a statvfs.
    if (statvfs(mountPoint.c_str(), &fs) != 0 || stat(mountPoint.c_str(), &st) != 0) {
        if (errno == ENOTCONN) {
            if (umount2(mountPoint.c_str(), MNT_DETACH) == 0) {
                PrintMessage("took away a mount on " + mountPoint + " whose program had ended");
                if (stat(mountPoint.c_str(), &st) == 0) return PrepareMountPoint(mountPoint);
            }
            throw CommandFailure(mountPoint +
                                 " holds a mount whose program has ended; unmount it with: fusermount3 -u " +
                                 mountPoint);
        }
        throw CommandFailure("cannot mount on " + mountPoint + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw CommandFailure("cannot mount on " + mountPoint + ": not a directory");
}

int RunMount(const CommonOptions& common, MountOptions options) {
    if (options.archives.size() < 2) throw UsageFailure("mount needs an archive and a mount point");
    // Absolute, as the unmount at the end and a mount in the background do not run where pak started.
    options.mountPoint = std::filesystem::absolute(options.archives.back()).lexically_normal().string();
    options.archives.pop_back();
    std::string reason;
    auto archives = std::make_unique<OverlaidArchives>(options.archives, common.codePage);
    if (!archives->Load(reason)) throw CommandFailure(reason);
    if (const std::uint64_t hidden = archives->GetOverlay().GetHiddenCount(); hidden > 0)
        PrintMessage(
            CountOf(hidden, "entry or folder is", "entries or folders are") +
            " not shown: a name that cannot be a file name (empty, \".\", \"..\", holding \"/\"), or "
            "one that clashes with another");
    PrepareMountPoint(options.mountPoint);
    if (!CanUseFuse(reason))
        throw CommandFailure("cannot mount: FUSE is not available here (" + reason + ")");

    MountedTree tree(std::move(archives), common.codePage);
    std::vector<std::string> arguments{"pak", "-o", "ro,default_permissions,fsname=pak,subtype=pak"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_lowlevel_ops operations = MakeOperations();
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, &tree);
    fuse_opt_free_args(&args);  // what fuse_session_new added to them
    if (!session) throw CommandFailure("cannot mount: the FUSE session could not be set up");
    if (fuse_session_mount(session, options.mountPoint.c_str()) != 0) {
        fuse_session_destroy(session);
        throw CommandFailure("cannot mount on " + options.mountPoint + " (see the message above)");
    }
    // libfuse sets its handlers only where the default one stands; a mount writes no temporary
    // file, so pak's own clean-up on these signals has nothing to do here.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        throw CommandFailure("cannot mount: the signal handlers could not be set");
    }
    if (fuse_daemonize(options.background ? 0 : 1) != 0) {
        fuse_remove_signal_handlers(session);
        fuse_session_unmount(session);
        fuse_session_destroy(session);
        throw CommandFailure("cannot mount: could not go to the background");
    }
    // Started after going to the background, which forks; calls are served on this thread.
    ArchiveWatcher watcher(tree, session);
    if (!watcher.GetFailure().empty())
        PrintMessage("the archives cannot be watched (" + watcher.GetFailure() +
                     "): a change is seen within a second");
    const int result = fuse_session_loop(session);
    const bool stopped = watcher.Stop();
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    if (!stopped) {
        // The watcher's thread still uses the tree and the session; the exit closes the device,
        // which ends the notice it waits on.
        std::fflush(nullptr);
        std::_Exit(result < 0 ? 1 : 0);
    }
    fuse_session_destroy(session);
    return result < 0 ? 1 : 0;
}

}  // namespace

void AddMountCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    auto mount = std::make_shared<MountOptions>();
    CLI::App* command = app.add_subcommand(
        "mount", "show archives as a read-only file system until unmounted (later archives win)");
    command->add_option("ARCHIVE", mount->archives, "the archives, then the mount point (a directory)")
        ->required()
        ->expected(2, -1);
    command->add_flag("--background", mount->background, "serve the mount from the background");
    command->callback(
        [&run, &common, mount] { run = [&common, mount] { return RunMount(common, *mount); }; });
}
