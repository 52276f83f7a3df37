/*
 * Keeps each folder's file listing and three hash tables that find folders by name, files by name,
 * and files by folder and name. Listings are kept from the start, while the tables are built by
 * the first lookup; if memory for them runs out, lookups walk the lists instead. Chains and
 * listings are sorted by the records' order keys, so the first match met is the first in list
 * order. The links live inside the records, so a record must be in the main list before it is
 * inserted here, and must be erased here before it is freed.
 */
#include "archive/PakArchiveIndex.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Each step can be undone, so different inputs keep different results. The shifts carry high bits
// down to the low ones, which are the bits a slot number keeps.
std::uint32_t Mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x85EBCA6Bu;
    value ^= value >> 13;
    value *= 0xC2B2AE35u;
    value ^= value >> 16;
    return value;
}

// A power of two with room for `count` records at one record per chain on average.
std::size_t ChainCountFor(std::size_t count) {
    // Slots are picked by masking with the count less one, which works only for powers of two. A
    // count of 0 gives 16, 100 gives 128 and 128 stays 128.
    std::size_t chains = 16;
    while (chains < count) chains *= 2;
    return chains;
}

}  // namespace

// Names that NamesEqual takes as equal must hash alike, so letters are lowered before they are
// mixed in. The length goes into the starting value because a short tail is padded with zero
// bytes.
std::uint32_t HashName(std::string_view name) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
    std::size_t at = 0;
    // Takes eight bytes a round: a name of 11 bytes has one round here and leaves 3 bytes for the
    // tail. The copy through memcpy works at any alignment.
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ AsciiLowerWord(word)) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    if (at < name.size()) {
        // Starts at zero so that the bytes the tail does not fill are the same each time, and only
        // the bytes left are copied, so nothing past the name is read.
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, name.size() - at);
        hash = (hash ^ AsciiLowerWord(word)) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    hash *= 0xC4CEB9FE1A85EC53ull;
    // Folds both halves together, so the upper bits of the product also affect the 32 bits kept.
    return static_cast<std::uint32_t>(hash >> 32) ^ static_cast<std::uint32_t>(hash);
}

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

template <class Record>
void PakArchiveIndex::LinkOrdered(std::vector<Record*>& chains, std::size_t slot, Record* record,
                                  Record* Record::*prev, Record* Record::*next) {
    // A reference into the table, so that assigning to it replaces the chain's head in place.
    // Going in at the head takes no walk, which is what makes filling from the tail of the list
    // cheap.
    Record*& head = chains[slot];
    if (!head || record->m_order < head->m_order) {
        record->*prev = nullptr;
        record->*next = head;
        if (head) head->*prev = record;
        head = record;
        return;
    }
    // Stops at the last record with a smaller key. In a chain with keys 2, 5 and 9, a record with
    // key 7 goes between 5 and 9.
    Record* at = head;
    while (at->*next && (at->*next)->m_order < record->m_order) at = at->*next;
    record->*prev = at;
    record->*next = at->*next;
    if (at->*next) (at->*next)->*prev = record;
    at->*next = record;
}

template <class Record>
void PakArchiveIndex::Unlink(std::vector<Record*>& chains, std::size_t slot, Record* record,
                             Record* Record::*prev, Record* Record::*next) {
    // A record without a predecessor is taken to be the chain's head, so the slot must come from
    // the hash it was linked under. Unlinking a record that is in no chain would overwrite another
    // chain's head.
    if (record->*prev)
        (record->*prev)->*next = record->*next;
    else
        chains[slot] = record->*next;
    if (record->*next) (record->*next)->*prev = record->*prev;
    record->*prev = nullptr;
    record->*next = nullptr;
}

