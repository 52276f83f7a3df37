// `pak mount`: one or several archives seen as one read-only tree of directories and files
// through FUSE, the later archives' entries hiding the earlier ones' (OverlaidArchives.h).
#define FUSE_USE_VERSION 31

#include "archive/EntryReader.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "cli/Commands.h"
#include "cli/OverlaidArchives.h"
#include "cli/ToolCommands.h"
#include "document/ArchiveOverlay.h"

#include <fuse.h>
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct MountOptions {
    std::vector<std::string> archives;  // the last one is the mount point until parsed
    std::string mountPoint;
    bool background = false;
};

// One open file of the mount: the entry's path, and its reader over the archive file the tree
// of `generation` was read from.
struct OpenEntry {
    std::string path;
    std::uint64_t generation = 0;
    std::uint32_t source = 0;
    EntryExtent extent;
    std::shared_ptr<FileHandle> file;
    FileIdentity fileIdentity;
    std::unique_ptr<EntryReader> reader;
};

OverlaidArchives& Mounted() { return *static_cast<OverlaidArchives*>(fuse_get_context()->private_data); }

// Where the kernel opens files without asking (it keeps their pages cached until their size or
// time changes), reads name only the path: the readers of the last few paths read are kept, so
// that a sequential read of a compressed entry goes on where it stopped.
class RecentReaders {
public:
    static constexpr std::size_t kKept = 8;

    OpenEntry& For(const char* path) {
        const std::string_view wanted = path[0] == '/' ? path + 1 : path;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i]->path != wanted) continue;
            std::rotate(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(i),
                        m_entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return *m_entries.front();
        }
        if (m_entries.size() == kKept) m_entries.pop_back();
        auto entry = std::make_unique<OpenEntry>();
        entry->path = wanted;
        m_entries.insert(m_entries.begin(), std::move(entry));
        return *m_entries.front();
    }

private:
    std::vector<std::unique_ptr<OpenEntry>> m_entries;  // the latest first
};

// Set at the start when the kernel can open files without asking the mount.
bool g_opensWithoutAsking = false;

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

void FillStat(const OverlaidArchives& mounted, std::uint32_t node, struct stat& st) {
    const ArchiveOverlay::Node& n = mounted.GetOverlay().Get(node);
    FillStat(mounted.GetIdentity(n.isFolder ? 0 : n.source), n.isFolder, n.extent.unpackedSize, st);
}

std::uint32_t FindNode(const char* path) {
    return Mounted().GetOverlay().FindByName(path[0] == '/' ? path + 1 : path);
}

void* OnInit(fuse_conn_info* connection, fuse_config* config) {
    // A listing gives names and kinds only: find and grep -r need no more, and the kernel then
    // makes no inode for every file of a large folder; ls -l asks for the others.
    connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
    // Reads of up to 1 MiB a call, and read-ahead as far.
    connection->max_write = 1u << 20;
    connection->max_readahead = 1u << 20;
    // An open then costs no call at all; an entry gone since its lookup fails its reads instead.
    if (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) g_opensWithoutAsking = true;
    // The tree changes only when an archive does, which every call checks.
    config->entry_timeout = 1.0;
    config->attr_timeout = 1.0;
    config->negative_timeout = 1.0;
    return fuse_get_context()->private_data;
}

int OnGetAttr(const char* path, struct stat* st, fuse_file_info* info) {
    OverlaidArchives& mounted = Mounted();
    mounted.Refresh();
    const std::uint32_t node = FindNode(path);
    if (node == ArchiveOverlay::kNone && info && info->fh) {
        // An open file whose entry vanished keeps what it was; reading it fails.
        const auto& entry = *reinterpret_cast<const OpenEntry*>(info->fh);
        FillStat(entry.fileIdentity, false, entry.extent.unpackedSize, *st);
        return 0;
    }
    // Asked about a file open without the mount knowing (the kernel opens without asking): its
    // entry is gone, so what it holds cannot be read.
    if (node == ArchiveOverlay::kNone && info) return -EIO;
    if (node == ArchiveOverlay::kNone) return -ENOENT;
    FillStat(mounted, node, *st);
    return 0;
}

int OnReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                    fuse_readdir_flags) {
    OverlaidArchives& mounted = Mounted();
    mounted.Refresh();
    const std::uint32_t node = FindNode(path);
    if (node == ArchiveOverlay::kNone) return -ENOENT;
    const ArchiveOverlay& overlay = mounted.GetOverlay();
    if (!overlay.Get(node).isFolder) return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    struct stat st {};
    std::string name;
    for (const std::uint32_t child : overlay.Get(node).children) {
        FillStat(mounted, child, st);
        name.assign(overlay.Get(child).name);
        if (fill(buffer, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

// Points an open entry at what its path names in the tree read last; false when it is gone.
bool Resolve(OverlaidArchives& mounted, OpenEntry& entry) {
    const ArchiveOverlay& overlay = mounted.GetOverlay();
    const std::uint32_t node = overlay.FindByName(entry.path);
    if (node == ArchiveOverlay::kNone || overlay.Get(node).isFolder) return false;
    const ArchiveOverlay::Node& n = overlay.Get(node);
    const std::shared_ptr<FileHandle>& file = mounted.GetFile(n.source);
    const bool same = entry.file == file && entry.extent.offset == n.extent.offset &&
                      entry.extent.storedSize == n.extent.storedSize &&
                      entry.extent.unpackedSize == n.extent.unpackedSize;
    entry.generation = mounted.GetGeneration();
    if (same && entry.reader) return true;
    entry.source = n.source;
    entry.extent = n.extent;
    entry.file = file;
    entry.fileIdentity = mounted.GetIdentity(n.source);
    entry.reader = std::make_unique<EntryReader>(*entry.file, entry.extent);
    return true;
}

int OnOpen(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    OverlaidArchives& mounted = Mounted();
    mounted.Refresh();
    auto entry = std::make_unique<OpenEntry>();
    entry->path = path[0] == '/' ? path + 1 : path;
    const std::uint32_t node = mounted.GetOverlay().FindByName(entry->path);
    if (node == ArchiveOverlay::kNone) return -ENOENT;
    if (mounted.GetOverlay().Get(node).isFolder) return -EISDIR;
    if (!Resolve(mounted, *entry)) return -ENOENT;
    // The kernel takes this for success, and opens files without asking from then on.
    if (g_opensWithoutAsking) return -ENOSYS;
    // What the kernel cached of this file stays valid until its archive is read again.
    info->keep_cache = mounted.NoteOpened(node);
    info->fh = reinterpret_cast<std::uint64_t>(entry.release());
    return 0;
}

int OnRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    OverlaidArchives& mounted = Mounted();
    mounted.Refresh();
    static RecentReaders recent;
    OpenEntry& entry = info->fh ? *reinterpret_cast<OpenEntry*>(info->fh) : recent.For(path);
    // An entry that vanished with a change of its archive cannot be read any more.
    if ((entry.generation != mounted.GetGeneration() || !entry.reader) && !Resolve(mounted, entry))
        return -EIO;
    if (offset < 0) return -EINVAL;
    std::size_t done = 0;
    while (done < size) {
        const std::optional<std::size_t> got =
            entry.reader->Read(buffer + done, size - done, static_cast<std::uint64_t>(offset) + done);
        if (!got) return entry.reader->LastFailureWasMemory() ? -ENOMEM : -EIO;
        if (*got == 0) break;
        done += *got;
    }
    return static_cast<int>(done);
}

int OnRelease(const char*, fuse_file_info* info) {
    delete reinterpret_cast<OpenEntry*>(info->fh);
    return 0;
}

int OnStatFs(const char*, struct statvfs* st) {
    *st = {};
    st->f_bsize = 65536;
    st->f_namemax = 255;
    st->f_flag = ST_RDONLY;
    return 0;
}

fuse_operations MakeOperations() {
    fuse_operations operations{};
    operations.init = OnInit;
    operations.getattr = OnGetAttr;
    operations.readdir = OnReadDirectory;
    operations.open = OnOpen;
    operations.read = OnRead;
    operations.release = OnRelease;
    operations.statfs = OnStatFs;
    return operations;
}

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
    OverlaidArchives mounted(options.archives, common.codePage);
    if (!mounted.Load(reason)) throw CommandFailure(reason);
    if (const std::uint64_t hidden = mounted.GetOverlay().GetHiddenCount(); hidden > 0)
        PrintMessage(
            CountOf(hidden, "entry or folder is", "entries or folders are") +
            " not shown: a name that cannot be a file name (empty, \".\", \"..\", holding \"/\"), or "
            "one that clashes with another");
    PrepareMountPoint(options.mountPoint);
    if (!CanUseFuse(reason))
        throw CommandFailure("cannot mount: FUSE is not available here (" + reason + ")");

    std::vector<std::string> arguments{"pak", "-o", "ro,default_permissions,fsname=pak,subtype=pak"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_operations operations = MakeOperations();
    fuse* session = fuse_new(&args, &operations, sizeof operations, &mounted);
    fuse_opt_free_args(&args);  // what fuse_new added to them
    if (!session) throw CommandFailure("cannot mount: the FUSE session could not be set up");
    if (fuse_mount(session, options.mountPoint.c_str()) != 0) {
        fuse_destroy(session);
        throw CommandFailure("cannot mount on " + options.mountPoint + " (see the message above)");
    }
    // libfuse sets its handlers only where the default one stands; a mount writes no temporary
    // file, so pak's own clean-up on these signals has nothing to do here.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    fuse_session* low = fuse_get_session(session);
    if (fuse_set_signal_handlers(low) != 0) {
        fuse_unmount(session);
        fuse_destroy(session);
        throw CommandFailure("cannot mount: the signal handlers could not be set");
    }
    if (fuse_daemonize(options.background ? 0 : 1) != 0) {
        fuse_remove_signal_handlers(low);
        fuse_unmount(session);
        fuse_destroy(session);
        throw CommandFailure("cannot mount: could not go to the background");
    }
    // One thread: the archives and their tree are read and refreshed without locks.
    const int result = fuse_loop(session);
    fuse_remove_signal_handlers(low);
    fuse_unmount(session);
    fuse_destroy(session);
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
