// The archive's indexes: name lookups and per-folder file listings, giving exactly what a scan
// of the lists from their heads would give. The name chains are built on the first lookup, so
// that opening an archive only reads its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class PakFolder;
class PakFile;

// Names hash and compare with ASCII letters lowered; every other byte is taken as it is.
std::uint32_t HashName(std::string_view name);
bool NamesEqual(std::string_view a, std::string_view b);

class PakArchiveIndex {
public:
    // Reads the list heads through these references whenever it rebuilds.
    PakArchiveIndex(PakFolder* const& firstFolder, PakFile* const& firstFile)
        : m_firstFolder(firstFolder), m_firstFile(firstFile) {}

    void Clear();
    // A record a load has just appended at the tail of its list, with an order key above every
    // other; the name chains wait for the first lookup. Allocates nothing.
    void AppendLoadedFolder(PakFolder* folder);
    void AppendLoadedFile(PakFile* file);
    // After the lists were put in a new order (same records): renumbers the order keys from 0
    // and reorders the chains and listings. Allocates nothing.
    void Reorder();

    // A record just linked into its list with its name set; its order key must already place
    // it (AddFolder and AddFile give it one below every other). Throws std::bad_alloc, after
    // which the record is not indexed; only once the name chains exist.
    void InsertFolder(PakFolder* folder);
    void InsertFile(PakFile* file);
    // A record linked back into its list where it was taken out, with its old order key and
    // name: indexed as InsertFolder and InsertFile do, or, when the keys were renumbered since
    // and its key no longer lies between its neighbours', by renumbering them all. Throws
    // std::bad_alloc as those do.
    void ReinsertFolder(PakFolder* folder);
    void ReinsertFile(PakFile* file);
    // Call while the record is still in its list.
    void EraseFolder(PakFolder* folder);
    void EraseFile(PakFile* file);
    // Take a record out of the name chains before its name changes, and put it back after.
    void UnlinkFolderName(PakFolder* folder);
    void LinkFolderName(PakFolder* folder);
    void UnlinkFileName(PakFile* file);
    void LinkFileName(PakFile* file);

    // Each builds the name chains first when they do not exist yet; without the memory for them
    // it scans the lists instead.
    PakFolder* FindFolder(std::string_view name) const;
    PakFile* FindFile(std::string_view name) const;
    PakFile* FindFileInFolder(std::string_view name, const PakFolder* folder) const;
    PakFile* GetFirstFileInFolder(const PakFolder* folder) const;

private:
    // The record's order key lies between those of its list neighbours.
    template <class Record>
    static bool OrderKeyFits(const Record* record);
    // Puts a record back in place where its order key still fits, else renumbers the lists.
    template <class Record>
    void Reinsert(Record* record, void (PakArchiveIndex::*insert)(Record*), std::size_t& count);
    template <class Record>
    static void LinkOrdered(std::vector<Record*>& chains, std::size_t slot, Record* record,
                            Record* Record::*prev, Record* Record::*next);
    template <class Record>
    static void Unlink(std::vector<Record*>& chains, std::size_t slot, Record* record, Record* Record::*prev,
                       Record* Record::*next);
    void LinkPath(PakFile* file);
    void UnlinkPath(PakFile* file);
    // From the given last record of the list (found by walking when null) back to its head.
    void FillFolderChains(PakFolder* last) const;
    void FillFileChains(PakFile* last) const;
    // Hashes every name and fills the chains; false (and no chains) without the memory.
    bool IndexNames() const;
    void LinkFileToFolder(PakFile* file);
    // The same for a file already linked into the list, found from its list neighbours.
    void LinkFileToFolderNearNeighbours(PakFile* file);
    void UnlinkFileFromFolder(PakFile* file);
    std::size_t GetFolderSlot(std::uint32_t hash) const { return hash & (m_folderChains.size() - 1); }
    std::size_t GetFileSlot(std::uint32_t hash) const { return hash & (m_fileChains.size() - 1); }
    std::size_t GetPathSlot(std::uint32_t hash, const PakFolder* folder) const;

    PakFolder* const& m_firstFolder;
    PakFile* const& m_firstFile;
    std::size_t m_folderCount = 0;
    std::size_t m_fileCount = 0;
    // Heads of chains kept in ascending order key, so a chain's first match is the list's.
    // Records' hashes are set only while the chains exist.
    mutable bool m_namesIndexed = false;
    mutable std::vector<PakFolder*> m_folderChains;
    mutable std::vector<PakFile*> m_fileChains;
    mutable std::vector<PakFile*> m_pathChains;
    PakFile* m_rootFirst = nullptr;
    PakFile* m_rootLast = nullptr;
};