// The folder counts by its address, so renaming it moves no file to another slot. The table must
// not be empty, as the mask is its size less one.
std::size_t PakArchiveIndex::GetPathSlot(std::uint32_t hash, const PakFolder* folder) const {
    auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(folder));
    // Drops the lowest four address bits and folds the upper part in. For the root the address is
    // 0 and stays 0 through the mixing, so the slot is that of the name hash alone: hash 0x1234
    // with 16 chains gives slot 4.
    auto folderHash =
        Mix(static_cast<std::uint32_t>(address >> 4) ^ static_cast<std::uint32_t>(address >> 36));
    return (hash ^ (folderHash * 0x9E3779B1u)) & (m_pathChains.size() - 1);
}

// Folder and name pairs rarely repeat, so this chain is singly linked and walked to unlink.
void PakArchiveIndex::LinkPath(PakFile* file) {
    // Walks by the address of the link and not of the record, so the head and a place further on
    // are handled by the same two assignments.
    PakFile** at = &m_pathChains[GetPathSlot(file->m_hash, file->m_folder)];
    while (*at && (*at)->m_order < file->m_order) at = &(*at)->m_pathHashNext;
    file->m_pathHashNext = *at;
    *at = file;
}

void PakArchiveIndex::UnlinkPath(PakFile* file) {
    // The hash and folder must still be those the file was linked with. If the file is not in the
    // chain, the chain is left as it is.
    PakFile** at = &m_pathChains[GetPathSlot(file->m_hash, file->m_folder)];
    while (*at && *at != file) at = &(*at)->m_pathHashNext;
    if (*at) *at = file->m_pathHashNext;
    file->m_pathHashNext = nullptr;
}

void PakArchiveIndex::Clear() {
    // The records themselves are not touched, so their links are meaningless after this and the
    // caller has to drop them as well.
    m_namesIndexed = false;
    m_folderCount = 0;
    m_fileCount = 0;
    // Given back, not just emptied: a closed archive should not hold a large archive's chains.
    m_folderChains = {};
    m_fileChains = {};
    m_pathChains = {};
    m_rootFirst = nullptr;
    m_rootLast = nullptr;
}

// Walking from the tail and linking each record at the head of its chain keeps every chain in
// list order at a constant cost per record, however many records share a name.
void PakArchiveIndex::FillFolderChains(PakFolder* last) const {
    // A null argument means the caller does not know the tail, and it is found by one walk. The
    // chains must be empty and the order keys ascending, or records would not land at the heads.
    if (!last)
        for (PakFolder* folder = m_firstFolder; folder; folder = folder->m_next) last = folder;
    for (PakFolder* folder = last; folder; folder = folder->m_prev)
        LinkOrdered(m_folderChains, GetFolderSlot(folder->m_hash), folder, &PakFolder::m_hashPrev,
                    &PakFolder::m_hashNext);
}

// Every record lands at the head of its chains here, so nothing is compared; the chain slots
// and the records they hold are fetched ahead, as each lands in a random place.
void PakArchiveIndex::FillFileChains(PakFile* last) const {
    // The two distances work in turn: a record's slots are fetched 16 records early, so 8 records
    // early the slot can be read cheaply to fetch the head it points to.
    constexpr int kSlotsAhead = 16;
    constexpr int kHeadsAhead = 8;
    if (!last)
        for (PakFile* file = m_firstFile; file; file = file->m_next) last = file;
    PakFile* slotsAhead = last;
    for (int i = 0; i < kSlotsAhead && slotsAhead; ++i) slotsAhead = slotsAhead->m_prev;
    PakFile* headsAhead = last;
    for (int i = 0; i < kHeadsAhead && headsAhead; ++i) headsAhead = headsAhead->m_prev;
    for (PakFile* file = last; file; file = file->m_prev) {
        if (slotsAhead) {
            __builtin_prefetch(&m_fileChains[GetFileSlot(slotsAhead->m_hash)], 1);
            __builtin_prefetch(&m_pathChains[GetPathSlot(slotsAhead->m_hash, slotsAhead->m_folder)], 1);
            slotsAhead = slotsAhead->m_prev;
        }
        if (headsAhead) {
            // The head is fetched because linking writes its back link. Path chains have no back
            // links, so their heads need no fetch. The head may change before its turn, which
            // costs only time.
            if (PakFile* head = m_fileChains[GetFileSlot(headsAhead->m_hash)]) __builtin_prefetch(head, 1);
            headsAhead = headsAhead->m_prev;
        }
        // The file becomes the head without a look at its order key, which holds only because the
        // walk runs from the tail and the tables start empty.
        PakFile*& head = m_fileChains[GetFileSlot(file->m_hash)];
        file->m_hashPrev = nullptr;
        file->m_hashNext = head;
        if (head) head->m_hashPrev = file;
        head = file;
        PakFile*& pathHead = m_pathChains[GetPathSlot(file->m_hash, file->m_folder)];
        file->m_pathHashNext = pathHead;
        pathHead = file;
    }
}

