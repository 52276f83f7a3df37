// A small change to a large archive saved in place against the whole save of the same change, in
// one run: adding one 10 KB file, removing one entry and renaming one, in an archive of 2 GB
// holding 100,000 entries. Each figure is the median of several runs of the built pak
// (start-up, open, change, save and syncs included), and of the engine's Save alone, whose
// bytes written are counted through the file services. The document's save (what Ctrl+S runs,
// here with a host that has no window) is timed the same way.
//
// The archive's data area is a hole (a sparse file), so it is made in a moment and takes no disk
// space; the whole save still reads and writes all 2 GB of it, as for any archive.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakLayout.h"
#include "document/CTolvaneDoc.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef TOLVANE_PAK_PROGRAM
#error "TOLVANE_PAK_PROGRAM names the built pak"
#endif

// Measures three small edits to a roughly 2 GB archive by several routes and prints one table row
// per edit. Main describes each edit twice, as a pak command line and as a call on the engine, and
// sends it through the built program, the engine's Save and the document's save. Every timed run
// first calls MakeArchive, because the run before it has changed the file on disk. The in-place
// engine and document runs also check that the save really was in place, so a whole save can't
// slip into those figures. A step that is checked and fails ends the program with status 1.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The edits in main rely on these values. 100000 / 100 gives 1000 entries per folder, so entry
// 7000 lies in folder07 and entry 3000 in folder03, and folder42 exists. The entry count must stay
// a multiple of the folder count, or the last entries would get a folder number past the table.
// The data, 100000 * 20000 = 2,000,000,000 bytes, must keep offsets within 32 bits.
constexpr std::uint32_t kEntries = 100000;
constexpr std::uint32_t kFolders = 100;
constexpr std::uint32_t kEntrySize = 20000;
// With seven runs Median has a true middle value, the fourth. With two it takes index 1, the
// slower run.
constexpr int kInPlaceRuns = 7;
constexpr int kWholeRuns = 2;

