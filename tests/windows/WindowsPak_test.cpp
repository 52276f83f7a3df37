// pak.exe on Windows: the round trip of every layout, extraction that never leaves its target,
// names Windows cannot hold, long paths, the save beside a program that holds the archive, the
// edit lock, names beyond the ANSI code page, an archive read from standard input, and several
// archives seen as one (which, list --overlay; mount, which needs FUSE, says it cannot work).
#include "tests/windows/WindowsSupport.h"

#include <winioctl.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

namespace {

// Runs pak.exe as a separate process on archives in a scratch folder and judges it from outside,
// by exit code, printed text and the files on disk. A test builds a source tree or calls
// MakeArchive, runs the command under test through RunPak, then looks at the effect with list, cat
// or a read of the folder. Listings of several entries are sorted here before comparing, so their
// order does not matter. Two tests need links planted beside the test program beforehand; two skip
// themselves where the system cannot make a junction or keep an access control list.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line counts once its newline is found, so text after the last one is dropped: "a\nb" gives
    // just "a".
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A small tree with compressible and incompressible data, an empty file and nested folders.
void MakeSourceTree(const fs::path& root) {
    std::string noise;
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The cast keeps the low byte of each draw. 70000 bytes also exceed the 65536 that
    // ReadFileBytes takes at once, so comparing this file needs a second chunk.
    for (int i = 0; i < 70000; ++i) noise.push_back(static_cast<char>(random()));
    WriteFileBytes(root / L"readme.txt", "hello\r\n");
    WriteFileBytes(root / L"empty.dat", "");
    WriteFileBytes(root / L"maps" / L"noise.bin", noise);
    std::string text;
    // 4000 times 8 characters make 32000 bytes of pure repetition, the opposite case to the noise.
    for (int i = 0; i < 4000; ++i) text += "tolvane ";
    WriteFileBytes(root / L"maps" / L"deep" / L"text.txt", text);
}

TEST(WindowsPakTest, EveryLayoutComesBackWholeThroughCreateAndExtract) {
    for (const char* kind : {"DOCP", "NORK", "LSDP"}) {
        SCOPED_TRACE(kind);
        // Made inside the loop, so each layout starts from an empty folder and one layout's out
        // tree cannot stand in for the next one's.
        ScratchDir scratch;
        MakeSourceTree(scratch / L"src");
        const fs::path archive = scratch / L"new.pak";
        const PakRun created =
            RunPak(scratch, {"create", "--kind", kind, Arg(archive), Arg(scratch / L"src") + "/"});
        ASSERT_EQ(created.exitCode, 0u) << created.err;
        const PakRun listed = RunPak(scratch, {"list", Arg(archive)});
        // The listing holds files and no folders: maps and maps/deep show up just as parts of
        // longer names.
        EXPECT_EQ(SortedLines(listed.out), (std::vector<std::string>{"empty.dat", "maps/deep/text.txt",
                                                                     "maps/noise.bin", "readme.txt"}))
            << listed.err;
        const PakRun extracted = RunPak(scratch, {"extract", Arg(archive), "-C", Arg(scratch / L"out")});
        ASSERT_EQ(extracted.exitCode, 0u) << extracted.err;
        // ListTree compares names alone, folders included; the loop below compares the bytes.
        EXPECT_EQ(ListTree(scratch / L"out"), ListTree(scratch / L"src"));
        for (const char* file : {"readme.txt", "empty.dat", "maps/noise.bin", "maps/deep/text.txt"})
            EXPECT_EQ(ReadFileBytes(scratch / L"out" / file), ReadFileBytes(scratch / L"src" / file)) << file;
        const PakRun verified = RunPak(scratch, {"verify", Arg(archive)});
        EXPECT_EQ(verified.exitCode, 0u) << verified.out << verified.err;
        EXPECT_TRUE(Leftovers(scratch.path()).empty());
    }
}

// An archive with the entries `paths`, each holding its own path as data, made by pak itself.
fs::path MakeArchive(const ScratchDir& scratch, const std::vector<std::string>& paths,
                     const std::vector<std::string>& options = {}) {
    const fs::path archive = scratch / L"made.pak";
    // seed.txt goes in first, so a listing of the result shows it beside `paths`, and an archive
    // whose other entries were removed still has one line to list.
    std::vector<std::string> create{"create", Arg(archive), Arg(scratch / L"seed.txt")};
    WriteFileBytes(scratch / L"seed.txt", "seed");
    create.insert(create.end(), options.begin(), options.end());
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failure the path is still returned and the calling test goes on.
    EXPECT_EQ(RunPak(scratch, create).exitCode, 0u);
    for (const std::string& path : paths) {
        // The data comes from standard input ("-") and the name from --as, so no file of that name
        // has to exist. That is how names such as CON or what?.txt, which Windows cannot hold on
        // disk, get into an archive.
        std::vector<std::string> add{"add", Arg(archive), "--as", path, "-"};
        add.insert(add.end(), options.begin(), options.end());
        const PakRun added = RunPak(scratch, add, path);
        EXPECT_EQ(added.exitCode, 0u) << path << ": " << added.err;
    }
    return archive;
}

// The links PlantLinks.cmake made from the Linux side (wine cannot make any).
fs::path PlantedLinks() { return ProgramDirectory() / L"planted-links"; }

// The search reads the folder's own record of the name and does not follow the link, so a link is
// seen even when its target is gone. Symbolic links and junctions both carry the reparse
// attribute; a missing path gives false.
bool IsListedAsLink(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// This run uses up the planted file link: readme.txt is a plain file afterwards. A second run over
// the same folder stops at the check for "outside", so the links must be planted anew first.
TEST(WindowsPakTest, ExtractionWritesNothingThroughALinkInTheTarget) {
    const fs::path target = PlantedLinks() / L"target";
    ASSERT_TRUE(IsListedAsLink(target / L"maps")) << "the planted directory link is missing";
    // Wine lists a link to a file as the file: it shows through the file's bytes.
    ASSERT_EQ(ReadFileBytes(target / L"readme.txt"), "outside\n") << "the planted file link is missing";
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"maps/base.ter", "readme.txt"});
    // --overwrite is needed for readme.txt, whose name is already taken in the target by the link.
    const PakRun run = RunPak(scratch, {"extract", "--overwrite", Arg(archive), "-C", Arg(target)});
    // One refused entry is enough for exit code 1, although readme.txt is still written.
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("maps\\base.ter: not written: maps in the target is a symbolic link"),
              std::string::npos)
        << run.err;
    // Nothing arrived beside the file outside, and that file kept its bytes: the link to it was
    // replaced by the extracted file, not written through.
    EXPECT_EQ(ListTree(PlantedLinks() / L"outside"), std::vector<std::string>{"kept.txt"});
    // ListTree shows that no file was added outside; only the bytes can show that kept.txt was not
    // written through the link.
    EXPECT_EQ(ReadFileBytes(PlantedLinks() / L"outside" / L"kept.txt"), "outside\n");
    EXPECT_FALSE(IsListedAsLink(target / L"readme.txt"));
    // MakeArchive stores an entry's own path as its data, hence the bytes "readme.txt".
    EXPECT_EQ(ReadFileBytes(target / L"readme.txt"), "readme.txt") << run.err;
    EXPECT_TRUE(Leftovers(target).empty());
}

