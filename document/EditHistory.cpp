/*
 * Keeps two stacks of steps, done and undone, and moves a step from one to the other by replaying
 * its actions against the archive. A step comes from a Record method after a change, from a Remove
 * method that makes the change itself, or from a recorder that listens to the archive during an
 * import. New steps pass through Push, which empties the redo side and drops the oldest step
 * beyond the limit. Actions hold plain pointers to records, so a detached record must be freed
 * exactly once, by the step that holds it at that moment.
 */
#include "document/EditHistory.h"

#include <algorithm>
#include <unordered_set>

namespace {

enum class ActionType {
    FolderAdded,
    FileAdded,
    FolderRemoved,
    FileRemoved,
    FolderRenamed,
    FileRenamed,
    DataReplaced
};

// One change to one record, in the order the step made them.
struct Action {
    // The type decides which fields count: folder or file is set and the other stays null, names
    // are filled for renames, and data locations for replaced data.
    ActionType type;
    PakFolder* folder = nullptr;
    PakFile* file = nullptr;
    std::string oldName;
    std::string newName;
    PakDataLocation oldData;
    PakDataLocation newData;
};

// A count of 1 leaves the number out: "Delete File" for one, "Delete 3 Files" for three.
std::string CountedName(const char* verb, std::size_t count, const char* one, const char* many) {
    if (count == 1) return std::string(verb) + " " + one;
    return std::string(verb) + " " + std::to_string(count) + " " + many;
}

// Detaches each file it can and records the removal.
void DetachFiles(PakArchive& archive, const std::vector<PakFile*>& files, std::vector<Action>& actions) {
    for (PakFile* file : files) {
        if (archive.DetachFile(file))
            actions.push_back({ActionType::FileRemoved, nullptr, file, {}, {}, {}, {}});
    }
}

}  // namespace

// Owned by one unique_ptr that moves between the done and undone lists. Destroying a step does not
// free the records it points to; Discard must run first.
struct EditHistory::Step {
    std::string name;
    std::vector<Action> actions;
    // An import's files are not selected afterwards: there may be very many, in many folders.
    bool showsRecords = true;
};

// Collects an import's changes as the archive reports them.
class EditHistory::ImportRecorder final : public PakEditObserver {
public:
    explicit ImportRecorder(PakArchive& archive) : m_archive(archive) {
        // The step has to exist before the observer is set, because each callback writes into it.
        m_step = std::make_unique<Step>();
        m_step->showsRecords = false;
        m_archive.SetEditObserver(this);
    }
    // Also covers a recorder dropped without Finish, as Clear does in the middle of an import: the
    // archive must not keep a pointer to a destroyed observer.
    ~ImportRecorder() { m_archive.SetEditObserver(nullptr); }
    ImportRecorder(const ImportRecorder&) = delete;
    ImportRecorder& operator=(const ImportRecorder&) = delete;

    void OnFolderAdded(PakFolder* folder) override {
        m_step->actions.push_back({ActionType::FolderAdded, folder, nullptr, {}, {}, {}, {}});
    }
    void OnFileAdded(PakFile* file) override {
        m_step->actions.push_back({ActionType::FileAdded, nullptr, file, {}, {}, {}, {}});
        // Remembered so that data stored later into this new file is not recorded as a
        // replacement.
        m_added.insert(file);
    }
    // Called while the file still has its old data. Only the first change to a file records a
    // location, so an entry replaced twice in one import goes back to its data before the import,
    // not to the data in between.
    void OnFileDataChanging(PakFile* file) override {
        // A new entry goes with its data; an old one keeps the data it had before the import.
        if (m_added.count(file) || !m_replaced.insert(file).second) return;
        m_step->actions.push_back(
            {ActionType::DataReplaced, nullptr, file, {}, {}, m_archive.GetFileDataLocation(file), {}});
    }