void PutU32(std::string& out, std::uint32_t value) {
    unsigned char bytes[4];
    PakLayout::PutU32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// The two-digit padding keeps name order equal to number order up to folder99.
std::string FolderName(std::uint32_t folder) {
    char name[16];
    std::snprintf(name, sizeof name, "folder%02u", folder);
    return name;
}

// Six padded digits keep the names in sorted order up to entry 999999, and make each name 15
// characters long.
std::string EntryName(std::uint32_t entry) {
    char name[24];
    std::snprintf(name, sizeof name, "entry%06u.bin", entry);
    return name;
}

// A "DOCP" archive as the whole save writes it: entries sorted, data in table order.
void MakeArchive(const fs::path& path) {
    // The data area starts right after the 56-byte header, so it ends at 2,000,000,056. The sum is
    // done in 64 bits and narrowed only when an offset is written.
    const std::uint64_t dataEnd = 56 + std::uint64_t{kEntries} * kEntrySize;
    std::string tables;
    for (std::uint32_t f = 0; f < kFolders; ++f) {
        const std::string name = FolderName(f);
        // The length is a single byte, so a name must stay under 256 characters.
        tables += static_cast<char>(name.size());
        tables += name;
    }
    // Taken after the folder names and before the first entry record, since both tables share one
    // string. Each folder takes 1 + 8 bytes, 900 in all, which puts the file table at
    // 2,000,000,956.
    const std::uint64_t fileTable = dataEnd + tables.size();
    const std::uint32_t perFolder = kEntries / kFolders;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        // Folder numbers in the records start at 1: entry 7000 gets 7000 / 1000 + 1 = 8, the
        // eighth folder, folder07.
        PutU32(tables, i / perFolder + 1);
        const std::string name = EntryName(i);
        tables += static_cast<char>(name.size());
        tables += name;
        // Entries lie back to back in table order: entry 0 at 56, entry 1 at 20056.
        PutU32(tables, static_cast<std::uint32_t>(56 + std::uint64_t{i} * kEntrySize));
        PutU32(tables, kEntrySize);
        PutU32(tables, kEntrySize);
    }
    std::string header = "DOCP";
    PutU32(header, 2);
    PutU32(header, kFolders);
    PutU32(header, static_cast<std::uint32_t>(dataEnd));
    PutU32(header, kEntries);
    PutU32(header, static_cast<std::uint32_t>(fileTable));
    // The six fields fill 24 bytes; zeros pad the header up to where the data starts.
    header.resize(56, '\0');
    // A missing file is no error here. Starting from a new file leaves no blocks of the previous
    // run in the data area.
    fs::remove(path);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Only the header and the tables are written. The gap between them is never touched, which
    // makes it the hole, and it reads back as zeros. The fsync gets these writes to disk now, so
    // that a timed run doesn't pay for them in its own sync.
    if (out < 0 || ::pwrite(out, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        ::pwrite(out, tables.data(), tables.size(), static_cast<off_t>(dataEnd)) !=
            static_cast<ssize_t>(tables.size()) ||
        ::fsync(out) != 0 || ::close(out) != 0) {
        std::perror("cannot write the archive");
        std::exit(1);
    }
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so the caller's order stays as it was. The list must not be empty. For an even
// count this is the upper of the two middle values, not their mean.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs pak with `arguments`; the wall time in milliseconds.
double RunPak(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TOLVANE_PAK_PROGRAM, "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers are collected only once argv is complete: a later insert could move the strings
    // and leave them dangling. posix_spawn needs the null at the end.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    // No search of PATH takes place, so the program name must be a usable path. The child inherits
    // this process's standard input, which main redirects before the call. Failure comes back as a
    // nonzero error number.
    if (posix_spawn(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) std::exit(1);
    int status = 0;
    waitpid(child, &status, 0);
    const double taken = Milliseconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pak %s failed\n", arguments.front().c_str());
        std::exit(1);
    }
    return taken;
}

// One edit in its two forms, which must stay equivalent for the columns to be comparable. The run
// number varies the entry or the new name from run to run.
struct Change {
    const char* name;
    // The pak command line for the archive, without --in-place.
    std::function<std::vector<std::string>(const fs::path&, int run)> command;
    // The same change through the engine.
    std::function<void(PakArchive&, int run)> edit;
};

class SilentPrompter : public Prompter {
public:
    // Answers at once, so a question asked during a save can't stall a timed run.
    PromptAnswer Ask(const std::string&, PromptButtons, PromptIcon) override { return PromptAnswer::Yes; }
    void Beep() override {}
};

// What the document needs of the desktop, without a window: no progress window can be made.
class WindowlessHost : public DocumentHost {
public:
    std::optional<fs::path> AskOpenPath() override { return std::nullopt; }
    std::optional<fs::path> AskSavePath(const fs::path&) override { return std::nullopt; }
    std::unique_ptr<ProgressSink> CreateProgressSink() override { return nullptr; }
    CommandPoster* GetMainWindowPoster() override { return nullptr; }
    void AddToRecentFileList(const fs::path&) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
};

// Settings kept in memory for one run, so the user's own settings play no part. Everything is
// stored as text under "section/key"; an int is written in decimal and parsed back, and text that
// isn't a number reads as 0, not as the fallback.
class MapSettings : public SettingsStore {
public:
    int GetProfileInt(const std::string& section, const std::string& key, int fallback) override {
        const auto found = m_values.find(section + "/" + key);
        return found == m_values.end() ? fallback : std::atoi(found->second.c_str());
    }
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& fallback) override {
        const auto found = m_values.find(section + "/" + key);
        return found == m_values.end() ? fallback : found->second;
    }
    bool WriteProfileInt(const std::string& section, const std::string& key, int value) override {
        m_values[section + "/" + key] = std::to_string(value);
        return true;
    }
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override {
        m_values[section + "/" + key] = value;
        return true;
    }
    bool DeleteProfileSection(const std::string&) override { return true; }

private:
    std::map<std::string, std::string> m_values;
};

// The engine's form of the add: the same 10240 bytes of 'n' that main writes to new10k.txt for
// pak, under the same name and in the same folder.
void AddTenKilobytes(PakArchive& archive, int run) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer->Allocate(10240, false)) std::exit(1);
    std::memset(buffer->GetData(), 'n', 10240);
    buffer->SetUnpackedSize(10240);
    PakFile* file =
        archive.AddFile(("new" + std::to_string(run) + ".txt").c_str(), archive.FindFolder("folder42"));
    if (!file || !archive.SetFileData(file, buffer.get())) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path directory =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tolvane-inplace-bench";
    fs::create_directories(directory);
    // A big.pak already in the chosen directory is replaced, and it is removed at the end.
    const fs::path archive = directory / "big.pak";
    const fs::path newFile = directory / "new10k.txt";
    {
        const std::string bytes(10240, 'n');
        const int out = ::open(newFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return 1;
        ::close(out);
    }
    const std::vector<Change> changes = {
        {"add one 10 KB file",
         [&](const fs::path& path, int run) {
             return std::vector<std::string>{
                 "add",    path.string(), "--level", "0",
                 "--into", "folder42",    "--as",    "new" + std::to_string(run) + ".txt",
                 "-"};
         },
         AddTenKilobytes},
        {"remove one entry",
         [](const fs::path& path, int run) {
             return std::vector<std::string>{"rm", path.string(), "folder07/" + EntryName(7000 + run)};
         },
         [](PakArchive& a, int run) {
             // The engine's path is written with a backslash where the pak command line has a
             // slash; both name the same entry.
             a.RemoveFile(a.FindFileByPath(("folder07\\" + EntryName(7000 + run)).c_str()));
         }},
        {"rename one entry",
         [](const fs::path& path, int run) {
             return std::vector<std::string>{"mv", path.string(), "folder03/" + EntryName(3000 + run),
                                             "renamed" + std::to_string(run) + ".bin"};
         },
         [](PakArchive& a, int run) {
             a.SetFileName(a.FindFileByPath(("folder03\\" + EntryName(3000 + run)).c_str()),
                           ("renamed" + std::to_string(run) + ".bin").c_str());
         }},
    };

    std::printf("archive: %u entries of %u bytes in %u folders, %.2f GB (sparse data area), in %s\n",
                kEntries, kEntrySize, kFolders, (56.0 + double(kEntries) * kEntrySize) / 1e9,
                directory.c_str());
    std::printf("%-20s %12s %12s %8s %14s %14s %16s %12s\n", "change", "pak in place", "pak whole", "ratio",
                "Save in place", "Save whole", "bytes in place", "document");
    for (const Change& change : changes) {
        // pak, in place: each run on a fresh archive, so that dead space never sends it to the whole save.
        std::vector<double> inPlace;
        std::vector<double> whole;
        for (int run = 0; run < kInPlaceRuns; ++run) {
            MakeArchive(archive);
            std::vector<std::string> command = change.command(archive, run);
            // The option goes right after the subcommand, giving for example "pak -q rm --in-place
            // ARCHIVE ENTRY".
            command.insert(command.begin() + 1, "--in-place");
            // Standard input of "-" is the 10 KB file.
            const int in = ::open(newFile.c_str(), O_RDONLY);
            // The real standard input is kept aside and put back after the run. The file is opened
            // anew for each run because the child shares its read position: a descriptor already
            // read to the end would give the next run no data.
            const int saved = ::dup(0);
            ::dup2(in, 0);
            inPlace.push_back(RunPak(command));
            ::dup2(saved, 0);
            ::close(saved);
            ::close(in);
        }
        for (int run = 0; run < kWholeRuns; ++run) {
            MakeArchive(archive);
            const int in = ::open(newFile.c_str(), O_RDONLY);
            const int saved = ::dup(0);
            ::dup2(in, 0);
            whole.push_back(RunPak(change.command(archive, run)));
            ::dup2(saved, 0);
            ::close(saved);
            ::close(in);
        }

        // The engine's Save alone, with its bytes written counted.
        std::vector<double> saveInPlace;
        // These two keep the figures of the last run, while the times are reduced to a median.
        std::uint64_t bytesInPlace = 0;
        std::uint64_t grown = 0;
        for (int run = 0; run < kInPlaceRuns; ++run) {
            MakeArchive(archive);
            PakArchive pak;
            if (!pak.Open(archive.c_str())) return 1;
            change.edit(pak, run);
            const std::uint64_t before = fs::file_size(archive);
            PakSaveOptions options;
            options.inPlace = true;
            // Restarts the byte count just before the save, so that it covers this Save alone.
            FileFaults::Get().Reset();
            const Clock::time_point start = Clock::now();
            // A successful Save isn't enough, since the engine may fall back to a whole save; such
            // a run ends the benchmark instead of distorting the median.
            if (!pak.Save(archive.c_str(), nullptr, nullptr, options) || !pak.WasLastSaveInPlace()) {
                std::fprintf(stderr, "in-place save failed: %s %s\n", pak.GetLastError().c_str(),
                             pak.GetLastSaveNote().c_str());
                return 1;
            }
            saveInPlace.push_back(Milliseconds(Clock::now() - start));
            bytesInPlace = FileFaults::Get().GetBytesWritten();
            grown = fs::file_size(archive) - before;
        }
        MakeArchive(archive);
        double saveWhole = 0;
        {
            PakArchive pak;
            if (!pak.Open(archive.c_str())) return 1;
            change.edit(pak, 0);
            const Clock::time_point start = Clock::now();
            if (!pak.Save(archive.c_str(), nullptr, nullptr)) return 1;
            saveWhole = Milliseconds(Clock::now() - start);
        }

        // The document's save, as Ctrl+S runs it, with the setting on.
        std::vector<double> document;
        for (int run = 0; run < kInPlaceRuns; ++run) {
            MakeArchive(archive);
            SilentPrompter prompter;
            WindowlessHost host;
            // Prompter, host and settings are declared before the document that uses them, so they
            // are destroyed after it.
            MapSettings settings;
            Settings::SaveInPlace.Write(settings, 1);
            CTolvaneDoc doc(prompter, host);
            doc.SetSettings(&settings);
            if (!doc.OnOpenDocument(archive)) return 1;
            change.edit(doc.archive, run);
            // The edit goes straight to the document's archive, past the document's own commands,
            // so the change is flagged by hand.
            doc.SetModifiedFlag(true);
            const Clock::time_point start = Clock::now();
            if (!doc.OnSaveDocument(archive) || !doc.archive.WasLastSaveInPlace()) return 1;
            document.push_back(Milliseconds(Clock::now() - start));
        }

        const double pakInPlace = Median(inPlace);
        const double pakWhole = Median(whole);
        // The ratio is whole time over in-place time: 2000 ms against 20 ms prints 100x. "Save
        // whole" is a single run, not a median.
        std::printf("%-20s %9.1f ms %9.1f ms %7.0fx %11.2f ms %11.1f ms %9llu (+%llu) %9.2f ms\n",
                    change.name, pakInPlace, pakWhole, pakWhole / pakInPlace, Median(saveInPlace), saveWhole,
                    static_cast<unsigned long long>(bytesInPlace), static_cast<unsigned long long>(grown),
                    Median(document));
    }
    std::printf(
        "pak: median of %d in-place and %d whole runs; Save and document: median of %d runs, whole once.\n"
        "bytes in place: counted by the file services (appended data and tables plus the header's 16\n"
        "bytes); (+N): how much the file grew.\n",
        kInPlaceRuns, kWholeRuns, kInPlaceRuns);
    // The directory and new10k.txt stay behind; the next run overwrites that file.
    fs::remove(archive);
    return 0;
}
