// GLib's headers come before any Qt header: Qt's "signals" keyword would break them.
#include <gio/gio.h>

#include "ui/qt/DesktopLauncher.h"

#include <strings.h>
#include <algorithm>
#include <memory>
#include <set>

namespace DesktopLauncher {
namespace {

// Gives back one reference, so a GObjectPtr may hold only a reference that the GIO call handed
// over. A borrowed pointer, such as info in OpenWith, has to stay raw.
struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
    void operator()(gpointer block) const { g_free(block); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Frees a list of GAppInfo references and the list itself.
struct AppListDeleter {
    // The elements lose their reference together with the list, so a GAppInfo read from it is
    // valid only while the AppList lives.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using AppList = std::unique_ptr<GList, AppListDeleter>;

// Asks the file system first. If that query fails, for example because the file does not exist,
// the type is guessed from the name alone, as no data is passed. The result is empty only when the
// guess gives nothing either.
std::string ContentTypeOf(const std::filesystem::path& file) {
    GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
    GObjectPtr<GFileInfo> info(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (info) {
        const char* type = g_file_info_get_content_type(info.get());
        // The string belongs to info; returning it copies it into the std::string before info is
        // released.
        if (type) return type;
    }
    gboolean uncertain = FALSE;
    GCharPtr guessed(g_content_type_guess(file.c_str(), nullptr, 0, &uncertain));
    return guessed ? std::string(guessed.get()) : std::string();
}

// Copies what the chooser needs, so the result outlives the GAppInfo. A missing id, name or icon
// leaves its field empty.
Application Describe(GAppInfo* app, bool recommended) {
    Application result;
    if (const char* id = g_app_info_get_id(app)) result.id = id;
    if (const char* name = g_app_info_get_display_name(app)) result.name = name;
    // Only a themed icon has names that can be looked up in the icon theme; other kinds, such as
    // an icon loaded from a file, leave iconName empty. The first name is the one a theme lookup
    // tries first.
    if (GIcon* icon = g_app_info_get_icon(app); icon && G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        if (names && names[0]) result.iconName = names[0];
    }
    result.recommended = recommended;
    return result;
}

}  // namespace

// A known type is resolved to a program here and started on the file; without one, GIO chooses the
// handler from the file's URI. Both ways leave their error in raw for the shared check at the end.
LaunchResult OpenWithDefault(const std::filesystem::path& file, const std::string& contentType) {
    GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
    GError* raw = nullptr;
    if (!contentType.empty()) {
        // The caller's type, not the desktop's guess from the name, picks the program.
        GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
        if (!app) return LaunchResult::NoAssociation;
        // A one-element list on the stack: the zeroed links end it after this file. It borrows
        // gfile and must not be passed to a GList free function.
        GList files{};
        files.data = gfile.get();
        if (g_app_info_launch(app.get(), &files, nullptr, &raw)) return LaunchResult::Launched;
    } else {
        GCharPtr uri(g_file_get_uri(gfile.get()));
        if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) return LaunchResult::Launched;
    }
    GErrorPtr error(raw);
    if (!error) return LaunchResult::Failed;
    // GIO reports a type without a handler as "not supported"; a handler whose program is gone
    // fails to spawn with "no such file", the counterpart of an incomplete association.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
        g_error_matches(error.get(), G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
        return LaunchResult::NoAssociation;
    }
    return LaunchResult::Failed;
}

std::string EffectiveContentType(const std::filesystem::path& file, const std::string& contentType) {
    return contentType.empty() ? ContentTypeOf(file) : contentType;
}

bool MayRememberProgramFor(const std::string& contentType) {
    // The empty type is tested first, so the GIO calls only see a real type name.
    if (contentType.empty() || g_content_type_is_unknown(contentType.c_str())) return false;
    return !g_content_type_equals(contentType.c_str(), "application/octet-stream") &&
           !g_content_type_equals(contentType.c_str(), "text/plain");
}

// An application is kept the first time its id turns up. The recommended ones are read first, so
// one that is in both lists keeps its recommended entry: with B recommended and A, B, C installed,
// the result is B, A, C.
std::vector<Application> ListApplications(const std::filesystem::path& file, const std::string& contentType) {
    std::vector<Application> recommended;
    std::vector<Application> others;
    std::set<std::string> seen;
    const std::string type = EffectiveContentType(file, contentType);
    if (!type.empty()) {
        AppList forType(g_app_info_get_recommended_for_type(type.c_str()));
        for (GList* it = forType.get(); it; it = it->next) {
            Application app = Describe(G_APP_INFO(it->data), true);
            if (seen.insert(app.id).second) recommended.push_back(std::move(app));
        }
    }
    AppList all(g_app_info_get_all());
    for (GList* it = all.get(); it; it = it->next) {
        GAppInfo* info = G_APP_INFO(it->data);
        // The full list also holds entries that ask not to be shown in menus.
        if (!g_app_info_should_show(info)) continue;
        Application app = Describe(info, false);
        // insert copies the id into seen, so moving app afterwards is fine.
        if (seen.insert(app.id).second) others.push_back(std::move(app));
    }
    // Ignores the case of ASCII letters, so "gimp" sorts before "Inkscape". Each group is sorted
    // before they are joined, which keeps the recommended ones in front.
    auto byName = [](const Application& a, const Application& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    };
    std::sort(recommended.begin(), recommended.end(), byName);
    std::sort(others.begin(), others.end(), byName);
    recommended.insert(recommended.end(), others.begin(), others.end());
    return recommended;
}

// Looks the id up again among the installed applications, so one removed since the listing gives
// false. info is borrowed from all, which therefore has to stay alive until the launch is done.
bool OpenWith(const std::string& applicationId, const std::filesystem::path& file, bool remember,
              const std::string& contentType) {
    AppList all(g_app_info_get_all());
    GAppInfo* info = nullptr;
    for (GList* it = all.get(); it && !info; it = it->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(it->data));
        if (id && applicationId == id) info = G_APP_INFO(it->data);
    }
    if (!info) return false;
    // The default is set before the launch and stays set even if the launch fails; the return
    // value reports the launch alone.
    if (remember) {
        const std::string type = EffectiveContentType(file, contentType);
        if (MayRememberProgramFor(type)) g_app_info_set_as_default_for_type(info, type.c_str(), nullptr);
    }
    GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
    GList files{};
    files.data = gfile.get();
    return g_app_info_launch(info, &files, nullptr, nullptr) != FALSE;
}

}  // namespace DesktopLauncher
