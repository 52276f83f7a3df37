// Recording fakes of the document's host and views, and a document with scripted results.
#pragma once

#include "document/DocumentBase.h"
#include "document/DocumentHost.h"
#include "tests/core/Fakes.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Hands out progress windows that record into one shared FakeProgressSink.
class FakeDocumentHost : public DocumentHost {
public:
    // Each AskOpenPath takes one answer from the front. An empty queue gives the same result as a
    // queued none, so a test that queues nothing sees every prompt cancelled.
    std::deque<std::optional<std::filesystem::path>> openAnswers;  // none = cancelled
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    std::vector<std::string>
        events;  // "AskOpen", "AskSave <suggested>", "Recent <path>", "BeginWait", "EndWait"
    FakeProgressSink progress;
    int progressSinksMade = 0;
    bool hasMainWindow = true;
    FakeCommandPoster poster;
    // Rises with each BeginWaitCursor and falls with each EndWaitCursor. It is back at 0 once the
    // calls are balanced, and below 0 if an end comes without a begin.
    int waitLevel = 0;

    std::optional<std::filesystem::path> AskOpenPath() override {
        events.push_back("AskOpen");
        return Next(openAnswers);
    }
    std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& suggestedName) override {
        events.push_back("AskSave " + suggestedName.string());
        return Next(saveAnswers);
    }
    void BeginWaitCursor() override {
        events.push_back("BeginWait");
        ++waitLevel;
    }
    void EndWaitCursor() override {
        events.push_back("EndWait");
        --waitLevel;
    }
    // The caller owns the returned object, but what it records lands in the host's own progress
    // member. A test can therefore read the record after the window has been destroyed. The host
    // must outlive every sink it hands out.
    std::unique_ptr<ProgressSink> CreateProgressSink() override {
        ++progressSinksMade;
        return std::make_unique<Forwarder>(progress);
    }
    CommandPoster* GetMainWindowPoster() override { return hasMainWindow ? &poster : nullptr; }
    void AddToRecentFileList(const std::filesystem::path& path) override {
        events.push_back("Recent " + path.string());
    }
    void ShowStatusMessage(const std::string& text) override { events.push_back("Status " + text); }

private:
    // The front answer is copied before the pop, because front() gives a reference into the
    // element that pop_front() destroys.
    static std::optional<std::filesystem::path> Next(
        std::deque<std::optional<std::filesystem::path>>& answers) {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    class Forwarder : public ProgressSink {
    public:
        explicit Forwarder(FakeProgressSink& target) : m_target(target) {}
        bool Create() override { return m_target.Create(); }
        void Start(const std::string& title, int range) override { m_target.Start(title, range); }
        void SetTitleText(const std::string& text) override { m_target.SetTitleText(text); }
        void SetActionText(const std::string& text) override { m_target.SetActionText(text); }
        void Step() override { m_target.Step(); }
        int Pump() override { return m_target.Pump(); }
        void Finish() override { m_target.Finish(); }

    private:
        // Not owned: destroying the forwarder leaves the target and its record in place.
        FakeProgressSink& m_target;
    };
};

// Records every update it is told.
class FakeView : public DocumentView {
public:
    // The sender is kept as a bare pointer for comparison, while the hint is copied, so it can be
    // read after the notifying call has returned.
    struct Update {
        DocumentView* sender;
        UpdateHint hint;
    };
    std::vector<Update> updates;
    void OnUpdate(DocumentView* sender, const UpdateHint& hint) override {
        updates.push_back({sender, hint});
    }
};

// A document whose open and save give scripted results and record their calls.
class ScriptedDocument : public DocumentBase {
public:
    using DocumentBase::DocumentBase;
    bool openSucceeds = true;
    bool saveSucceeds = true;
    std::vector<std::string> calls;  // "DeleteContents", "New", "Open <path>", "Save <path>"

    // Only records: the base version is not called.
    void DeleteContents() override { calls.push_back("DeleteContents"); }
    bool OnNewDocument() override {
        calls.push_back("New");
        // The base runs after "New" has been logged, so any overridden method it calls is logged
        // after that entry.
        return DocumentBase::OnNewDocument();
    }
    bool OnOpenDocument(const std::filesystem::path& path) override {
        calls.push_back("Open " + path.string());
        // Contents are dropped and the modified flag cleared before the scripted result is given.
        // With openSucceeds false the log still reads "Open <path>", "DeleteContents".
        DeleteContents();
        SetModifiedFlag(false);
        return openSucceeds;
    }
    bool OnSaveDocument(const std::filesystem::path& path) override {
        calls.push_back("Save " + path.string());
        // A failed save leaves the modified flag as it was, so the document still counts as having
        // unsaved changes.
        if (saveSucceeds) SetModifiedFlag(false);
        return saveSucceeds;
    }
};