// Must come before the folder's files are appended, as it empties the listing. The name is not
// hashed here; that waits for IndexNames, so loading has to happen before the tables are built.
void PakArchiveIndex::AppendLoadedFolder(PakFolder* folder) {
    folder->m_firstFile = nullptr;
    folder->m_lastFile = nullptr;
    ++m_folderCount;
}

// The file's folder and order key must be set by now, since they decide which listing it joins and
// where.
void PakArchiveIndex::AppendLoadedFile(PakFile* file) {
    LinkFileToFolder(file);  // lands at the listing's tail at once, its order key being the largest
    ++m_fileCount;
}

// Runs from const lookups, on the first one that needs the tables. The counts must match the
// lists, as they set the table sizes.
bool PakArchiveIndex::IndexNames() const {
    try {
        m_folderChains.assign(ChainCountFor(m_folderCount), nullptr);
        m_fileChains.assign(ChainCountFor(m_fileCount), nullptr);
        m_pathChains.assign(ChainCountFor(m_fileCount), nullptr);
    } catch (const std::bad_alloc&) {
        // Half a set of tables is of no use, so all are given back. The flag stays false, so the
        // next lookup tries again.
        m_folderChains = {};
        m_fileChains = {};
        m_pathChains = {};
        return false;
    }
    // All hashes are set before filling, which reads them from the records. The tail is noted on
    // the way to spare the fill its own walk.
    PakFolder* lastFolder = nullptr;
    for (PakFolder* folder = m_firstFolder; folder; folder = folder->m_next) {
        folder->m_hash = HashName(folder->m_name);
        lastFolder = folder;
    }
    PakFile* lastFile = nullptr;
    for (PakFile* file = m_firstFile; file; file = file->m_next) {
        file->m_hash = HashName(file->m_name);
        lastFile = file;
    }
    FillFolderChains(lastFolder);
    FillFileChains(lastFile);
    // Set only once the tables are complete, because from here on inserts, erases and renames keep
    // them up to date.
    m_namesIndexed = true;
    return true;
}

// Renumbers both lists from 0 and rebuilds whatever depends on the keys. It reuses the tables at
// their present size, so it allocates nothing, and it takes the stored hashes as they are, so
// those must be current when the names are indexed.
void PakArchiveIndex::Reorder() {
    std::int32_t order = 0;
    PakFolder* lastFolder = nullptr;
    for (PakFolder* folder = m_firstFolder; folder; folder = folder->m_next) {
        folder->m_order = order++;
        // The listings are emptied before the file pass below, which fills them again. As the keys
        // then rise from file to file, each one is appended at its listing's tail.
        folder->m_firstFile = nullptr;
        folder->m_lastFile = nullptr;
        lastFolder = folder;
    }
    order = 0;
    m_rootFirst = nullptr;
    m_rootLast = nullptr;
    PakFile* lastFile = nullptr;
    for (PakFile* file = m_firstFile; file; file = file->m_next) {
        file->m_order = order++;
        LinkFileToFolder(file);
        lastFile = file;
    }
    // Without tables the keys and listings are all there is to renew; IndexNames will use the new
    // order when it runs.
    if (!m_namesIndexed) return;
    std::fill(m_folderChains.begin(), m_folderChains.end(), nullptr);
    std::fill(m_fileChains.begin(), m_fileChains.end(), nullptr);
    std::fill(m_pathChains.begin(), m_pathChains.end(), nullptr);
    FillFolderChains(lastFolder);
    FillFileChains(lastFile);
}