    // The step, or null when nothing changed.
    std::unique_ptr<Step> Finish() {
        // Can be called once per recorder: the step is moved out and m_step is null afterwards.
        // The observer goes first, so no callback can reach the recorder after that.
        m_archive.SetEditObserver(nullptr);
        auto& actions = m_step->actions;
        for (Action& action : actions) {
            // The new location is known only now, after the last store into the file. A redo needs
            // it.
            if (action.type == ActionType::DataReplaced)
                action.newData = m_archive.GetFileDataLocation(action.file);
        }
        // A store that failed left the entry as it was.
        actions.erase(std::remove_if(actions.begin(), actions.end(),
                                     [](const Action& a) {
                                         return a.type == ActionType::DataReplaced && a.oldData == a.newData;
                                     }),
                      actions.end());
        if (actions.empty()) return nullptr;
        // New and replaced files are counted together, and folders are not: two added and one
        // replaced give "Import 3 Files", while an import that only made folders is called
        // "Import".
        const std::size_t files = m_added.size() + static_cast<std::size_t>(std::count_if(
                                                       actions.begin(), actions.end(), [](const Action& a) {
                                                           return a.type == ActionType::DataReplaced;
                                                       }));
        m_step->name = files == 0 ? std::string("Import") : CountedName("Import", files, "File", "Files");
        return std::move(m_step);
    }

private:
    PakArchive& m_archive;
    std::unique_ptr<Step> m_step;
    std::unordered_set<PakFile*> m_added;
    std::unordered_set<PakFile*> m_replaced;
};

EditHistory::EditHistory(PakArchive& archive) : m_archive(archive) {}

// The history keeps a reference to the archive and frees detached records through it, so the
// archive must outlive the history.
EditHistory::~EditHistory() { Clear(); }

void EditHistory::Push(std::unique_ptr<Step> step) {
    // Undone steps can no longer be reached once a new change is made, so records they added, now
    // detached, are freed here.
    for (auto& undone : m_undone) Discard(*undone, false);
    // Example: saved with 5 steps done, then two undone, leaves 3. A new step makes 4 and a second
    // 5, which would pass for the saved state if the depth were kept.
    m_undone.clear();
    // The saved state lay among the steps just forgotten.
    if (m_savedDepth && *m_savedDepth > m_done.size()) m_savedDepth.reset();
    m_done.push_back(std::move(step));
    // The oldest step can no longer be undone, so what it removed is freed for good. Depths count
    // from the front of the list and shift by one: a saved depth of 40 becomes 39, while 0, the
    // state before the dropped step, can never be reached again.
    if (m_done.size() > kMostSteps) {
        Discard(*m_done.front(), true);
        m_done.pop_front();
        if (m_savedDepth && *m_savedDepth == 0) {
            m_savedDepth.reset();
        } else if (m_savedDepth) {
            --*m_savedDepth;
        }
    }
}

// Example: one step adds a file and a later one removes it. With both done, the removal frees it;
// with both undone, the addition does; with only the removal undone, the file is live and neither
// frees it. Renames and replaced data detach nothing.
void EditHistory::Discard(Step& step, bool done) {
    // A record is held detached by exactly one step: the one that removed it while that step
    // is done, or the one that added it while that step is undone.
    for (const Action& action : step.actions) {
        switch (action.type) {
            case ActionType::FolderRemoved:
                if (done) m_archive.DiscardDetachedFolder(action.folder);
                break;
            case ActionType::FileRemoved:
                if (done) m_archive.DiscardDetachedFile(action.file);
                break;
            case ActionType::FolderAdded:
                if (!done) m_archive.DiscardDetachedFolder(action.folder);
                break;
            case ActionType::FileAdded:
                if (!done) m_archive.DiscardDetachedFile(action.file);
                break;
            default:
                break;
        }
    }
}

// Needed because Discard assumes a step wholly done or wholly undone. After a replay that stopped
// halfway, some records are detached and others live, so each is offered to the archive.
void EditHistory::DiscardAll(Step& step) {
    for (const Action& action : step.actions) {
        m_archive.DiscardDetachedFolder(action.folder);
        m_archive.DiscardDetachedFile(action.file);
    }
}

void EditHistory::RecordFolderAdded(PakFolder* folder) {
    if (!m_archive.IsLiveFolder(folder)) return;
    auto step = std::make_unique<Step>();
    step->name = "Insert Folder";
    step->actions.push_back({ActionType::FolderAdded, folder, nullptr, {}, {}, {}, {}});
    Push(std::move(step));
}

