// What the main frame shows and records on behalf of the application around it.
#pragma once

#include <filesystem>
#include <string>

class MainFrameHost {
public:
    virtual ~MainFrameHost() = default;

    // The recent-file entries the File menu shows: slots 0 to this count - 1.
    virtual int GetRecentFileCount() const = 0;
    // The File menu text of a recent-file slot (without its "&n " number), shortened for a menu;
    // a file in currentDirectory shows its name alone.
    virtual std::string GetRecentFileDisplayName(int slot,
                                                 const std::filesystem::path& currentDirectory) const = 0;
    // An archive was opened or saved under a new name: it moves to the top of the list.
    virtual void AddToRecentFileList(const std::filesystem::path& path) = 0;

    // The Help menu's label of a website command, with its mnemonic; empty for any other id.
    virtual std::string GetWebsiteMenuLabel(int commandId) const = 0;
};
