// The document base and the New, Open, Save and Save As commands in their order, over a scripted document.
#include "document/DocumentCommands.h"

#include "tests/TestSupport.h"
#include "tests/core/DocumentFakes.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// The order matters: the document is built from the prompter and the host, and the commands from
// the document and the host. The fakes record what they are asked, and a test queues their answers
// before it runs a command.
struct Fixture {
    FakePrompter prompter;
    FakeDocumentHost host;
    ScriptedDocument document{prompter, host};
    DocumentCommands commands{document, host};
    FakeView view;
    Fixture() { document.AddView(&view); }
};

TEST(DocumentBase, PromptNameIsTheFileNameElseTheTitleElseUntitled) {
    struct Case {
        const char* path;
        const char* title;
        const char* expected;
    };
    // In the first row both names are set and the path wins, reduced to its last part. The title
    // counts only when there is no path.
    const Case cases[] = {
        {"/data/maps.pak", "whatever", "maps.pak"}, {"", "PAK Archive", "PAK Archive"}, {"", "", "Untitled"}};
    for (const Case& c : cases) {
        Fixture f;
        if (*c.path) f.document.SetPathName(c.path);
        f.document.SetTitle(c.title);
        EXPECT_EQ(f.document.GetPromptName(), c.expected);
    }
}

TEST(DocumentBase, SaveModifiedAsksOnlyForAModifiedDocument) {
    Fixture f;
    EXPECT_TRUE(f.document.SaveModified());
    EXPECT_TRUE(f.prompter.prompts.empty());

    f.document.SetPathName("/data/maps.pak");
    f.document.SetModifiedFlag(true);
    // The answer No lets the caller go on but saves nothing, and the document stays modified.
    // Clearing the flag is left to whatever replaces the contents.
    f.prompter.answers = {PromptAnswer::No};
    EXPECT_TRUE(f.document.SaveModified());
    ASSERT_EQ(f.prompter.prompts.size(), 1u);
    EXPECT_EQ(f.prompter.prompts[0].text, "Save changes to maps.pak?");
    EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(f.prompter.prompts[0].icon, PromptIcon::Question);
    EXPECT_TRUE(f.document.IsModified());
    EXPECT_EQ(f.document.calls, Strings{});
}