void EditHistory::RecordFoldersRenamed(const std::vector<std::pair<PakFolder*, std::string>>& oldNames) {
    auto step = std::make_unique<Step>();
    step->name = "Rename Folder";
    for (const auto& [folder, oldName] : oldNames) {
        const char* name = m_archive.GetFolderName(folder);
        // Both names are copied into the action, so a later rename of the same folder does not
        // alter this step.
        if (!name || oldName == name) continue;
        step->actions.push_back({ActionType::FolderRenamed, folder, nullptr, oldName, name, {}, {}});
    }
    if (!step->actions.empty()) Push(std::move(step));
}

void EditHistory::RecordNewFolderNamed(PakFolder* folder, const std::string& oldName) {
    // With steps waiting to be redone, the name must become a step of its own: only Push forgets
    // them, and they were recorded against the old name.
    if (m_undone.empty() && !m_done.empty()) {
        const Step& last = *m_done.back();
        // The record carries its name: undoing the insert takes the named folder away, and a
        // redo brings it back under that name.
        if (last.actions.size() == 1 && last.actions[0].type == ActionType::FolderAdded &&
            last.actions[0].folder == folder)
            return;
    }
    RecordFoldersRenamed({{folder, oldName}});
}

void EditHistory::RecordFileRenamed(PakFile* file, const std::string& oldName) {
    const char* name = m_archive.GetFileName(file);
    if (!name || oldName == name) return;
    auto step = std::make_unique<Step>();
    step->name = "Rename File";
    step->actions.push_back({ActionType::FileRenamed, nullptr, file, oldName, name, {}, {}});
    Push(std::move(step));
}

void EditHistory::RecordDataReplaced(PakFile* file, const PakDataLocation& oldData) {
    if (!m_archive.IsLiveFile(file)) return;
    const PakDataLocation newData = m_archive.GetFileDataLocation(file);
    // The same location means nothing was replaced, and a step would give the user an undo without
    // effect.
    if (newData == oldData) return;
    auto step = std::make_unique<Step>();
    step->name = "Update File";
    step->actions.push_back({ActionType::DataReplaced, nullptr, file, {}, {}, oldData, newData});
    Push(std::move(step));
}

std::size_t EditHistory::RemoveFiles(const std::vector<PakFile*>& files) {
    auto step = std::make_unique<Step>();
    DetachFiles(m_archive, files, step->actions);
    // Read before Push takes the step over.
    const std::size_t removed = step->actions.size();
    if (removed == 0) return 0;
    step->name = CountedName("Delete", removed, "File", "Files");
    Push(std::move(step));
    return removed;
}

std::size_t EditHistory::RemoveFolders(const std::vector<PakFolder*>& folders) {
    auto step = std::make_unique<Step>();
    std::size_t removed = 0;
    for (PakFolder* folder : folders) {
        if (!m_archive.IsLiveFolder(folder)) continue;
        // The folder's files in list order, as RemoveFolder takes them.
        std::vector<PakFile*> files;
        // The whole list is gathered before anything is detached, because the walk asks each file
        // for its successor in the folder.
        for (PakFile* file = m_archive.GetFirstFileInFolder(folder); file;
             file = m_archive.GetNextFileInFolder(file))
            files.push_back(file);
        // Files go before their folder. An undo runs backwards, so the folder is back in place
        // before its files return to it.
        DetachFiles(m_archive, files, step->actions);
        if (m_archive.DetachFolder(folder)) {
            step->actions.push_back({ActionType::FolderRemoved, folder, nullptr, {}, {}, {}, {}});
            ++removed;
        }
    }
    if (step->actions.empty()) return 0;
    step->name = CountedName("Delete", removed, "Folder", "Folders");
    Push(std::move(step));
    return removed;
}

void EditHistory::BeginImport() {
    // A second call during an import keeps the running recorder, so both parts end in one step.
    if (!m_import) m_import = std::make_unique<ImportRecorder>(m_archive);
}

void EditHistory::EndImport() {
    if (!m_import) return;
    std::unique_ptr<Step> step = m_import->Finish();
    // The spent recorder has to go, or the next BeginImport would keep it and record into a step
    // that was moved away.
    m_import.reset();
    if (step) Push(std::move(step));
}

std::string EditHistory::GetUndoName() const { return m_done.empty() ? std::string() : m_done.back()->name; }

