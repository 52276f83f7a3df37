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

    // True when an archive file was replaced or changed since it was read (a full save renames a
    // new file over it; a save in place appends and rewrites the header): a mount then reads the
    // archives again into a new OverlaidArchives, keeping this one while it moves over to it.
    bool IsOutOfDate() const;

    const ArchiveOverlay& GetOverlay() const { return *m_overlay; }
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
};
