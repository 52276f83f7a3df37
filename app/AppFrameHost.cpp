/*
 * Adapts the main frame's virtual calls to the borrowed recent-file list and to the website table,
 * holding no state of its own.
 */
#include "app/AppFrameHost.h"

#include "app/RecentFileList.h"
#include "app/Websites.h"

int AppFrameHost::GetRecentFileCount() const { return m_recentFiles.GetShownCount(); }

std::string AppFrameHost::GetRecentFileDisplayName(int slot,
                                                   const std::filesystem::path& currentDirectory) const {
    return m_recentFiles.GetDisplayName(slot, currentDirectory);
}

void AppFrameHost::AddToRecentFileList(const std::filesystem::path& path) { m_recentFiles.Add(path); }

std::string AppFrameHost::GetWebsiteMenuLabel(int commandId) const {
    const Website* site = Websites::Find(commandId);
    // An id with no website gives an empty label.
    return site ? std::string(site->label) : std::string();
}
