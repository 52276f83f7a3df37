// The application's side of the main frame: its recent-file list and the websites' labels.
#pragma once

#include "ui/MainFrameHost.h"

class RecentFileList;

class AppFrameHost final : public MainFrameHost {
public:
    // The list is borrowed and must outlive the frame.
    explicit AppFrameHost(RecentFileList& recentFiles) : m_recentFiles(recentFiles) {}

    int GetRecentFileCount() const override;
    std::string GetRecentFileDisplayName(int slot,
                                         const std::filesystem::path& currentDirectory) const override;
    void AddToRecentFileList(const std::filesystem::path& path) override;
    std::string GetWebsiteMenuLabel(int commandId) const override;

private:
    RecentFileList& m_recentFiles;
};
