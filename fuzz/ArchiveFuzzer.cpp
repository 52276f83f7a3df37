// Fuzz target: arbitrary bytes opened as an archive; every record is walked and looked up
// again, every entry is read and expanded (whole and in pieces), and some archives are saved and read back.
// The same bytes also go through the salvage reader, which reads whatever the loader refuses. Built as a
// libFuzzer target and, with ReplayMain.cpp, as a program that runs a corpus in ordinary builds.
#include "archive/EntryStream.h"
#include "archive/PakArchive.h"
#include "archive/PakSalvage.h"
#include "archive/TempDirectory.h"
#include "fuzz/FuzzInput.h"

#include <stdlib.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The one place the target writes: a directory of its own for the save round trip, made on
// first use and removed with what it holds when the process ends. It owns its paths, so nothing
// it uses at exit has been destroyed before it.
struct SaveDirectory {
    SaveDirectory() {
        std::string name = (GetTempDirectory() / "tolvane-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data())) {
            directory = name;
            target = directory / "saved.pak";
        }
    }
    SaveDirectory(const SaveDirectory&) = delete;
    SaveDirectory& operator=(const SaveDirectory&) = delete;
    ~SaveDirectory() {
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
    std::filesystem::path directory;
    std::filesystem::path target;  // empty when the directory could not be made
};

const std::filesystem::path& SavedPath() {
    static const SaveDirectory saves;
    return saves.target;
}

std::string Bytes(const PakBuffer& buffer) {
    return buffer.IsEmpty() ? std::string()
                            : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// Whatever was loaded survives a save: the same records, names and stored bytes come back.
void CheckSaveRoundTrip(PakArchive& archive) {
    std::vector<std::string> before;
    PakBufferHandle buffer(archive.CreateBuffer());
    auto describe = [&](PakArchive& from, PakFile* file) {
        from.ReadFileData(file, buffer.get());
        const char* folder = from.GetFolderName(file->GetFolder());
        return std::string(folder ? folder : "") + "\\" + from.GetFileName(file) + "|" +
               std::to_string(file->GetUnpackedSize()) + "|" + Bytes(*buffer);
    };
    if (SavedPath().empty() || !archive.Save(SavedPath().c_str(), nullptr, nullptr)) return;
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
        before.push_back(describe(archive, file));
    PakArchive reread;
    Require(reread.Open(SavedPath().c_str()));
    Require(reread.GetFolderCount() == archive.GetFolderCount());
    std::size_t at = 0;
    for (PakFile* file = reread.GetFirstFile(); file; file = reread.GetNextFile(file), ++at)
        Require(at < before.size() && describe(reread, file) == before[at]);
    Require(at == before.size());
}

// The salvage reader keeps only entries whose data lies inside the file and reads each of them.
void CheckSalvage(const std::uint8_t* data, std::size_t size) {
    PakSalvage salvage;
    if (!salvage.OpenBytes(data, size)) {
        Require(!salvage.GetError().empty());
        return;
    }
    PakBuffer buffer;
    for (const SalvagedEntry& entry : salvage.GetEntries()) {
        Require(!entry.name.empty() && std::uint64_t{entry.offset} + entry.storedSize <= size);
        std::string reason;
        if (salvage.ReadEntry(entry, buffer, reason))
            Require(buffer.GetSize() == entry.storedSize && (buffer.IsEmpty() || buffer.Uncompress()));
        else
            Require(!reason.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PakArchive archive;
    CheckSalvage(data, size);
    if (!archive.OpenBytes(data, size)) {
        Require(archive.IsEmpty() && !archive.GetLastError().empty());
        return 0;
    }

    std::uint32_t folders = 0;
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        ++folders;
        Require(archive.IsLiveFolder(folder));
        const char* name = archive.GetFolderName(folder);
        Require(name != nullptr);
        PakFolder* found = archive.FindFolder(name);
        Require(found != nullptr && found->GetIndex() <= folder->GetIndex());
    }
    Require(folders == archive.GetFolderCount());

    std::uint32_t files = 0;
    PakBufferHandle buffer(archive.CreateBuffer());
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        ++files;
        Require(archive.IsLiveFile(file));
        Require(file->GetFolder() == nullptr || archive.IsLiveFolder(file->GetFolder()));
        Require(archive.FindFileInFolder(archive.GetFileName(file), file->GetFolder()) != nullptr);
        if (archive.ReadFileData(file, buffer.get())) {
            Require(buffer->GetSize() == file->GetStoredSize());
            // The piecewise expansion gives what the whole one gives, in bounded pieces.
            std::string streamed;
            const EntryStreamResult result =
                StreamEntryData(archive, file, [&streamed](const void* piece, std::size_t count) {
                    Require(count <= kEntryStreamPiece);
                    streamed.append(static_cast<const char*>(piece), count);
                    return true;
                });
            if (buffer->Uncompress())
                Require(result == EntryStreamResult::Done && streamed == Bytes(*buffer));
        }
    }
    Require(files == archive.GetFileCount());
    // Saving flushes to disk, which is slow; a quarter of the inputs is enough to cover it.
    if (size % 4 == 0) CheckSaveRoundTrip(archive);
    const PakFolder* listed[] = {nullptr, archive.GetFirstFolder()};
    for (const PakFolder* folder : listed) {
        for (PakFile* file = archive.GetFirstFileInFolder(folder); file;
             file = archive.GetNextFileInFolder(file))
            Require(file->GetFolder() == folder);
    }
    return 0;
}
