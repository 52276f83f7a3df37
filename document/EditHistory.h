// The window's changes to the archive as a list of reversible steps: undo and redo.
#pragma once

#include "archive/PakArchive.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an undo or redo touched, so that the window can show it: the files to select (in their
// folder) and the folder to select in the tree when no file is to be selected.
struct EditOutcome {
    std::vector<PakFile*> files;
    // Null: leave the tree where it is.
    PakFolder* folder = nullptr;
};

// Each change the window makes is one step. Removed records are detached rather than freed, so
// their names and data (in the archive file or the scratch file) stay until the history ends;
// an undo puts back exactly what the step changed, and a redo does it again. The history must
// see every change made to the archive while it holds steps: a change made past it must be
// followed by Clear. It ends at save, close and open (Clear before the archive is saved over,
// closed or reopened).
class EditHistory {
public:
    // Steps kept; the oldest goes when one more is added.
    static constexpr std::size_t kMostSteps = 100;

    explicit EditHistory(PakArchive& archive);
    ~EditHistory();
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // After the change was made. Each adds a step and forgets what could be redone.
    void RecordFolderAdded(PakFolder* folder);
    // Each record with its name before the rename, in the order they were renamed; the new
    // names are read from the records now. Records whose name did not change are left out.
    void RecordFoldersRenamed(const std::vector<std::pair<PakFolder*, std::string>>& oldNames);
    // The first name given to a folder just inserted: when the last step is that folder's
    // insert, the name joins it (one undo takes the named folder away); otherwise a rename.
    void RecordNewFolderNamed(PakFolder* folder, const std::string& oldName);
    void RecordFileRenamed(PakFile* file, const std::string& oldName);
    // The entry's data was replaced (an update from an edited copy); oldData is what
    // PakArchive::GetFileDataLocation gave before.
    void RecordDataReplaced(PakFile* file, const PakDataLocation& oldData);

    // These make the change themselves, as one step. The files are removed in the order given.
    // Gives how many were removed.
    std::size_t RemoveFiles(const std::vector<PakFile*>& files);
    // Each folder with the files directly in it, in the order given, as RemoveFolder does. Gives
    // how many folders were removed.
    std::size_t RemoveFolders(const std::vector<PakFolder*>& folders);

    // An import between the two: every folder and file the archive gains and every entry whose
    // data it replaces becomes one step "Import". Nothing is recorded when nothing changed.
    void BeginImport();
    void EndImport();

    bool CanUndo() const { return !m_done.empty(); }
    bool CanRedo() const { return !m_undone.empty(); }
    // What the step that would be undone or redone did ("Delete 3 Files", "Rename Folder");
    // empty when there is none.
    std::string GetUndoName() const;
    std::string GetRedoName() const;

    // None when there was nothing to undo or redo, or when the archive no longer matched the
    // step (the history is then cleared).
    std::optional<EditOutcome> Undo();
    std::optional<EditOutcome> Redo();

    // Forgets every step and frees the records only the history still held; where the archive
    // file stands is then unknown until MarkSaved.
    void Clear();
    // The archive now matches its file (opened, new or saved): undoing or redoing back to this
    // point makes IsAtSavedState true again.
    void MarkSaved() { m_savedDepth = m_done.size(); }
    // The steps done are exactly those done when MarkSaved was called last.
    bool IsAtSavedState() const { return m_savedDepth && *m_savedDepth == m_done.size(); }

private:
    struct Step;
    class ImportRecorder;

    void Push(std::unique_ptr<Step> step);
    // Frees the records the step holds detached in the state it is in.
    void Discard(Step& step, bool done);
    // A step that was only partly undone or redone: frees every record of it still detached.
    void DiscardAll(Step& step);
    // Takes the step back (undo) or makes it again; on a change the archive refuses, frees the
    // step's detached records, clears the history and returns nothing.
    std::optional<EditOutcome> Replay(Step& step, bool undo);

    PakArchive& m_archive;
    std::deque<std::unique_ptr<Step>> m_done;     // oldest first
    std::vector<std::unique_ptr<Step>> m_undone;  // the next to redo last
    std::unique_ptr<ImportRecorder> m_import;
    // How many steps were done when the archive last matched its file; none once that state
    // can no longer be reached (its steps were dropped or forgotten).
    std::optional<std::size_t> m_savedDepth;
};