TEST(DocumentBase, SaveModifiedAnswers) {
    struct Case {
        const char* name;
        const char* path;  // "" for an untitled document
        PromptAnswer answer;
        bool saveSucceeds;
        // No value means that the user cancelled the file dialog. Rows that expect no dialog leave
        // it empty too, and their events show that none was opened.
        std::optional<std::filesystem::path> dialogAnswer;
        bool goesOn;
        Strings calls;
        Strings events;
        const char* pathAfter;
    };
    // Going on depends on the outcome, not just on the answer: Yes stops the caller when the save
    // fails or the dialog is cancelled. A document without a path takes the Save As way, so it is
    // offered Untitled.pak, then takes the chosen path and gets a recent entry, while a save under
    // a known path leaves no host event.
    const Case cases[] = {
        {"yes saves under the path",
         "/data/a.pak",
         PromptAnswer::Yes,
         true,
         std::nullopt,
         true,
         {"Save /data/a.pak"},
         {},
         "/data/a.pak"},
        {"yes with a failed save stops",
         "/data/a.pak",
         PromptAnswer::Yes,
         false,
         std::nullopt,
         false,
         {"Save /data/a.pak"},
         {},
         "/data/a.pak"},
        {"yes without a path asks for one",
         "",
         PromptAnswer::Yes,
         true,
         "/data/new.pak",
         true,
         {"Save /data/new.pak"},
         {"AskSave Untitled.pak", "Recent /data/new.pak"},
         "/data/new.pak"},
        {"yes without a path, dialog cancelled",
         "",
         PromptAnswer::Yes,
         true,
         std::nullopt,
         false,
         {},
         {"AskSave Untitled.pak"},
         ""},
        {"no goes on without saving",
         "/data/a.pak",
         PromptAnswer::No,
         true,
         std::nullopt,
         true,
         {},
         {},
         "/data/a.pak"},
        {"cancel stops",
         "/data/a.pak",
         PromptAnswer::Cancel,
         true,
         std::nullopt,
         false,
         {},
         {},
         "/data/a.pak"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // An untitled document needs its default title here, since the name offered in the dialog
        // is made from it.
        if (*c.path)
            f.document.SetPathName(c.path);
        else
            f.document.SetDefaultTitle();
        f.document.SetModifiedFlag(true);
        f.document.saveSucceeds = c.saveSucceeds;
        f.prompter.answers = {c.answer};
        f.host.saveAnswers = {c.dialogAnswer};

        EXPECT_EQ(f.document.SaveModified(), c.goesOn) << c.name;
        EXPECT_EQ(f.document.calls, c.calls) << c.name;
        EXPECT_EQ(f.host.events, c.events) << c.name;
        EXPECT_EQ(f.document.GetPathName(), c.pathAfter) << c.name;
    }
}

TEST(DocumentBase, SaveHandlersRunAroundEverySaveWhateverItsOutcome) {
    for (const bool succeeds : {true, false}) {
        Fixture f;
        f.document.saveSucceeds = succeeds;
        f.document.SetPathName("/data/maps.pak");
        // The handlers write into the same list as the document's own calls, so one comparison
        // shows that they enclose the save. The second one has to run after a failed save as well,
        // or whatever the first one stopped would stay stopped.
        f.document.SetSaveHandlers([&f] { f.document.calls.push_back("before"); },
                                   [&f] { f.document.calls.push_back("after"); });
        EXPECT_EQ(f.commands.FileSave(), succeeds);
        EXPECT_EQ(f.document.calls, (Strings{"before", "Save /data/maps.pak", "after"})) << succeeds;
        // Save As whose dialog is cancelled saves nothing, so nothing stops.
        f.document.calls.clear();
        f.host.saveAnswers = {std::nullopt};
        EXPECT_FALSE(f.commands.FileSaveAs());
        EXPECT_EQ(f.document.calls, Strings{});
    }
}

TEST(DocumentBase, UpdateAllViewsTellsEveryViewWithSenderAndHint) {
    Fixture f;
    FakeView second;
    f.document.AddView(&second);
    f.document.AddView(&second);  // attached once only
    // Just an address to compare against. It points to no folder and must never be dereferenced.
    PakFolder* folder = reinterpret_cast<PakFolder*>(&second);

    f.document.UpdateAllViews(&f.view, folder);
    f.document.UpdateAllViews(nullptr, nullptr);
    f.document.UpdateAllViews(nullptr);
    // Three updates, not six, show that the second AddView changed nothing. A null folder and no
    // hint at all are different messages: the two-argument call delivers a hint holding null, the
    // one-argument call an empty one.
    ASSERT_EQ(second.updates.size(), 3u);
    EXPECT_EQ(second.updates[0].sender, &f.view);
    EXPECT_EQ(second.updates[0].hint, UpdateHint(folder));
    EXPECT_EQ(second.updates[1].hint, UpdateHint(nullptr));
    EXPECT_FALSE(second.updates[2].hint.has_value());
    // The sender gets its own update too, so a view that must not react to itself has to compare
    // the sender.
    EXPECT_EQ(f.view.updates.size(), 3u);

    f.document.RemoveView(&second);
    f.document.UpdateAllViews(nullptr);
    EXPECT_EQ(second.updates.size(), 3u);
    EXPECT_EQ(f.view.updates.size(), 4u);
}

TEST(DocumentBase, AViewThatDetachesAnotherDuringAnUpdateIsSafe) {
    // This view removes another one from the document in the middle of the round of updates, so
    // the document must cope with its list of views changing while it goes through it.
    struct Detacher : DocumentView {
        DocumentBase* document = nullptr;
        DocumentView* victim = nullptr;
        void OnUpdate(DocumentView*, const UpdateHint&) override { document->RemoveView(victim); }
    };
    Fixture f;
    Detacher detacher;
    FakeView later;
    detacher.document = &f.document;
    detacher.victim = &later;
    f.document.AddView(&detacher);
    f.document.AddView(&later);
    // The views were attached in the order f.view, detacher, later. The last one is removed before
    // its turn comes and must not be called any more, because a detached view may already be gone.
    f.document.UpdateAllViews(nullptr);
    EXPECT_EQ(f.view.updates.size(), 1u);
    EXPECT_TRUE(later.updates.empty());
}

TEST(DocumentCommands, NewAsksAboutChangesThenEmptiesTheDocumentAndRefreshesTheViews) {
    Fixture f;
    f.document.SetPathName("/data/a.pak");
    f.document.SetModifiedFlag(true);
    // Cancel has to come before anything is touched: path, flag and views are as they were. The
    // second attempt then starts from the same modified document.
    f.prompter.answers = {PromptAnswer::Cancel};
    EXPECT_FALSE(f.commands.FileNew());
    EXPECT_TRUE(f.document.IsModified());
    EXPECT_EQ(f.document.GetPathName(), "/data/a.pak");
    EXPECT_TRUE(f.view.updates.empty());

    f.prompter.answers = {PromptAnswer::No};
    EXPECT_TRUE(f.commands.FileNew());
    EXPECT_EQ(f.document.calls, (Strings{"New", "DeleteContents"}));
    EXPECT_FALSE(f.document.IsModified());
    EXPECT_TRUE(f.document.GetPathName().empty());
    EXPECT_EQ(f.document.GetTitle(), "Untitled");
    ASSERT_EQ(f.view.updates.size(), 1u);
    EXPECT_FALSE(f.view.updates[0].hint.has_value());
}

TEST(DocumentCommands, OpenTakesTheAbsolutePathTitleAndRecentEntry) {
    TempDir dir;
    Fixture f;
    // The working directory belongs to the whole process, so it is put back right after the call,
    // before any expectation can fail and before the temporary directory goes.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // No directory named sub is created here, so the path has to be tidied as text:
    // sub/../maps.pak becomes maps.pak below the current directory.
    const bool opened = f.commands.OpenDocumentFile("sub/../maps.pak");
    std::filesystem::current_path(previous);

    const std::string full = (dir / "maps.pak").string();
    EXPECT_TRUE(opened);
    EXPECT_EQ(f.document.calls, (Strings{"Open " + full, "DeleteContents"}));
    EXPECT_EQ(f.document.GetPathName(), full);
    EXPECT_EQ(f.document.GetTitle(), "maps.pak");
    EXPECT_EQ(f.host.events, (Strings{"Recent " + full}));
    ASSERT_EQ(f.view.updates.size(), 1u);
    EXPECT_FALSE(f.view.updates[0].hint.has_value());
}

TEST(DocumentCommands, FailedOpenLeavesAFreshUntitledDocumentThatCannotOverwriteTheOldFile) {
    Fixture f;
    f.document.SetPathName("/data/old.pak");
    f.document.SetModifiedFlag(true);
    f.document.openSucceeds = false;
    f.prompter.answers = {PromptAnswer::No};

    // This variant tells a failure from a cancel, which a plain bool could not. After a failure
    // the old document is gone, after a cancel it is still there.
    EXPECT_EQ(f.commands.TryOpenDocumentFile("/data/broken.pak"), DocumentCommands::OpenOutcome::Failed);
    EXPECT_TRUE(f.document.GetPathName().empty());
    EXPECT_EQ(f.document.GetTitle(), "Untitled");
    EXPECT_FALSE(f.document.IsModified());
    // The failed open has already emptied the document, and the New that follows empties it again
    // and resets name and flag. The views still hear of it once, when the document is in its final
    // state.
    EXPECT_EQ(f.document.calls,
              (Strings{"Open /data/broken.pak", "DeleteContents", "New", "DeleteContents"}));
    EXPECT_EQ(f.host.events, Strings{});  // no recent entry for a file that did not open
    ASSERT_EQ(f.view.updates.size(), 1u);
    EXPECT_FALSE(f.view.updates[0].hint.has_value());

    // Save now asks for a name instead of writing over /data/old.pak.
    const std::size_t callsBefore = f.document.calls.size();
    f.host.saveAnswers = {std::nullopt};
    EXPECT_FALSE(f.commands.FileSave());
    EXPECT_EQ(f.host.events, (Strings{"AskSave Untitled.pak"}));
    EXPECT_EQ(f.document.calls.size(), callsBefore);
}

TEST(DocumentCommands, OpenCancelledByTheUserKeepsTheDocument) {
    Fixture f;
    f.document.SetPathName("/data/old.pak");
    f.document.SetModifiedFlag(true);
    f.prompter.answers = {PromptAnswer::Cancel};
    EXPECT_EQ(f.commands.TryOpenDocumentFile("/data/other.pak"), DocumentCommands::OpenOutcome::Cancelled);
    EXPECT_EQ(f.document.GetPathName(), "/data/old.pak");
    EXPECT_TRUE(f.document.IsModified());
    // The question is put before the document is told to open anything, so a cancel leaves no
    // trace in its calls.
    EXPECT_TRUE(f.document.calls.empty());
}

TEST(DocumentCommands, FileOpenAsksForThePathBeforeAskingAboutChanges) {
    Fixture f;
    f.document.SetModifiedFlag(true);
    // A cancelled dialog ends the command at once. Asking about changes first would bother the
    // user over a file that is never chosen.
    f.host.openAnswers = {std::nullopt};
    EXPECT_FALSE(f.commands.FileOpen());
    EXPECT_TRUE(f.prompter.prompts.empty());
    EXPECT_TRUE(f.document.IsModified());

    f.host.openAnswers = {std::filesystem::path("/data/b.pak")};
    f.prompter.answers = {PromptAnswer::No};
    EXPECT_TRUE(f.commands.FileOpen());
    // The events are not cleared in between, so the first AskOpen is the cancelled dialog.
    EXPECT_EQ(f.host.events, (Strings{"AskOpen", "AskOpen", "Recent /data/b.pak"}));
    EXPECT_EQ(f.prompter.prompts.size(), 1u);
    EXPECT_EQ(f.document.GetPathName(), "/data/b.pak");
}

TEST(DocumentCommands, SaveUsesThePathAndSaveAsAsksAndRenames) {
    Fixture f;
    f.document.SetPathName("/data/a.pak");
    f.document.SetModifiedFlag(true);
    EXPECT_TRUE(f.commands.FileSave());
    EXPECT_EQ(f.document.calls, (Strings{"Save /data/a.pak"}));
    EXPECT_TRUE(f.host.events.empty());  // a plain save changes no name and no recent entry

    f.host.saveAnswers = {std::filesystem::path("/data/b.pak")};
    EXPECT_TRUE(f.commands.FileSaveAs());
    // The dialog is offered the current full path. The new name and the recent entry follow after
    // the save under /data/b.pak has succeeded.
    EXPECT_EQ(f.host.events, (Strings{"AskSave /data/a.pak", "Recent /data/b.pak"}));
    EXPECT_EQ(f.document.GetPathName(), "/data/b.pak");
    EXPECT_EQ(f.document.GetTitle(), "b.pak");

    // A failed Save As keeps the old name and adds nothing to the recent list.
    f.document.saveSucceeds = false;
    // The earlier entries are cleared so that the comparison below shows just the failed attempt,
    // which asks but adds no Recent.
    f.host.events.clear();
    f.host.saveAnswers = {std::filesystem::path("/data/c.pak")};
    EXPECT_FALSE(f.commands.FileSaveAs());
    EXPECT_EQ(f.document.GetPathName(), "/data/b.pak");
    EXPECT_EQ(f.host.events, (Strings{"AskSave /data/b.pak"}));
}

TEST(DocumentCommands, CloseAsksAboutUnsavedChanges) {
    Fixture f;
    EXPECT_TRUE(f.commands.CanCloseDocument());
    f.document.SetModifiedFlag(true);
    f.prompter.answers = {PromptAnswer::Cancel};
    EXPECT_FALSE(f.commands.CanCloseDocument());
    // One prompt for two calls: the first call, on an unmodified document, answered yes without
    // asking.
    EXPECT_EQ(f.prompter.prompts.size(), 1u);
}

}  // namespace
