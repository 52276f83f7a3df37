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

// contentType, when not empty, is the file's type as the caller knows it; empty lets the
// desktop guess it from the name and the contents.
LaunchResult OpenWithDefault(const std::filesystem::path& file, const std::string& contentType = {});

// The type the desktop works with for the file: contentType when given, else its guess.
std::string EffectiveContentType(const std::filesystem::path& file, const std::string& contentType = {});

// False for the types no program may become the default for from here: the unknown binary
// type ("application/octet-stream", which the desktop gives every unrecognised file),
// "text/plain", and no type at all.
bool MayRememberProgramFor(const std::string& contentType);

// One installed application as the desktop's registry lists it.
struct Application {
    std::string id;            // the desktop file's id, e.g. "org.example.Viewer.desktop"
    std::string name;          // shown to the user
    std::string iconName;      // a theme icon name, empty when it has none
    bool recommended = false;  // registered for the file's type
};

// Applications the user may pick for the file: the ones registered for its type first, then
// every other visible one, each group by name.
std::vector<Application> ListApplications(const std::filesystem::path& file,
                                          const std::string& contentType = {});

// Starts the application on the file; with remember, it becomes the default program of the
// file's type, unless MayRememberProgramFor says no for that type.
bool OpenWith(const std::string& applicationId, const std::filesystem::path& file, bool remember,
              const std::string& contentType = {});

}  // namespace DesktopLauncher
