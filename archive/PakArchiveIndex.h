// The archive's indexes: name lookups, per-folder file listings and the live-record test, all
// giving exactly what a scan of the lists from their heads would give.
#pragma once

#include "archive/PakPointerSet.h"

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
    // Indexes both lists from scratch, giving every record an order key from its position.
    // Throws std::bad_alloc; the index is then empty and must be rebuilt before use.
    void Rebuild();

    // After the lists were put in a new order (same records): renumbers the order keys and
    // reorders the chains and listings. Allocates nothing.
    void Reorder();

    bool IsLiveFolder(const PakFolder* folder) const { return m_liveFolders.Contains(folder); }
    bool IsLiveFile(const PakFile* file) const { return m_liveFiles.Contains(file); }

    // A record just linked into its list with its name set; its order key must already place
    // it (AddFolder and AddFile give it one below every other). Throws std::bad_alloc, after
    // which the record is not indexed.
    void InsertFolder(PakFolder* folder);
    void InsertFile(PakFile* file);
    // Call before the record leaves its list.
    void EraseFolder(PakFolder* folder);
    void EraseFile(PakFile* file);
    // Take a record out of the name chains before its name changes, and put it back after.
    void UnlinkFolderName(PakFolder* folder);
    void LinkFolderName(PakFolder* folder);
    void UnlinkFileName(PakFile* file);
    void LinkFileName(PakFile* file);

    PakFolder* FindFolder(std::string_view name) const;
    PakFile* FindFile(std::string_view name) const;
    PakFile* FindFileInFolder(std::string_view name, const PakFolder* folder) const;
    PakFile* GetFirstFileInFolder(const PakFolder* folder) const;

private:
    template <class Record>
    static void LinkOrdered(std::vector<Record*>& chains, std::size_t slot, Record* record,
                            Record* Record::*prev, Record* Record::*next);
    template <class Record>
    static void Unlink(std::vector<Record*>& chains, std::size_t slot, Record* record, Record* Record::*prev,
                       Record* Record::*next);
    void FillFolderChains();
    void FillFileChains();
    void LinkFileToFolder(PakFile* file);
    void UnlinkFileFromFolder(PakFile* file);
    std::size_t GetFolderSlot(std::uint32_t hash) const { return hash & (m_folderChains.size() - 1); }
    std::size_t GetFileSlot(std::uint32_t hash) const { return hash & (m_fileChains.size() - 1); }
    std::size_t GetPathSlot(const PakFile* file) const;
    std::size_t GetPathSlot(std::uint32_t hash, const PakFolder* folder) const;

    PakFolder* const& m_firstFolder;
    PakFile* const& m_firstFile;
    PakPointerSet m_liveFolders;
    PakPointerSet m_liveFiles;
    // Heads of chains kept in ascending order key, so a chain's first match is the list's.
    std::vector<PakFolder*> m_folderChains;
    std::vector<PakFile*> m_fileChains;
    std::vector<PakFile*> m_pathChains;
    PakFile* m_rootFirst = nullptr;
    PakFile* m_rootLast = nullptr;
};
