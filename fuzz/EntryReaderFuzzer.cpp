// Arbitrary bytes read as an entry's stored data through EntryReader: the first four bytes claim
// the unpacked size, the next one says whether the entry is stored or compressed, the rest are
// the stored bytes. Every read stays in bounds, and reads at any offset give the same bytes as
// reading the entry from its start.
#include "archive/EntryReader.h"
#include "archive/TempDirectory.h"
#include "fuzz/FuzzInput.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t claimed = 0;
    std::memcpy(&claimed, data, 4);
    const bool compressed = (data[4] & 1) != 0;
    const std::uint8_t* stored = data + 5;
    const std::size_t storedSize = size - 5;
    // A claim beyond a few MiB only makes the run slow; the bounds it checks are the same.
    claimed %= 4u << 20;
    if (!compressed) claimed = static_cast<std::uint32_t>(storedSize);

    // An unnamed file: nothing stays behind in the temporary directory.
    const FileHandle file = CreateUnnamedFile(GetTempDirectory());
    Require(file.IsOpen());
    Require(storedSize == 0 || file.WriteAt(stored, storedSize, 0));
    EntryExtent extent{0, static_cast<std::uint32_t>(storedSize), claimed};
    if (compressed && extent.storedSize == extent.unpackedSize) extent.unpackedSize += 1;

    std::string whole(extent.unpackedSize, '\0');
    EntryReader sequential(file, extent);
    std::size_t done = 0;
    bool failed = false;
    while (done < whole.size()) {
        const std::optional<std::size_t> got =
            sequential.Read(whole.data() + done, whole.size() - done, done);
        if (!got) {
            failed = true;
            break;
        }
        Require(*got <= whole.size() - done);
        if (*got == 0) break;
        done += *got;
    }
    if (failed || done != whole.size()) return 0;

    // Reads from the back to the front, each checked against the whole.
    EntryReader random(file, extent);
    std::string piece;
    for (std::size_t end = whole.size(); end > 0;) {
        const std::size_t start = end > 70000 ? end - 70000 : 0;
        piece.assign(end - start, '\0');
        const std::optional<std::size_t> got = random.Read(piece.data(), piece.size(), start);
        Require(got.has_value() && *got <= piece.size());
        Require(std::memcmp(piece.data(), whole.data() + start, *got) == 0);
        end = start;
    }
    return 0;
}