void PakArchiveIndex::InsertFolder(PakFolder* folder) {
    folder->m_firstFile = nullptr;
    folder->m_lastFile = nullptr;
    // Before the first lookup only the count matters, as IndexNames will hash the name later.
    if (!m_namesIndexed) {
        ++m_folderCount;
        return;
    }
    folder->m_hash = HashName(folder->m_name);
    // Keeps the average at one record per chain or less: with 16 chains, the 17th folder doubles
    // them to 32.
    if (m_folderCount + 1 > m_folderChains.size()) {
        // Allocated apart and then swapped in, so if this throws, the old chains and the count are
        // unchanged and AddFolder can back out.
        std::vector<PakFolder*> chains(ChainCountFor(m_folderCount + 1), nullptr);
        m_folderChains.swap(chains);
        FillFolderChains(nullptr);  // the new folder is in the list already
    } else {
        LinkOrdered(m_folderChains, GetFolderSlot(folder->m_hash), folder, &PakFolder::m_hashPrev,
                    &PakFolder::m_hashNext);
    }
    ++m_folderCount;
}

void PakArchiveIndex::InsertFile(PakFile* file) {
    if (!m_namesIndexed) {
        // The folder listing is needed even without tables, as walking a folder's files does not
        // go through them.
        LinkFileToFolderNearNeighbours(file);
        ++m_fileCount;
        return;
    }
    file->m_hash = HashName(file->m_name);
    if (m_fileCount + 1 > m_fileChains.size()) {
        // Both tables are allocated before either is swapped, so a throw leaves the pair as it
        // was. They have the same size, which is why one test of the file table serves for both.
        std::vector<PakFile*> chains(ChainCountFor(m_fileCount + 1), nullptr);
        std::vector<PakFile*> pathChains(chains.size(), nullptr);
        m_fileChains.swap(chains);
        m_pathChains.swap(pathChains);
        // The new file is in the main list already, so the fill links it along with the others.
        FillFileChains(nullptr);
    } else {
        LinkOrdered(m_fileChains, GetFileSlot(file->m_hash), file, &PakFile::m_hashPrev,
                    &PakFile::m_hashNext);
        LinkPath(file);
    }
    LinkFileToFolderNearNeighbours(file);
    ++m_fileCount;
}

template <class Record>
bool PakArchiveIndex::OrderKeyFits(const Record* record) {
    // A missing neighbour sets no limit. A key of 7 fits between 4 and 9, but not once Reorder has
    // renumbered those neighbours to 4 and 5.
    return (!record->m_prev || record->m_prev->m_order < record->m_order) &&
           (!record->m_next || record->m_order < record->m_next->m_order);
}

template <class Record>
void PakArchiveIndex::Reinsert(Record* record, void (PakArchiveIndex::*insert)(Record*), std::size_t& count) {
    // The key fits if no renumbering has overtaken it, and the normal insert then suffices. That
    // insert may throw, but does so before it changes the count.
    if (OrderKeyFits(record)) {
        (this->*insert)(record);
        return;
    }
    // The stored hash may be missing or old if the tables were built while the record was
    // detached. Reorder does not compute hashes, and it links this record with all the others, so
    // only the count is left to do here.
    record->m_hash = HashName(record->m_name);
    ++count;
    Reorder();
}

void PakArchiveIndex::ReinsertFolder(PakFolder* folder) {
    Reinsert(folder, &PakArchiveIndex::InsertFolder, m_folderCount);
}

void PakArchiveIndex::ReinsertFile(PakFile* file) {
    Reinsert(file, &PakArchiveIndex::InsertFile, m_fileCount);
}

void PakArchiveIndex::EraseFolder(PakFolder* folder) {
    // The folder's files are not looked at; callers take them out or make sure there are none
    // beforehand.
    UnlinkFolderName(folder);
    --m_folderCount;
}