std::string EditHistory::GetRedoName() const {
    return m_undone.empty() ? std::string() : m_undone.back()->name;
}

std::optional<EditOutcome> EditHistory::Undo() {
    if (m_done.empty()) return std::nullopt;
    // Taken off the list before the replay: if that fails, Replay frees this step's records itself
    // and then clears the lists, which must not hold the step any more.
    std::unique_ptr<Step> step = std::move(m_done.back());
    m_done.pop_back();
    std::optional<EditOutcome> outcome = Replay(*step, true);
    if (outcome) m_undone.push_back(std::move(step));
    return outcome;
}

std::optional<EditOutcome> EditHistory::Redo() {
    if (m_undone.empty()) return std::nullopt;
    std::unique_ptr<Step> step = std::move(m_undone.back());
    m_undone.pop_back();
    std::optional<EditOutcome> outcome = Replay(*step, false);
    if (outcome) m_done.push_back(std::move(step));
    return outcome;
}

std::optional<EditOutcome> EditHistory::Replay(Step& step, bool undo) {
    EditOutcome outcome;
    bool applied = true;
    // An undo walks the step backwards, a redo forwards.
    const std::size_t count = step.actions.size();
    for (std::size_t i = 0; applied && i < count; ++i) {
        // With three actions an undo visits 2, 1, 0 and a redo 0, 1, 2.
        const Action& a = step.actions[undo ? count - 1 - i : i];
        switch (a.type) {
            case ActionType::FolderAdded:
            case ActionType::FolderRemoved: {
                // Undoing a removal or redoing an addition puts the folder back.
                const bool reattach = (a.type == ActionType::FolderRemoved) == undo;
                applied = reattach ? m_archive.ReattachFolder(a.folder) : m_archive.DetachFolder(a.folder);
                // The top of a subtree comes first either way.
                if (applied && reattach && !outcome.folder) outcome.folder = a.folder;
                break;
            }
            case ActionType::FileAdded:
            case ActionType::FileRemoved: {
                const bool reattach = (a.type == ActionType::FileRemoved) == undo;
                applied = reattach ? m_archive.ReattachFile(a.file) : m_archive.DetachFile(a.file);
                // A file put back by an undo is shown; one an import added again is not.
                if (applied && reattach && a.type == ActionType::FileRemoved) outcome.files.push_back(a.file);
                break;
            }
            case ActionType::FolderRenamed:
                applied = m_archive.SetFolderName(a.folder, (undo ? a.oldName : a.newName).c_str());
                // The top of a renamed subtree was renamed first: the last one an undo reaches.
                if (applied && (undo || !outcome.folder)) outcome.folder = a.folder;
                break;
            case ActionType::FileRenamed:
                applied = m_archive.SetFileName(a.file, (undo ? a.oldName : a.newName).c_str());
                if (applied) outcome.files.push_back(a.file);
                break;
            case ActionType::DataReplaced:
                applied = m_archive.SetFileDataLocation(a.file, undo ? a.oldData : a.newData);
                if (applied) outcome.files.push_back(a.file);
                break;
        }
    }
    // The loop stopped at the first refusal, so earlier actions of the step stay applied and are
    // not rolled back.
    if (!applied) {
        // The archive was changed past the history: nothing it holds can be trusted now.
        DiscardAll(step);
        Clear();
        return std::nullopt;
    }
    // An undo collected the files last to first; this restores the order in which the step
    // recorded them.
    if (undo) std::reverse(outcome.files.begin(), outcome.files.end());
    // An empty outcome is still a value, so Undo and Redo keep the step. Returning none would make
    // them drop it.
    if (!step.showsRecords) outcome = EditOutcome{};
    return outcome;
}

void EditHistory::Clear() {
    // A kept depth of 0 would equal the size of the emptied list, and IsAtSavedState would answer
    // true.
    m_savedDepth.reset();
    m_import.reset();
    // Records are freed before the lists are emptied, each list with the state its steps are in,
    // since the steps hold the only pointers the history has to them.
    for (auto& step : m_done) Discard(*step, true);
    for (auto& step : m_undone) Discard(*step, false);
    m_done.clear();
    m_undone.clear();
}
