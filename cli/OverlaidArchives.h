// Several archives read as one tree, the later archives' entries hiding the earlier ones', as
// `pak which`, `pak list --overlay` and `pak mount` see them.
#pragma once

#include "archive/FileIdentity.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "document/ArchiveOverlay.h"
#include "document/NameCodec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The archives as they were last read, and the tree over them.
class OverlaidArchives {
public:
    // The paths are made absolute: a mount serves its calls from the root directory.
    OverlaidArchives(const std::vector<std::string>& paths, const std::string& codePage);

    // Opens every archive and builds the tree; the reason of the first failure otherwise.
    bool Load(std::string& failure);

    // Reads the archives again when one of them was replaced or changed since it was read (a
    // full save renames a new file over it; a save in place appends and rewrites the header).
    // When the new state cannot be read the old one stays.
    void Refresh();

    // True when the node was opened before since the archives were last read, so that what the
    // kernel cached of it then is still right.
    bool NoteOpened(std::uint32_t node) {
        const bool before = m_opened[node];
        m_opened[node] = true;
        return before;
    }

    const ArchiveOverlay& GetOverlay() const { return *m_overlay; }
    std::uint64_t GetGeneration() const { return m_generation; }
    const std::shared_ptr<FileHandle>& GetFile(std::uint32_t source) const { return m_sources[source].file; }
    const FileIdentity& GetIdentity(std::uint32_t source) const { return m_sources[source].identity; }
    const std::vector<std::string>& GetPaths() const { return m_paths; }

private:
    struct Source {
        std::unique_ptr<PakArchive> archive;
        std::shared_ptr<FileHandle> file;
        FileIdentity identity;
    };
    std::vector<std::string> m_paths;
    NameCodec m_codec;
    std::vector<Source> m_sources;
    std::unique_ptr<ArchiveOverlay> m_overlay;
    std::vector<bool> m_opened;
    std::uint64_t m_generation = 0;
};