void PakArchiveIndex::EraseFile(PakFile* file) {
    // The name chains and the listing are separate: a rename touches only the first, an erase
    // both. The file's folder must not have changed since it was inserted.
    UnlinkFileName(file);
    UnlinkFileFromFolder(file);
    --m_fileCount;
}

void PakArchiveIndex::UnlinkFolderName(PakFolder* folder) {
    // Without tables there is nothing to leave, and IndexNames will read whatever name the record
    // has by then. The count stays, as a rename calls this too.
    if (!m_namesIndexed) return;
    Unlink(m_folderChains, GetFolderSlot(folder->m_hash), folder, &PakFolder::m_hashPrev,
           &PakFolder::m_hashNext);
}

void PakArchiveIndex::LinkFolderName(PakFolder* folder) {
    if (!m_namesIndexed) return;
    // The hash is renewed before the slot is taken from it, and a later unlink depends on this
    // value. The order key is unchanged, so a renamed folder keeps its rank among folders of the
    // same name.
    folder->m_hash = HashName(folder->m_name);
    LinkOrdered(m_folderChains, GetFolderSlot(folder->m_hash), folder, &PakFolder::m_hashPrev,
                &PakFolder::m_hashNext);
}

void PakArchiveIndex::UnlinkFileName(PakFile* file) {
    if (!m_namesIndexed) return;
    Unlink(m_fileChains, GetFileSlot(file->m_hash), file, &PakFile::m_hashPrev, &PakFile::m_hashNext);
    UnlinkPath(file);
}

void PakArchiveIndex::LinkFileName(PakFile* file) {
    if (!m_namesIndexed) return;
    file->m_hash = HashName(file->m_name);
    LinkOrdered(m_fileChains, GetFileSlot(file->m_hash), file, &PakFile::m_hashPrev, &PakFile::m_hashNext);
    // Must follow the new hash, which LinkPath uses for its own slot.
    LinkPath(file);
}

void PakArchiveIndex::LinkFileToFolder(PakFile* file) {
    // References to the root's or the folder's own ends, so the assignments below change the
    // listing itself.
    PakFile*& first = file->m_folder ? file->m_folder->m_firstFile : m_rootFirst;
    PakFile*& last = file->m_folder ? file->m_folder->m_lastFile : m_rootLast;
    file->m_folderPrev = nullptr;
    file->m_folderNext = nullptr;
    if (!first) {
        first = last = file;
    } else if (file->m_order < first->m_order) {
        file->m_folderNext = first;
        first->m_folderPrev = file;
        first = file;
    } else {
        // Searches from the tail because loading and Reorder add files in rising order and so stop
        // at once. With keys 1, 4 and 8, a file with key 6 passes 8 and goes in after 4.
        PakFile* at = last;
        while (at->m_order > file->m_order) at = at->m_folderPrev;  // stops at `first` at the latest
        file->m_folderPrev = at;
        file->m_folderNext = at->m_folderNext;
        if (at->m_folderNext)
            at->m_folderNext->m_folderPrev = file;
        else
            last = file;
        at->m_folderNext = file;
    }
}

void PakArchiveIndex::LinkFileToFolderNearNeighbours(PakFile* file) {
    // The file's place in its folder's listing follows the nearest record before it in the list
    // that has the same folder. A file put back among its folder's files finds it at once;
    // walking the listing from its tail instead would cost as much as the folder holds.
    constexpr int kMostSteps = 16;
    // The loop ends in one of three ways: at a file of the same folder, at the start of the list,
    // or after 16 steps with neither found.
    PakFile* before = file->m_prev;
    for (int step = 0; before && before->m_folder != file->m_folder && step < kMostSteps; ++step)
        before = before->m_prev;
    // Gave up among files of other folders, so the place is found by order key from the listing's
    // tail instead.
    if (before && before->m_folder != file->m_folder) {
        LinkFileToFolder(file);
        return;
    }
    PakFile*& first = file->m_folder ? file->m_folder->m_firstFile : m_rootFirst;
    PakFile*& last = file->m_folder ? file->m_folder->m_lastFile : m_rootLast;
    // With no file found before it, the file is the first of its folder. That is so at once for
    // one at the head of the main list. In an empty listing both neighbours are null, and the file
    // becomes first and last.
    file->m_folderPrev = before;
    file->m_folderNext = before ? before->m_folderNext : first;
    if (file->m_folderNext)
        file->m_folderNext->m_folderPrev = file;
    else
        last = file;
    if (before)
        before->m_folderNext = file;
    else
        first = file;
}

