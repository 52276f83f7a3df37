// Opening a disk file with the desktop's program for its type, and the programs that could open it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace DesktopLauncher {

enum class LaunchResult {
    Launched,
    // No program is associated with the file's type, or the associated one cannot be started.
    NoAssociation,
    Failed,
};

LaunchResult OpenWithDefault(const std::filesystem::path& file);

// One installed application as the desktop's registry lists it.
struct Application {
    std::string id;            // the desktop file's id, e.g. "org.example.Viewer.desktop"
    std::string name;          // shown to the user
    std::string iconName;      // a theme icon name, empty when it has none
    bool recommended = false;  // registered for the file's type
};

// Applications the user may pick for the file: the ones registered for its type first, then
// every other visible one, each group by name.
std::vector<Application> ListApplications(const std::filesystem::path& file);

// Starts the application on the file; with remember, it becomes the type's default program.
bool OpenWith(const std::string& applicationId, const std::filesystem::path& file, bool remember);

}  // namespace DesktopLauncher