TEST(WindowsPakTest, AnImportFollowsLinksInsideItsTreeAndNamesTheRest) {
    const fs::path source = PlantedLinks() / L"import" / L"src";
    ASSERT_TRUE(IsListedAsLink(source / L"alias")) << "the planted links are missing";
    ScratchDir scratch;
    const fs::path archive = scratch / L"links.pak";
    // No slash follows the source here, so the entries begin with the folder's name, src/.
    const PakRun run = RunPak(scratch, {"create", Arg(archive), Arg(source)});
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // A link to a folder of the tree is walked; a link back to a folder being walked is not,
    // wherever it is reached from; a link out of the tree is not followed without -L.
    EXPECT_EQ(SortedLines(RunPak(scratch, {"list", Arg(archive)}).out),
              (std::vector<std::string>{"src/alias/s.txt", "src/sub/s.txt"}));
    // The same back link is met twice, once by way of alias and once in sub, and is reported under
    // both names.
    for (const std::string back : {"alias/back", "sub/back"}) {
        EXPECT_NE(run.err.find(back + ": a link back to "), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find("\\import\\src, which is being imported already, was not followed"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("away: a link to "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\outside, outside the source directory, was not followed (-L follows it)"),
              std::string::npos)
        << run.err;

    // The first run left links.pak in place, so this create needs --force to make it again.
    const PakRun followed = RunPak(scratch, {"create", "--force", "-L", Arg(archive), Arg(source)});
    EXPECT_EQ(followed.exitCode, 1u) << followed.err;  // the links back still
    EXPECT_EQ(followed.err.find("outside the source directory"), std::string::npos) << followed.err;
    // With -L the folder behind away is walked too, which adds the kept.txt that lies outside the
    // tree.
    EXPECT_EQ(SortedLines(RunPak(scratch, {"list", Arg(archive)}).out),
              (std::vector<std::string>{"src/alias/s.txt", "src/away/kept.txt", "src/sub/s.txt"}));
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
}

// A directory junction, made the way Windows makes one; false where the system cannot.
bool MakeJunction(const fs::path& junction, const fs::path& to) {
    // A junction is an empty directory with a reparse point set on it, so the directory comes
    // first. If a later step fails it stays behind as a plain folder, and ScratchDir removes it.
    if (!::CreateDirectoryW(junction.c_str(), nullptr)) return false;
    // Backup semantics are required to open a directory at all; the reparse flag opens the
    // directory itself, not what it might lead to.
    HANDLE handle = ::CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(to).native();
    const std::wstring print = fs::absolute(to).native();
    // 8 bytes of header, 8 bytes for four 16-bit offsets and lengths, then both names with a
    // terminating null each. For C:\t the print name has 4 characters and the substitute 8, so the
    // size is 16 + (8 + 4 + 2) * 2 = 44 bytes.
    std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    // Writes the low byte first, as the structure expects. Values must stay below 65536, since
    // higher bits are lost.
    auto put16 = [&](std::size_t at, std::size_t value) {
        buffer[at] = static_cast<unsigned char>(value);
        buffer[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const std::size_t printBytes = print.size() * sizeof(wchar_t);
    buffer[0] = 0x03;  // IO_REPARSE_TAG_MOUNT_POINT, 0xA0000003
    buffer[3] = 0xA0;
    // The data length leaves out the 8-byte header: 36 in the example of 44 bytes.
    put16(4, buffer.size() - 8);
    put16(8, 0);
    // Lengths leave out the terminating null, while the next offset has to step over it. With 16
    // bytes of substitute name the print name starts at offset 18, which is byte 34 of the buffer.
    put16(10, substituteBytes);
    put16(12, substituteBytes + sizeof(wchar_t));
    put16(14, printBytes);
    std::memcpy(&buffer[16], substitute.c_str(), substituteBytes + sizeof(wchar_t));
    std::memcpy(&buffer[16 + substituteBytes + sizeof(wchar_t)], print.c_str(), printBytes + sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(handle);
    // The call's success is not enough: the directory must also be listed as a link, so a system
    // that accepts the request without making one counts as unable.
    return made && IsListedAsLink(junction);
}

TEST(WindowsPakTest, ExtractionWritesNothingThroughAJunction) {
    ScratchDir scratch;
    fs::create_directories(scratch / L"target");
    fs::create_directories(scratch / L"outside");
    // Tried before any archive is made, so a system without junctions skips the test at once.
    if (!MakeJunction(scratch / L"target" / L"maps", scratch / L"outside"))
        GTEST_SKIP() << "needs Windows: this system cannot make a junction (wine cannot)";
    const fs::path archive = MakeArchive(scratch, {"maps/base.ter"});
    const PakRun run = RunPak(scratch, {"extract", Arg(archive), "-C", Arg(scratch / L"target")});
    EXPECT_EQ(run.exitCode, 1u);
    // A junction is reported in the same words as a symbolic link.
    EXPECT_NE(run.err.find("maps in the target is a symbolic link"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(scratch / L"outside"));
}

TEST(WindowsPakTest, NamesWindowsCannotHoldAreNotWrittenAndSaySo) {
    // The cases cover a device name alone, below a folder, with an extension and in either letter
    // case, then endings and characters that are not allowed.
    struct Case {
        const char* entry;
        const char* reason;
    };
    const Case cases[] = {
        {"CON", "Windows reserves this name for a device"},
        {"sounds/nul.wav", "Windows reserves this name for a device"},
        {"com1.txt", "Windows reserves this name for a device"},
        {"LPT9", "Windows reserves this name for a device"},
        {"ends-in-dot.", "Windows cannot hold a name that ends in a dot or a space"},
        {"ends-in-space ", "Windows cannot hold a name that ends in a dot or a space"},
        {"what?.txt", "Windows cannot hold a name with < > : \" | ? * or a control character"},
        {"a<b>.txt", "Windows cannot hold a name with < > : \" | ? * or a control character"},
        {"pipe|d.txt", "Windows cannot hold a name with < > : \" | ? * or a control character"},
        {"star*.txt", "Windows cannot hold a name with < > : \" | ? * or a control character"},
        {"quote\".txt", "Windows cannot hold a name with < > : \" | ? * or a control character"},
    };
    ScratchDir scratch;
    // Near misses of CON and NUL: a check that looked at the first letters alone would refuse
    // these too.
    std::vector<std::string> entries{"console.txt", "sounds/null.wav"};
    for (const Case& c : cases) entries.push_back(c.entry);
    const fs::path archive = MakeArchive(scratch, entries);
    const PakRun run = RunPak(scratch, {"extract", Arg(archive), "-C", Arg(scratch / L"out")});
    EXPECT_EQ(run.exitCode, 1u);
    for (const Case& c : cases) {
        // The message names the entry twice, first with backslashes and then inside the target
        // path with its own slashes: "pak: sounds\nul.wav: not written: cannot write", then the
        // target followed by "/sounds/nul.wav".
        std::string shown = c.entry;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        EXPECT_NE(run.err.find("pak: " + shown + ": not written: cannot write " + Arg(scratch / L"out") +
                               "/" + c.entry + ": " + c.reason + "\n"),
                  std::string::npos)
            << c.entry << " in:\n"
            << run.err;
    }
    // Names that only look like them are written.
    EXPECT_EQ(ListTree(scratch / L"out"),
              (std::vector<std::string>{"console.txt", "seed.txt", "sounds", "sounds/null.wav"}));
    EXPECT_TRUE(Leftovers(scratch / L"out").empty());
}

TEST(WindowsPakTest, AFolderWindowsCannotHoldIsNamedWithTheReason) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"maps/aux/base.ter"});
    const PakRun run = RunPak(scratch, {"extract", Arg(archive), "-C", Arg(scratch / L"out")});
    EXPECT_EQ(run.exitCode, 1u);
    // The whole error text is compared, since a folder that cannot be made ends the extraction
    // with this one message. A bad file name, as in the test above, costs just that entry.
    EXPECT_EQ(run.err,
              "pak: " + Arg(scratch / L"out") +
                  "/maps/aux: cannot make the folder: Windows reserves this name for a device, so nothing "
                  "was written\n");
}

TEST(WindowsPakTest, PathsLongerThanMaxPathAreExtracted) {
    ScratchDir scratch;
    // A folder of 5 levels in 204 bytes and a name of 200: past MAX_PATH below any directory.
    std::string folder;
    // Each part stays within the 255 characters a single name may have. Only the whole is too
    // long: 5 * 41 = 205 for the folders and 200 for the name make 405, against a MAX_PATH of 260.
    for (int level = 0; level < 5; ++level) folder += std::string(40, static_cast<char>('a' + level)) + "/";
    const std::string entry = folder + std::string(196, 'n') + ".txt";
    const fs::path archive = MakeArchive(scratch, {entry});
    const fs::path out = scratch / L"out";
    // Guards the test itself: with a shorter path it would pass without trying anything special.
    ASSERT_GT((out / Wide(entry)).native().size(), static_cast<std::size_t>(MAX_PATH));
    const PakRun run = RunPak(scratch, {"extract", Arg(archive), "-C", Arg(out)});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The entry's data is its own path, and ReadFileBytes opens it in the long form, so the check
    // does not fail on the length itself.
    EXPECT_EQ(ReadFileBytes(out / Wide(entry)), entry);
}

// Holds a file open the way the game does: reading, sharing reading only.
class HeldOpen {
public:
    // `share` decides what others may still do. FILE_SHARE_READ alone shuts out writing, deleting
    // and renaming while the handle is open; the edit lock test shares all three, so that nothing
    // but its lock can get in the way. A failed open does not throw, so callers check IsOpen.
    HeldOpen(const fs::path& path, DWORD share)
        : m_handle(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    // A copy would close the same handle a second time.
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    ~HeldOpen() { Close(); }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    void Close() {
        if (IsOpen()) ::CloseHandle(m_handle);
        // Resetting the handle makes a second Close, or the destructor after Close, do nothing.
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

TEST(WindowsPakTest, AnArchiveAnotherProgramHoldsIsRefusedBeforeAnyWork) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"maps/base.ter"});
    const std::string before = ReadFileBytes(archive);
    HeldOpen game(archive, FILE_SHARE_READ);
    ASSERT_TRUE(game.IsOpen());
    // Removing an entry, making a folder and adding data each have to stop at the same check. The
    // input "x" matters to the add alone, which reads it through "-".
    for (const std::vector<std::string>& edit :
         {std::vector<std::string>{"rm", Arg(archive), "maps/base.ter"},
          std::vector<std::string>{"mkdir", Arg(archive), "sounds"},
          std::vector<std::string>{"add", Arg(archive), "--as", "x.txt", "-"}}) {
        const PakRun run = RunPak(scratch, edit, "x");
        EXPECT_EQ(run.exitCode, 1u) << edit[0];
        EXPECT_EQ(run.err, "pak: " + Arg(archive) +
                               " is in use by another program (close the game or the editor that holds it)\n")
            << edit[0];
    }
    // Reading goes on beside the game.
    EXPECT_EQ(SortedLines(RunPak(scratch, {"list", Arg(archive)}).out),
              (std::vector<std::string>{"maps/base.ter", "seed.txt"}));
    // Must come before the rm below, which would otherwise be refused like the edits above.
    game.Close();
    // Byte for byte the same as before the three refused edits.
    EXPECT_EQ(ReadFileBytes(archive), before);
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
    // Once the game lets go, the edit is saved over the archive in one step.
    const PakRun run = RunPak(scratch, {"rm", Arg(archive), "maps/base.ter"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(RunPak(scratch, {"list", Arg(archive)}).out, "seed.txt\n");
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
}

TEST(WindowsPakTest, AWriteProtectedArchiveIsSavedOnlyWithForceAndStaysProtected) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"a.txt"});
    // The attribute stays set to the end of the test; ScratchDir clears it before it deletes the
    // folder.
    ASSERT_TRUE(::SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_READONLY));
    const PakRun refused = RunPak(scratch, {"rm", Arg(archive), "a.txt"});
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_NE(refused.err.find("write-protected (--force saves over it)"), std::string::npos) << refused.err;
    // Repeats the refused command with --force added, so the flag alone accounts for the different
    // outcome.
    const PakRun forced = RunPak(scratch, {"rm", "--force", Arg(archive), "a.txt"});
    EXPECT_EQ(forced.exitCode, 0u) << forced.err;
    EXPECT_EQ(RunPak(scratch, {"list", Arg(archive)}).out, "seed.txt\n");
    // Saving has to put the attribute back on the new archive, not merely get past it on the old
    // one.
    EXPECT_NE(::GetFileAttributesW(archive.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
}

// The file's access control list in the system's text form; empty when it cannot be read.
std::wstring DaclText(const fs::path& path) {
    // The system allocates the descriptor, and later the text, with LocalAlloc; both are released
    // here with LocalFree.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t* text = nullptr;
    std::wstring result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text, nullptr)) {
        // Copied before the system's buffer is freed. If the conversion fails, the result stays
        // empty and the descriptor is still released.
        result = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

TEST(WindowsPakTest, TheSavedArchiveKeepsTheOldOnesAccessControlList) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"a.txt"});
    // Everyone may read it, its own users may change it, and nothing is inherited.
    const std::wstring wanted = L"D:P(A;;FA;;;BU)(A;;FR;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(wanted.c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Points into `descriptor` and owns nothing, so the descriptor may be freed only after the
    // list has been set.
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // The protected flag cuts inheritance from the scratch folder, matching the P in `wanted`.
    // Without it inherited entries would join the list and the text read back would differ.
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(archive.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, acl, nullptr);
    ::LocalFree(descriptor);
    const std::wstring before = DaclText(archive);
    // Success of the call is not trusted alone; the list must also read back exactly as asked, or
    // there is nothing for the save to keep.
    if (set != ERROR_SUCCESS || before != wanted)
        GTEST_SKIP()
            << "needs Windows: this file system keeps no access control list (wine on this disk reads back \""
            << Utf8(before) << "\")";
    ASSERT_EQ(RunPak(scratch, {"rm", Arg(archive), "a.txt"}).exitCode, 0u);
    EXPECT_EQ(RunPak(scratch, {"list", Arg(archive)}).out, "seed.txt\n");
    // A file newly made in the scratch folder would take its list from that folder, so equal text
    // means the old list was carried over to the saved archive.
    EXPECT_EQ(Utf8(DaclText(archive)), Utf8(before));
}

TEST(WindowsPakTest, TheEditLockLiesPastTheDataAndMakesAnotherEditWait) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"a.txt"});
    // Another pak holds its edit lock: the byte the lock takes, far past any data.
    HeldOpen other(archive, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(other.IsOpen());
    OVERLAPPED at{};
    // The high half of a 64-bit offset: 0x40000000 * 2^32 is 2^62. The low half stays zero.
    // Windows allows a lock beyond the end of a file, so the file does not grow.
    at.OffsetHigh = 0x40000000;
    // One byte, taken at once or not at all, so a lock that cannot be had fails the test and does
    // not hang it.
    ASSERT_TRUE(::LockFileEx(other.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    // Reading the data is not blocked by the lock (Windows locks are mandatory).
    const PakRun listed = RunPak(scratch, {"cat", Arg(archive), "a.txt"});
    EXPECT_EQ(listed.out, "a.txt") << listed.err;
    // pak has to give up by itself: RunPak stops waiting after 60 seconds, and a process still
    // running then would not show exit code 1.
    const PakRun waited = RunPak(scratch, {"rm", Arg(archive), "a.txt"});
    EXPECT_EQ(waited.exitCode, 1u);
    EXPECT_EQ(waited.err, "pak: " + Arg(archive) + " is being changed by another program\n");
    ::UnlockFileEx(other.Get(), 0, 1, 0, &at);
    // With lock and handle gone, the same rm succeeds, so the refusal came from the lock and not
    // from the archive.
    other.Close();
    EXPECT_EQ(RunPak(scratch, {"rm", Arg(archive), "a.txt"}).exitCode, 0u);
    EXPECT_EQ(RunPak(scratch, {"list", Arg(archive)}).out, "seed.txt\n");
}

TEST(WindowsPakTest, NamesBeyondTheAnsiCodePageGoInAndComeOutWhole) {
    // The name must be one its code page can express, as the same page is passed to create, list,
    // extract and cat.
    struct Case {
        const char* codePage;
        const char* name;  // UTF-8
    };
    const Case cases[] = {
        {"windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},        // Привет.txt
        {"cp932", "\xE5\x9C\xB0\xE5\x9B\xB3/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"},  // 地図/テスト.txt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ScratchDir scratch;
        // The file's bytes are its own UTF-8 name, so the checks on extract and cat compare
        // against c.name. The slash in the second name makes a folder, which puts a Japanese
        // folder name to the test as well.
        WriteFileBytes(scratch / L"src" / Wide(c.name), c.name);
        const fs::path archive = scratch / L"wide.pak";
        const PakRun created =
            RunPak(scratch, {"create", "--code-page", c.codePage, Arg(archive), Arg(scratch / L"src") + "/"});
        ASSERT_EQ(created.exitCode, 0u) << created.err;
        EXPECT_EQ(RunPak(scratch, {"list", "--code-page", c.codePage, Arg(archive)}).out,
                  std::string(c.name) + "\n");
        const PakRun extracted = RunPak(
            scratch, {"extract", "--code-page", c.codePage, Arg(archive), "-C", Arg(scratch / L"out")});
        ASSERT_EQ(extracted.exitCode, 0u) << extracted.err;
        EXPECT_EQ(ReadFileBytes(scratch / L"out" / Wide(c.name)), c.name);
        // An entry named on the wide command line is found by that name.
        EXPECT_EQ(RunPak(scratch, {"cat", "--code-page", c.codePage, Arg(archive), c.name}).out, c.name);
    }
}

TEST(WindowsPakTest, AnArchiveIsReadFromStandardInputWhetherAFileOrAPipe) {
    ScratchDir scratch;
    const fs::path archive = MakeArchive(scratch, {"maps/base.ter"});
    const std::string bytes = ReadFileBytes(archive);
    // A redirected file can be read from any position, a pipe only from front to back; both must
    // give the same listing and the same data.
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        const PakRun listed = RunPak(scratch, {"list", "-"}, bytes, piped);
        EXPECT_EQ(listed.exitCode, 0u) << listed.err;
        EXPECT_EQ(SortedLines(listed.out), (std::vector<std::string>{"maps/base.ter", "seed.txt"}));
        const PakRun shown = RunPak(scratch, {"cat", "-", "maps/base.ter"}, bytes, piped);
        EXPECT_EQ(shown.exitCode, 0u) << shown.err;
        EXPECT_EQ(shown.out, "maps/base.ter");
    }
    // The scratch copy of a pipe goes with the process.
    EXPECT_TRUE(Leftovers(fs::temp_directory_path()).empty());
}

// Two archives as the game reads them, the second one's entries hiding the first one's.
struct Overlaid {
    // Named first on the command line, so its entries are the ones that can be hidden.
    fs::path base;
    // Named last; where both archives hold an entry, this one gives it.
    fs::path mod;
};

Overlaid MakeOverlaid(const ScratchDir& scratch) {
    // The two trees cover the three cases: readme.txt is in both, maps/big.txt in base alone and
    // maps/new.ter in mod alone.
    WriteFileBytes(scratch / L"base" / L"readme.txt", "base readme");
    WriteFileBytes(scratch / L"base" / L"maps" / L"big.txt", "big");
    WriteFileBytes(scratch / L"mod" / L"readme.txt", "mod readme");
    WriteFileBytes(scratch / L"mod" / L"maps" / L"new.ter", "new");
    const Overlaid overlaid{scratch / L"base.pak", scratch / L"mod.pak"};
    EXPECT_EQ(RunPak(scratch, {"create", Arg(overlaid.base), Arg(scratch / L"base") + "/"}).exitCode, 0u);
    EXPECT_EQ(RunPak(scratch, {"create", Arg(overlaid.mod), Arg(scratch / L"mod") + "/"}).exitCode, 0u);
    return overlaid;
}

TEST(WindowsPakTest, WhichAndTheOverlayListingNameTheArchiveThatGivesEachEntry) {
    ScratchDir scratch;
    const Overlaid overlaid = MakeOverlaid(scratch);
    const std::string base = Arg(overlaid.base);
    const std::string mod = Arg(overlaid.mod);
    // The entry is stored as readme.txt, so this also shows that letter case is ignored in the
    // lookup.
    PakRun which = RunPak(scratch, {"which", "README.TXT", base, mod});
    EXPECT_EQ(which.exitCode, 0u) << which.err;
    // The archive that gives the entry comes first, then the one it hides.
    EXPECT_EQ(which.out, mod + "\nhides " + base + "\n");
    // A backslash in the asked name finds the entry stored with a slash. Nothing is hidden here,
    // so the answer is a single line.
    which = RunPak(scratch, {"which", "maps\\big.txt", base, mod});
    EXPECT_EQ(which.exitCode, 0u) << which.err;
    EXPECT_EQ(which.out, base + "\n");
    which = RunPak(scratch, {"which", "maps/none.txt", base, mod});
    EXPECT_EQ(which.exitCode, 1u);
    EXPECT_EQ(which.err, "pak: maps/none.txt: no archive holds this entry\n");

    const PakRun listing = RunPak(scratch, {"list", "--overlay", base, mod});
    EXPECT_EQ(listing.exitCode, 0u) << listing.err;
    EXPECT_EQ(
        SortedLines(listing.out),
        (std::vector<std::string>{"maps/big.txt\t" + base, "maps/new.ter\t" + mod, "readme.txt\t" + mod}));
}

TEST(WindowsPakTest, MountSaysInOneLineThatItNeedsFuse) {
    ScratchDir scratch;
    const Overlaid overlaid = MakeOverlaid(scratch);
    // The mount folder exists and the archives are good, so the refusal can only be about mount
    // itself.
    fs::create_directories(scratch / L"mounted");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"mount", Arg(overlaid.base), Arg(scratch / L"mounted")},
          std::vector<std::string>{"mount", "--background", Arg(overlaid.base), Arg(overlaid.mod),
                                   Arg(scratch / L"mounted")}}) {
        const PakRun run = RunPak(scratch, arguments);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "pak: mount is not available on Windows: it needs FUSE, which Windows does not have\n");
    }
    EXPECT_TRUE(fs::is_empty(scratch / L"mounted"));
}

}  // namespace
