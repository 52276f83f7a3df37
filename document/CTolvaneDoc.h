// The one document: owns the archive, ties it to the new / open / save cycle, keeps the current folder.
#pragma once

#include "archive/PakArchive.h"
#include "document/DocumentBase.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "document/ProgressThrottle.h"
#include "document/SettingsStore.h"

#include <filesystem>
#include <optional>

class CTolvaneDoc : public DocumentBase {
public:
    // Construct only once the scratch directory is in place: the archive creates its scratch data
    // file in the temporary directory at once.
    CTolvaneDoc(Prompter& prompter, DocumentHost& host);

    // Every view, the frame and import/export reach archive data through this field. Whoever
    // changes the archive calls SetModifiedFlag(true) afterwards.
    PakArchive archive;
    // The folder the file list shows, import targets and export starts from: null for the root,
    // a folder record of `archive`, or PathOnlyFolderMarker(). Set by the folder tree.
    PakFolder* currentFolder = nullptr;
    // The window's changes since the archive was opened, made new or saved, for undo and redo.
    EditHistory history{archive};

    // Ends the history and closes the archive; currentFolder becomes the root.
    void DeleteContents() override;
    // An empty "DOCP" archive, untitled and unmodified; posts 32778 when the main window exists.
    bool OnNewDocument() override;
    // Empties the archive, then loads path. On failure tells the views to refill (no hint) so
    // that none paints removed records, shows "Failed to open document." with the engine's
    // reason on a second line and gives false; the
    // caller (DocumentCommands) then turns the document into a fresh untitled one.
    bool OnOpenDocument(const std::filesystem::path& path) override;
    // Saves through a progress window titled "Saving archive" (none when the archive holds no
    // file or the window cannot be made), holding the archive lock that pak takes for its edits.
    // Before that it asks before saving over a file that another program changed since it was
    // opened or last saved here, and over a write-protected file; No cancels the save (false,
    // no further message). A file with other hard links, or locked by another program for the
    // whole wait, is refused with a message. Cancelled in the progress window, leaves the file
    // as it was and gives false without a message. On failure shows "Failed to save document." with
    // the engine's reason on a second line and keeps the modified flag; after a save that could
    // not keep the file's owner, shows why.
    // A save that worked ends the history.
    // With "SaveInPlace" set, a save to the file the archive was read from appends the change to
    // it; the progress window then shows only once the save has taken longer than kInPlaceQuiet,
    // and when the engine made a whole save instead, the status bar says why in one line.
    bool OnSaveDocument(const std::filesystem::path& path) override;

    // Where "SaveInPlace" is read at each save; none reads it as 0.
    void SetSettings(SettingsStore* settings) { m_settings = settings; }
    // The clock that times the quiet start of a save in place; the steady clock when empty.
    void SetClock(ProgressThrottle::Clock clock) { m_clock = std::move(clock); }
    static constexpr std::chrono::milliseconds kInPlaceQuiet{300};

    // The code page of the archive's names, for the entry names the save's progress lines show;
    // the default code page until set.
    void SetNameCodec(const NameCodec& codec) { m_codec = codec; }

private:
    // Asks the questions a save over path may need; false when the user said No or the save
    // is refused. Sets `options` from the answers.
    bool ConfirmSaveTarget(const std::filesystem::path& path, PakSaveOptions& options);
    // Remembers which file on disk the archive now stands for, as it is now.
    void RememberDiskFile(const std::filesystem::path& path);

    NameCodec m_codec;
    SettingsStore* m_settings = nullptr;
    ProgressThrottle::Clock m_clock;
    // The file the archive was opened from or last saved to, and how it was then.
    std::filesystem::path m_diskPath;
    std::optional<FileIdentity> m_diskIdentity;
};

// Where the save's progress goes: the progress window, and the code page the entry names it
// reports are shown from.
struct SaveProgressTarget {
    ProgressSink& sink;
    const NameCodec& codec;
    // Set once the window's Pump told that the user cancelled.
    bool cancelled = false;
};

// The save's ProgressCallback: user is a SaveProgressTarget. Sets the action line for the stage,
// steps the bar and pumps (stage 0, a long copy going on, only pumps); gives 1, which cancels
// the save, once the window told of a cancel, else 0.
int SaveProgressCallback(int stage, const char* text, void* user);
