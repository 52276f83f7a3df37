// What the tests of the real main window share: archives written through the engine, and one
// run of the program on them.
#pragma once

#include "TestSupport.h"
#include "app/qt/CTolvaneApp.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "core/Fakes.h"
#include "document/CTolvaneDoc.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSplashScreen>
#include <QtTest>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Entry {
    const char* folder;  // "" for the root
    const char* name;
    std::string data;
    bool compress = false;
    // A record that claims this unpacked size for its bytes (damaged when they are not zlib).
    std::uint32_t claimedSize = 0;
};

// Writes a "DOCP" archive with the given folder records and entries through the engine; an entry
// without data (and no claimed size) gets none.
inline void WriteArchive(const std::filesystem::path& path, const std::vector<const char*>& folders,
                         const std::vector<Entry>& entries) {
    PakArchive archive;
    std::map<std::string, PakFolder*> made;
    for (const char* name : folders) made[name] = archive.AddFolder(name);
    for (const Entry& entry : entries) {
        PakFile* file = archive.AddFile(entry.name, *entry.folder ? made.at(entry.folder) : nullptr);
        QVERIFY(file);
        if (entry.data.empty() && entry.claimedSize == 0) continue;
        PakBufferHandle buffer(archive.CreateBuffer());
        QVERIFY(buffer->Allocate(std::uint32_t(entry.data.size()), false));
        std::memcpy(buffer->GetData(), entry.data.data(), entry.data.size());
        buffer->SetUnpackedSize(entry.claimedSize ? entry.claimedSize : std::uint32_t(entry.data.size()));
        if (entry.compress) QVERIFY(buffer->Compress(9));
        QVERIFY(archive.SetFileData(file, buffer.get()));
    }
    QVERIFY(archive.Save(path.c_str(), nullptr, nullptr));
}

// One run of the program on an archive, in a fresh temporary directory.
class WindowSession {
public:
    TempDir dir;
    FakePrompter prompter;
    FakeFileOpener opener;
    std::unique_ptr<CTolvaneApp> app;

    std::filesystem::path Settings() const { return dir / "tolvane.cfg"; }

    // Starts the program; the settings file gets `settings` first (no Tip of the Day unless asked).
    bool Start(const std::vector<std::string>& arguments,
               const std::string& settings = "[Settings]\nShowTip=0\n") {
        if (!std::filesystem::exists(Settings())) WriteBytes(Settings(), settings);
        std::filesystem::create_directories(dir / "tmp");
        CTolvaneApp::Options options;
        options.settingsFile = Settings();
        options.tipFile = dir / "Tolvane.tip";
        options.scratchParent = dir / "tmp";
        options.prompter = &prompter;
        options.opener = &opener;
        app = std::make_unique<CTolvaneApp>(options);
        if (!app->InitInstance(arguments)) return false;
        CMainFrame* frame = Frame();
        QApplication::setActiveWindow(frame);
        if (!QTest::qWaitForWindowExposed(frame)) return false;
        // A start without an archive shows the splash screen, which takes the first key or click.
        for (int waited = 0; SplashShown() && waited < 5000; waited += 50) QTest::qWait(50);
        QCoreApplication::processEvents();
        return !SplashShown();
    }
    int Stop() {
        const int code = app->ExitInstance();
        app.reset();
        return code;
    }

    static bool SplashShown() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QSplashScreen*>(window) && window->isVisible()) return true;
        }
        return false;
    }

    CMainFrame* Frame() const { return app->GetMainFrame(); }
    CLeftView* Tree() const { return Frame()->GetLeftPane(); }
    CTolvaneView* List() const { return Frame()->GetRightPane(); }
    CTolvaneDoc* Doc() const { return app->GetDocument(); }

    // The labels below a tree node, e.g. Children({}) gives {"[Root]"}.
    QStringList Children(const QModelIndex& parent) const {
        QStringList labels;
        QAbstractItemModel* model = Tree()->model();
        for (int row = 0; row < model->rowCount(parent); ++row)
            labels << model->index(row, 0, parent).data().toString();
        return labels;
    }
    QModelIndex Node(const QStringList& path) const {
        QAbstractItemModel* model = Tree()->model();
        QModelIndex at = model->index(0, 0);
        for (const QString& label : path) {
            QModelIndex next;
            for (int row = 0; row < model->rowCount(at); ++row) {
                if (model->index(row, 0, at).data().toString() == label) next = model->index(row, 0, at);
            }
            if (!next.isValid()) return {};
            at = next;
        }
        return at;
    }
    void ClickNode(const QStringList& path) const {
        const QModelIndex node = Node(path);
        QVERIFY(node.isValid());
        Tree()->scrollTo(node);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualRect(node).center());
        QCoreApplication::processEvents();
    }
    // Column `column` of every row the list shows, top to bottom.
    QStringList ListColumn(int column = 0) const {
        QStringList texts;
        QAbstractItemModel* model = List()->GetDetailsView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }
    void ClickListRow(int row, Qt::KeyboardModifiers modifiers = {}) const {
        QAbstractItemView* view = List()->GetCurrentItemView();
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
        QCoreApplication::processEvents();
    }
    void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::keyClick(widget, Qt::Key(key), modifiers);
        // Posted commands run from the event queue.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    QStringList StatusPanes() const {
        QCoreApplication::processEvents();
        return {Frame()->GetStatusPaneText(1), Frame()->GetStatusPaneText(2), Frame()->GetStatusPaneText(3)};
    }
    std::vector<std::string> PromptTexts() const {
        std::vector<std::string> texts;
        for (const RecordedPrompt& p : prompter.prompts) texts.push_back(p.text);
        return texts;
    }
};