void PakArchiveIndex::UnlinkFileFromFolder(PakFile* file) {
    PakFile*& first = file->m_folder ? file->m_folder->m_firstFile : m_rootFirst;
    PakFile*& last = file->m_folder ? file->m_folder->m_lastFile : m_rootLast;
    // A missing neighbour means the file is at that end, so the listing's own pointer moves
    // instead. Taking out the only file leaves both ends null.
    if (file->m_folderPrev)
        file->m_folderPrev->m_folderNext = file->m_folderNext;
    else
        first = file->m_folderNext;
    if (file->m_folderNext)
        file->m_folderNext->m_folderPrev = file->m_folderPrev;
    else
        last = file->m_folderPrev;
    file->m_folderPrev = nullptr;
    file->m_folderNext = nullptr;
}

PakFolder* PakArchiveIndex::FindFolder(std::string_view name) const {
    if (name.empty()) return nullptr;
    // If the tables cannot be built, the walk in list order finds the same folder, only more
    // slowly.
    if (!m_namesIndexed && !IndexNames()) {
        for (PakFolder* folder = m_firstFolder; folder; folder = folder->m_next)
            if (NamesEqual(folder->m_name, name)) return folder;
        return nullptr;
    }
    const std::uint32_t hash = HashName(name);
    for (PakFolder* folder = m_folderChains[GetFolderSlot(hash)]; folder; folder = folder->m_hashNext) {
        // Different names can share a slot, so the full hash is compared first and the text only
        // when it agrees. The text still decides, as different names can have equal hashes.
        if (folder->m_hash == hash && NamesEqual(folder->m_name, name)) return folder;
    }
    return nullptr;
}

PakFile* PakArchiveIndex::FindFile(std::string_view name) const {
    if (name.empty()) return nullptr;
    if (!m_namesIndexed && !IndexNames()) {
        // Covers files of all folders in list order, so the result matches that of the chain
        // search below.
        for (PakFile* file = m_firstFile; file; file = file->m_next)
            if (NamesEqual(file->m_name, name)) return file;
        return nullptr;
    }
    const std::uint32_t hash = HashName(name);
    for (PakFile* file = m_fileChains[GetFileSlot(hash)]; file; file = file->m_hashNext) {
        if (file->m_hash == hash && NamesEqual(file->m_name, name)) return file;
    }
    return nullptr;
}

PakFile* PakArchiveIndex::FindFileInFolder(std::string_view name, const PakFolder* folder) const {
    if (name.empty()) return nullptr;
    if (!m_namesIndexed && !IndexNames()) {
        // Only this folder's listing has to be walked, which stands ready without the tables.
        for (PakFile* file = GetFirstFileInFolder(folder); file; file = file->m_folderNext)
            if (NamesEqual(file->m_name, name)) return file;
        return nullptr;
    }
    const std::uint32_t hash = HashName(name);
    for (PakFile* file = m_pathChains[GetPathSlot(hash, folder)]; file; file = file->m_pathHashNext) {
        // The chain may hold files of other folders that fell into the same slot, so the folder is
        // compared too, by address. A null folder matches only files in the root.
        if (file->m_folder == folder && file->m_hash == hash && NamesEqual(file->m_name, name)) return file;
    }
    return nullptr;
}

PakFile* PakArchiveIndex::GetFirstFileInFolder(const PakFolder* folder) const {
    // The listing is kept from loading on, so this neither needs the name tables nor causes them
    // to be built.
    return folder ? folder->m_firstFile : m_rootFirst;
}
