// Fuzz target: arbitrary bytes checked by the verifier. Its findings stay within their cap and
// agree with the engine: an archive the verifier finds nothing wrong with opens, and every entry
// reads and expands to exactly its unpacked size. Built as a libFuzzer target and, with
// ReplayMain.cpp, as a program that runs a corpus in ordinary builds.
#include "archive/PakArchive.h"
#include "archive/PakVerifier.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kKept = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PakVerifyReport report = PakVerifier::ForBytes(data, size, kKept).Run();
    Require(report.opened);
    Require(report.keptProblems <= kKept && report.keptNotes <= kKept);
    Require(report.keptProblems <= report.problemCount && report.keptNotes <= report.noteCount);
    Require(report.findings.size() == report.keptProblems + report.keptNotes);
    for (const PakFinding& finding : report.findings) Require(!finding.description.empty());
    if (report.problemCount > 0) return 0;

    PakArchive archive;
    Require(archive.OpenBytes(data, size));
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        if (file->GetStoredSize() == 0) continue;
        PakBufferHandle buffer(archive.GetFileData(file));
        Require(static_cast<bool>(buffer));
        Require(buffer->Uncompress());
        Require(buffer->GetSize() == file->GetUnpackedSize());
    }
    return 0;
}
