// End to end: the real main window on an archive the test writes, driven with clicks and keys.
#include "WindowSession.h"
#include "app/qt/CTipOfDayDlg.h"
#include "app/qt/CTolvaneApp.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "core/Fakes.h"
#include "document/CTolvaneDoc.h"
#include "transfer/qt/CExportDialog.h"
#include "transfer/qt/CImportDialog.h"
#include "ui/CommandIds.h"
#include "ui/FileOpener.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"
#include "ui/qt/OwnDrag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folder names and "folder|file" lines of an archive on disk, in list order.
std::vector<std::string> ReadNames(const fs::path& path) {
    // A separate PakArchive reads the file again, so the result shows what was written to disk and
    // not what the window holds in memory. Folders come first, then files; a file without a folder
    // gives an empty left part, such as "|readme.txt". A failed open gives a one-element list,
    // which makes the caller's comparison fail with a readable value.
    PakArchive archive;
    std::vector<std::string> names;
    if (!archive.Open(path.c_str())) return {"<cannot open>"};
    for (PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f)) {
        names.push_back(std::string("folder ") + archive.GetFolderName(f));
    }
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) {
        const char* folder = f->GetFolder() ? archive.GetFolderName(f->GetFolder()) : "";
        names.push_back(std::string(folder) + "|" + archive.GetFileName(f));
    }
    return names;
}

// Returns the expanded contents of one entry, read from disk through an archive of its own. Each
// failure has its own marker text, so a failed comparison tells an unreadable archive from a
// missing entry and from data that does not expand. The string is built with an explicit length,
// so zero bytes in the data are kept.
std::string ReadEntry(const fs::path& path, const char* fullName) {
    PakArchive archive;
    if (!archive.Open(path.c_str())) return "<cannot open>";
    PakFile* file = archive.FindFileByPath(fullName);
    if (!file) return "<missing>";
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer || !buffer->Uncompress()) return "<no data>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// Runs `act` on the first modal dialog of type Dialog once it shows. When none shows within
// 20 s, or the dialog is still open 20 s after `act`, every modal window is closed, so that the
// test fails instead of hanging.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
    // The function returns at once and the work happens in timer ticks, which also run inside the
    // event loop of a modal dialog. It therefore has to be called before the action that opens the
    // dialog. The timer has no parent and deletes itself on both ways out; the clock and the flag
    // are shared pointers because the ticks outlive this call.
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    auto acted = std::make_shared<bool>(false);
    started->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, started, acted] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // The flag is set before `act` runs, because `act` may process events itself and let this
        // timer tick again while the dialog is still up. Set afterwards, it would let `act` run a
        // second time on the same dialog. The clock restarts here too, which gives the closing its
        // own 20 s.
        if (!*acted && dialog && dialog->isVisible()) {
            *acted = true;
            started->restart();
            act(*dialog);
            return;
        }
        // Once `act` has run, the first tick that finds no active modal window of this type counts
        // as the dialog being closed and ends the watch.
        if (*acted && !dialog) {
            timer->stop();
            timer->deleteLater();
        } else if (started->elapsed() > 20000) {
            // Dialogs can be stacked, so they are rejected from the top until no modal QDialog is
            // active; that lets the nested event loops return to the test.
            qWarning("%s", *acted ? "the dialog did not close" : "no dialog of the expected type appeared");
            while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Finds a dialog control by its object name, which in these dialogs is a number written as text,
// such as "1" or "1015". A wrong name or widget type ends the whole run with a message, so callers
// can use the result without a null check.
template <typename Widget>
Widget* Control(QWidget& dialog, const char* id) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(id));
    if (!widget) qFatal("no control %s", id);
    return widget;
}

using Session = WindowSession;

// Text-like bytes that zlib shrinks to a half or so, for a picture that looks like real data.
std::string DemoBytes(std::size_t size, std::uint32_t seed) {
    // A seeded generator picks the words, so the same size and seed give the same bytes on every
    // run. Seed 1 becomes 1103527590; shifted right by 16 that is 16838, and 16838 % 16 = 6 picks
    // "42 ". The shift by 8 gives 4310654, which leaves 2 when divided by 3, so no extra letter
    // follows. The unsigned arithmetic wraps around by definition.
    static const char* const words[] = {"terrain ", "height ", "0x3f ",  "unit ", "tank ", "\n",
                                        "42 ",      "mesh ",   "-17.5 ", "sky ",  "AB",    "Qz",
                                        "light ",   "9",       "#",      "~"};
    std::string bytes;
    while (bytes.size() < size) {
        seed = seed * 1103515245u + 12345u;
        bytes += words[(seed >> 16) % 16];
        if ((seed >> 8) % 3 == 0) bytes += char('a' + (seed >> 20) % 26);
    }
    // The last word may run past the requested size, so the surplus is cut off and the length is
    // exact.
    bytes.resize(size);
    return bytes;
}

// A sample archive: folders maps, maps\desert (a child) and sounds, plus a path-only a (from a\b).
void WriteSample(const fs::path& path) {
    // Many expected values in the tests come from this list: four folder records and five files
    // with 14 + 3000 + 5 + 1200 + 70000 = 74219 bytes. The folder a has no record of its own and
    // exists only as the first part of a\b. Changing an entry here changes counts, sizes and sort
    // results in many tests.
    WriteArchive(path, {"maps", "maps\\desert", "sounds", "a\\b"},
                 {{"", "readme.txt", "hello, archive"},
                  {"maps", "level1.ter", std::string(3000, 'x'), true},
                  {"maps", "Notes.TXT", "notes"},
                  {"maps\\desert", "sand.tga", std::string(1200, 's')},
                  {"sounds", "boom.wav", std::string(70000, 'b'), true}});
}

// Sets key=value in [section] of an INI file, replacing the key's line when it is there.
void IniLine(const fs::path& path, const std::string& section, const std::string& key,
             const std::string& value) {
    // Works on the whole text in memory and writes it back once. A missing section is appended
    // with a line break in front, so that its header starts a new line even if the file does not
    // end with one.
    std::string text = ReadBytes(path);
    const std::string header = "[" + section + "]";
    std::size_t at = text.find(header);
    if (at == std::string::npos) {
        text += "\n" + header + "\n" + key + "=" + value + "\n";
    } else {
        const std::size_t body = text.find('\n', at);
        // The section ends at the next line that starts with a bracket. The search begins at the
        // line break after the header, so an empty section followed directly by another header is
        // bounded correctly as well.
        const std::size_t end = text.find("\n[", body == std::string::npos ? at : body);
        const std::string keyStart = "\n" + key + "=";
        std::size_t line = text.find(keyStart, at);
        // The leading line break in the search text makes the key match only at the start of a
        // line, and the comparison with `end` rejects the same key in a later section. In
        // "[S]\nA=1\nB=2\n" the key A is found at 3 and its line ends at 7, so three characters
        // from 4 on are replaced and both line breaks stay.
        if (line != std::string::npos && (end == std::string::npos || line < end)) {
            const std::size_t lineEnd = text.find('\n', line + 1);
            text.replace(line + 1, (lineEnd == std::string::npos ? text.size() : lineEnd) - line - 1,
                         key + "=" + value);
        } else {
            // A new key goes directly below the header, which keeps it inside the section whatever
            // follows.
            text.insert(body == std::string::npos ? text.size() : body + 1, key + "=" + value + "\n");
        }
    }
    WriteBytes(path, text);
}

}  // namespace

// Every test builds its own session with its own directory, writes the archives and settings it
// needs there, and only then starts the application. The fake prompter and file opener answer in
// place of real message boxes and programs and record what they were asked. Checks look at three
// places: the widgets, the document in memory, and the archive read again from disk.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheArchiveAndBrowsesTreeAndList() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        QCOMPARE(s.Frame()->windowTitle(), QStringLiteral("Tolvane - sample.pak"));
        // The panes count records, so the path-only folder a is left out of the four folders.
        // 74219 bytes divided by 1024 give 72 after rounding.
        QCOMPARE(s.StatusPanes(), (QStringList{"5 Files", "4 Folders", "72 KByte"}));

        // [Root] on top, one node per path component, each level sorted, a path-only node a.
        QCOMPARE(s.Children({}), QStringList{"[Root]"});
        // An empty path given to Node means [Root], while an empty parent given to Children means
        // the level above it. Folder a appears here without a record because a\b needs a parent
        // node.
        QCOMPARE(s.Children(s.Node({})), (QStringList{"a", "maps", "sounds"}));
        QCOMPARE(s.Children(s.Node({"maps"})), QStringList{"desert"});
        QCOMPARE(s.ListColumn(), QStringList{"readme.txt"});
        QCOMPARE(s.ListColumn(1), QStringList{"Text File"});

        s.ClickNode({"maps"});
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("maps"));
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        QCOMPARE(s.ListColumn(1), (QStringList{"Level Data", "Text File"}));
        // 3000 bytes appear as 3,0 KB, which fits a division by 1000; 1024 would give 2,9. The 5
        // bytes of Notes.TXT round down to 0,0.
        QCOMPARE(s.ListColumn(2), (QStringList{"3,0 KB", "0,0 KB"}));
        QCOMPARE(s.ListColumn(3).at(1), QStringLiteral("0 %"));

        // A click on a heading sorts by that column; Type sorts by extension.
        QTest::mouseClick(s.List()->GetDetailsView()->header()->viewport(), Qt::LeftButton, {},
                          QPoint(s.List()->GetDetailsView()->header()->sectionPosition(1) + 5, 5));
        // The order is the same as before the click, since ter sorts before txt. It still says
        // something about case: compared byte by byte, TXT would come before ter and the pair
        // would be swapped.
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        s.List()->SortByColumn(4);
        // This column reverses the pair, which proves that sorting really rearranges the rows; the
        // check before it could not show that.
        QCOMPARE(s.ListColumn(), (QStringList{"Notes.TXT", "level1.ter"}));

        s.ClickNode({"a"});
        // A path-only folder has no record to point to, so the current folder becomes a special
        // marker. It cannot be null, because null is the value for [Root], and then the list would
        // have to show readme.txt.
        QCOMPARE(s.Doc()->currentFolder, PathOnlyFolderMarker());
        QCOMPARE(s.ListColumn(), QStringList{});
        s.ClickNode({"a", "b"});
        // Folder b does have a record but holds no files, so this empty list has a different cause
        // from the one above.
        QCOMPARE(s.ListColumn(), QStringList{});

        // With [Root] selected the folder commands that need a folder are disabled, and the
        // Delete key in the tree does nothing.
        s.ClickNode({});
        s.Frame()->RefreshCommandStates();
        QVERIFY(!s.Frame()->GetMenuAction(Command::RenameFolder)->isEnabled());
        QVERIFY(!s.Frame()->GetMenuAction(Command::DeleteFolder)->isEnabled());
        QVERIFY(!s.Frame()->GetMenuAction(Command::Move)->isEnabled());
        QVERIFY(s.Frame()->GetMenuAction(Command::InsertFolder)->isEnabled());
        s.Key(s.Tree(), Qt::Key_Delete);
        // The two checks belong together: the folder count shows that nothing was removed, and the
        // empty prompt list shows that no question was asked either.
        QCOMPARE(s.Doc()->archive.GetFolderCount(), 4u);
        QVERIFY(s.prompter.prompts.empty());
        s.Stop();
    }

    void renamesAndDeletesAndSaves() {
        Session s;
        const fs::path archive = s.dir / "sample.pak";
        WriteSample(archive);
        QVERIFY(s.Start({archive.string()}));

        // F2 on a folder opens its label editor; the new name renames the folders below too.
        s.ClickNode({"maps"});
        // The item view creates its label editor as a descendant of the tree, which is why
        // findChild reaches it. The old name is selected first so that typing replaces it, and
        // Return commits the edit.
        s.Key(s.Tree(), Qt::Key_F2);
        auto* editor = s.Tree()->findChild<QLineEdit*>();
        QVERIFY(editor && editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, "levels");
        s.Key(editor, Qt::Key_Return);
        QVERIFY(s.Doc()->IsModified());
        QCOMPARE(s.Children(s.Node({})), (QStringList{"a", "levels", "sounds"}));
        // Folder records hold full paths, so renaming maps also has to change the start of
        // maps\desert. Looking up the old name makes sure that the record was renamed and not
        // copied.
        QVERIFY(s.Doc()->archive.FindFolder("levels\\desert"));
        QVERIFY(!s.Doc()->archive.FindFolder("maps"));

        // Renaming [Root] is refused.
        s.ClickNode({});
        s.Key(s.Tree(), Qt::Key_F2);
        // A closed editor may still exist as a hidden child, because Qt item views delete editors
        // later from the event loop. Either no editor or an invisible one therefore counts as
        // closed.
        QVERIFY(!s.Tree()->findChild<QLineEdit*>() || !s.Tree()->findChild<QLineEdit*>()->isVisible());

        // A file renamed in the list keeps its listed type until the folder is listed again.
        s.ClickNode({"levels"});
        s.ClickListRow(1);
        s.List()->GetCurrentItemView()->setFocus();
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_F2);
        auto* fileEditor = s.List()->GetCurrentItemView()->findChild<QLineEdit*>();
        QVERIFY(fileEditor && fileEditor->isVisible());
        fileEditor->selectAll();
        QTest::keyClicks(fileEditor, "notes.wav");
        s.Key(fileEditor, Qt::Key_Return);
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "notes.wav"}));
        // The new name ends in wav, but the type text is still the one from when the row was
        // filled in.
        QCOMPARE(s.ListColumn(1).at(1), QStringLiteral("Text File"));

        // Delete asks first (the answer is Yes), then removes the file and refreshes the status bar.
        s.ClickListRow(0);
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Delete);
        QCOMPARE(s.PromptTexts(),
                 std::vector<std::string>{"Are you sure you want to delete the selected file(s)?"});
        QCOMPARE(s.ListColumn(), QStringList{"notes.wav"});
        // Deleting level1.ter takes the count from 5 to 4. The folder deletion below removes
        // sand.tga as well, which leaves the three files that are expected on disk.
        QCOMPARE(s.StatusPanes().at(0), QStringLiteral("4 Files"));

        // Deleting a folder with a sub-folder removes both records and their files.
        s.ClickNode({"levels", "desert"});
        s.Frame()->Dispatch(Command::DeleteFolder);
        QCOMPARE(s.PromptTexts().back(), std::string("Are you sure you want to delete the selected folder?"));
        QCOMPARE(s.Children(s.Node({"levels"})), QStringList{});
        // The current folder must move to the parent, because the record it pointed to no longer
        // exists after the deletion.
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("levels"));

        // Ctrl+S saves in place; the archive on disk holds exactly the edits.
        s.Key(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!s.Doc()->IsModified());
        // The full list is compared, so a leftover record or a lost one fails the test as well as
        // a wrong name. The deleted level1.ter and the desert folder with its file must not
        // appear.
        QCOMPARE(ReadNames(archive),
                 (std::vector<std::string>{"folder a\\b", "folder levels", "folder sounds", "|readme.txt",
                                           "levels|notes.wav", "sounds|boom.wav"}));
        // The renamed entry must still carry its old bytes, and boom.wav, which no step touched,
        // must come through the rewrite of the archive unchanged.
        QCOMPARE(ReadEntry(archive, "levels\\notes.wav"), std::string("notes"));
        QCOMPARE(ReadEntry(archive, "sounds\\boom.wav"), std::string(70000, 'b'));
        s.Stop();
    }

    void insertsFolderBelowTheSelectedNode() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        s.ClickNode({"maps", "desert"});
        s.Key(s.Tree(), Qt::Key_Insert);
        // The record is created under its default name before the user types anything. Leaving the
        // editor with Escape therefore keeps a folder called New Folder, which other tests use as
        // a quick way to modify the document.
        QVERIFY(s.Doc()->archive.FindFolder("maps\\desert\\New Folder"));
        // The new node is selected with its label editor open; typing names it.
        auto* editor = s.Tree()->findChild<QLineEdit*>();
        QVERIFY(editor && editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, "dunes");
        s.Key(editor, Qt::Key_Return);
        QVERIFY(s.Doc()->archive.FindFolder("maps\\desert\\dunes"));
        // Renaming must replace the default name: the parent has exactly one child afterwards, and
        // the folder count rises from 4 to 5, not to 6.
        QCOMPARE(s.Children(s.Node({"maps", "desert"})), QStringList{"dunes"});
        QCOMPARE(s.StatusPanes().at(1), QStringLiteral("5 Folders"));
        s.Stop();
    }

    void importsADroppedDirectoryAndExportsTheArchive() {
        Session s;
        const fs::path archive = s.dir / "sample.pak";
        WriteSample(archive);
        WriteBytes(s.dir / "mods" / "tex" / "a.txt", "alpha");
        WriteBytes(s.dir / "mods" / "tex" / "deep" / "b.bmp", std::string(5000, 'B'));
        WriteBytes(s.dir / "mods" / "tex" / ".hidden", "skip me");
        QVERIFY(s.Start({archive.string()}));
        s.ClickNode({"sounds"});

        // A drop from a file manager opens the import dialog with the dropped paths.
        bool dialogSeen = false;
        // Armed before the drop is sent, because the dialog runs its own event loop and only the
        // timer can reach it there.
        WhenShown<CImportDialog>([&](CImportDialog& dialog) {
            dialogSeen = true;
            Control<QCheckBox>(dialog, "1015")->setChecked(true);
            Control<QAbstractButton>(dialog, "1")->click();
        });
        // The drag events keep only a pointer to the mime data, so it is a local of the test and
        // outlives both of them. They are sent directly to the frame, without a real drag; the
        // enter event must be accepted, since Qt delivers no drop to a widget that refused it.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((s.dir / "mods" / "tex").string()))});
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &drop);
        // The drop handler may return before the dialog is open, and the import goes on after the
        // dialog is accepted. The QTRY checks keep the event loop running until each result is
        // there.
        QTRY_VERIFY(dialogSeen);
        QTRY_VERIFY(s.Doc()->archive.FindFolder("sounds\\tex\\deep"));
        QVERIFY(s.Doc()->IsModified());
        // A long operation must not leave the main window disabled once it is over.
        QVERIFY(s.Frame()->isEnabled());
        // The tree was rebuilt and the same folder is selected again.
        QCOMPARE(s.Children(s.Node({"sounds"})), QStringList{"tex"});
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("sounds"));
        // Only a.txt and b.bmp are added to the five files; .hidden is passed over, which the
        // export below checks again.
        QTRY_COMPARE(s.StatusPanes().at(0), QStringLiteral("7 Files"));

        // Export the whole archive with folder names through the toolbar's Export button.
        const fs::path out = s.dir / "out" / "deeper";
        // The target directory and its parent do not exist yet, so the export has to create both.
        // The path is filled in before the dialog is accepted through control "1".
        WhenShown<CExportDialog>([&](CExportDialog& dialog) {
            Control<QLineEdit>(dialog, "1000")->setText(QString::fromStdString(out.string()));
            Control<QAbstractButton>(dialog, "1004")->click();
            Control<QCheckBox>(dialog, "1006")->setChecked(true);
            Control<QAbstractButton>(dialog, "1")->click();
        });
        QAction* exportAction = s.Frame()->GetToolBarAction(Command::Export);
        QVERIFY(exportAction && exportAction->isEnabled());
        exportAction->trigger();
        QTRY_VERIFY(fs::exists(out / "sounds" / "tex" / "deep" / "b.bmp"));
        QCOMPARE(ReadBytes(out / "readme.txt"), std::string("hello, archive"));
        // The current folder is still sounds, so files from [Root] and from maps in the output
        // show that the export did not stop at the selection.
        QCOMPARE(ReadBytes(out / "maps" / "level1.ter"), std::string(3000, 'x'));
        QCOMPARE(ReadBytes(out / "sounds" / "tex" / "a.txt"), std::string("alpha"));
        QVERIFY(!fs::exists(out / "sounds" / "tex" / ".hidden"));

        // Saved and read back, the imported entries are there with their data.
        s.Frame()->Dispatch(Command::FileSave);
        // The file was imported, exported and saved; reading it through a fresh archive shows that
        // its data reached the disk and was not merely a reference to the dropped file.
        QCOMPARE(ReadEntry(archive, "sounds\\tex\\deep\\b.bmp"), std::string(5000, 'B'));
        s.Stop();
    }

    void aDragFromAnotherWindowOfTheProgramImportsWhereItIsDropped() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        s.ClickNode({"sounds"});
        // Another window's drag: its entries are written only when this window asks at the drop.
        int exports = 0;
        const fs::path written = s.dir / "other-window" / "drag-1" / "shot.tga";
        int otherWindow = 0;
        // The address of a local int serves only as an identity that differs from this window, so
        // the drag counts as coming from elsewhere. The callback counts its calls, writes the file
        // and reports where it is; the mime data runs it on demand.
        DeferredDragData data(OwnDragSource(&otherWindow), [&] {
            ++exports;
            WriteBytes(written, "picture");
            DragExport result;
            result.folder = written.parent_path();
            result.items = {written};
            return std::optional<DragExport>(result);
        });
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &enter);
        QVERIFY(enter.isAccepted());
        // Entering the window must be accepted from the announced format alone. Asking for the
        // data at this point would make the other window export files for every drag that merely
        // passes over.
        QCOMPARE(exports, 0);

        bool dialogSeen = false;
        WhenShown<CImportDialog>([&](CImportDialog& dialog) {
            dialogSeen = true;
            Control<QAbstractButton>(dialog, "1")->click();
        });
        QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &drop);
        QVERIFY(drop.isAccepted());
        // Exactly one export: none on entering, one at the drop. A second request would write the
        // same files twice.
        QCOMPARE(exports, 1);
        QTRY_VERIFY(dialogSeen);
        // The entry lands below sounds, the current folder, under its bare file name; the path of
        // the other window's directory is not carried over.
        QTRY_VERIFY(s.Doc()->archive.FindFileByPath("sounds\\shot.tga"));
        s.Stop();
    }

    void viewsTheSelectedFileFromTheScratchDirectory() {
        Session s;
        // Two of the names contain a separator, one of them with a step to the parent directory.
        // The rows are in name order and not in the order written here: row 0 is ..\evil.txt, row
        // 1 is a/b.txt and row 2 is plain.cfg.
        WriteArchive(s.dir / "v.pak", {"x"},
                     {{"x", "..\\evil.txt", "zipped text", true},
                      {"x", "plain.cfg", "key=1"},
                      {"x", "a/b.txt", "slash"}});
        QVERIFY(s.Start({(s.dir / "v.pak").string()}));
        s.ClickNode({"x"});
        // Enter views the focused, selected file: its expanded copy lands in the scratch
        // directory, under a name that cannot leave it.
        s.ClickListRow(0);
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Return);
        QCOMPARE(s.opener.opened.size(), std::size_t(1));
        // Copied into a local path, since it is needed again after the session has been stopped.
        const fs::path scratch = s.app->GetSession().GetScratchDirectory()->GetPath();
        // The parent must be the scratch directory itself: neither separator may lead upwards or
        // create a directory below it. The check for evil.txt one level up looks where the name
        // would lead if it were used as it stands.
        QCOMPARE(s.opener.opened[0].parent_path(), scratch);
        QCOMPARE(s.opener.contentsWhenOpened[0], std::string("zipped text"));
        QVERIFY(!fs::exists(s.dir / "tmp" / "evil.txt"));

        s.ClickListRow(1);
        // Key_Enter is the key on the number pad, Key_Return the main one; Qt reports them
        // separately, so each gets its own check.
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Enter);
        QCOMPARE(s.opener.opened.size(), std::size_t(2));
        QCOMPARE(s.opener.opened[1].parent_path(), scratch);
        QCOMPARE(s.opener.contentsWhenOpened[1], std::string("slash"));
        // Cleared so that the counts below start at zero. The list of content types is kept and
        // goes on growing over the whole test.
        s.opener.opened.clear();
        s.opener.contentsWhenOpened.clear();

        // No program for the type: the question, and on Yes the chooser.
        s.opener.result = FileOpenResult::NoAssociation;
        s.prompter.answers = {PromptAnswer::Yes};
        s.ClickListRow(2);
        QAbstractItemView* view = s.List()->GetCurrentItemView();
        // Item views receive mouse input on their viewport, and the row positions are in viewport
        // coordinates too.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                           view->visualRect(view->model()->index(2, 0)).center());
        QCoreApplication::processEvents();
        QCOMPARE(s.opener.opened.size(), std::size_t(1));
        QCOMPARE(s.opener.contentsWhenOpened[0], std::string("key=1"));
        QCOMPARE(s.PromptTexts(),
                 std::vector<std::string>{"This file type has no associated Program registered.\n"
                                          "Do you want to register a program now?\n"
                                          "(NOTE: May not work on Windows NT!)"});
        // The chooser gets the same copy that was tried first, so no second one is written for it.
        QCOMPARE(s.opener.chosen, std::vector<fs::path>{s.opener.opened[0]});
        // Every one of them is a text type of the file-type table: opened, and chosen for, as
        // plain text rather than as whatever the desktop makes of the name.
        QCOMPARE(s.opener.contentTypes, std::vector<std::string>(4, "text/plain"));
        s.Stop();
        // The scratch directory goes at exit, with the copies in it.
        QVERIFY(!fs::exists(scratch));
    }

    void clicksOnEmptySpaceAndInsideASelectionActOnWhatIsHighlighted() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        // Both confirmations are off, so Delete acts immediately. A highlight that differs from
        // the current folder would then show up as the wrong item being removed.
        QVERIFY(s.Start({(s.dir / "sample.pak").string()},
                        "[Settings]\nShowTip=0\nConfirmFolderDelete=0\nConfirmFileDelete=0\n"));
        QTreeView* tree = s.Tree();
        // Gives an invalid index unless exactly one row is selected, so a lost highlight and a
        // double one both fail the comparisons below.
        const auto highlighted = [&] {
            const QModelIndexList rows = tree->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows.front() : QModelIndex();
        };
        s.ClickNode({"sounds"});
        QCOMPARE(highlighted(), s.Node({"sounds"}));
        // Empty space below the nodes: the highlight and the current folder stay together.
        const QPoint below(tree->viewport()->width() / 2, tree->viewport()->height() - 3);
        // Makes sure that the point really is below the last node; with a taller tree the click
        // would hit a row and test something else.
        QVERIFY(!tree->indexAt(below).isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, below);
        QCoreApplication::processEvents();
        QCOMPARE(highlighted(), s.Node({"sounds"}));
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("sounds"));
        QVERIFY(tree->hasFocus());
        // A press on empty space that is dragged onto a node does not move the highlight alone.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, below);
        QTest::mouseMove(tree->viewport(), tree->visualRect(s.Node({"maps"})).center());
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {},
                            tree->visualRect(s.Node({"maps"})).center());
        QCoreApplication::processEvents();
        const FolderNode* selected = s.Tree()->GetTree().GetSelectedNode();
        QVERIFY(selected);
        // The test does not fix which node ends up selected. It only requires that the highlight,
        // the selected node of the tree model and the document's current folder all name the same
        // one.
        QCOMPARE(highlighted().data().toString(), QString::fromStdString(selected->GetLabel()));
        QCOMPARE(s.Doc()->currentFolder, selected->GetItemData());
        // Delete without a question removes exactly the highlighted folder.
        s.ClickNode({"sounds"});
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, below);
        s.Key(tree, Qt::Key_Delete);
        // The click on empty space comes between selecting and deleting, so this shows that such a
        // click leaves Delete a valid target.
        QVERIFY(!s.Doc()->archive.FindFolder("sounds"));
        QVERIFY(s.Doc()->archive.FindFolder("maps"));

        // The list: a plain click inside a selection of two narrows it to the clicked row and
        // opens no editor; a slow second click on the only selected row does.
        s.ClickNode({"maps"});
        QAbstractItemView* view = s.List()->GetCurrentItemView();
        s.ClickListRow(0);
        s.Key(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(s.List()->GetSelectedCount(), 2);
        s.ClickListRow(1);
        QCOMPARE(s.List()->GetSelectedCount(), 1);
        QVERIFY(view->selectionModel()->isSelected(view->model()->index(1, 0)));
        // Qt opens an editor after a click on a selected row only when the double-click time has
        // passed. Waiting a little longer than that makes sure a pending editor would have
        // appeared by now.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!s.List()->IsLabelEditOpen());
        s.Key(view, Qt::Key_Delete);
        // Only the clicked row, Notes.TXT, is gone. Had the selection of two survived the click,
        // both files would have been removed.
        QCOMPARE(s.ListColumn(), QStringList{"level1.ter"});

        s.ClickListRow(0);
        // The pause keeps the two clicks from being taken as a double click, which would view the
        // file instead of renaming it.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        s.ClickListRow(0);
        QTRY_VERIFY(s.List()->IsLabelEditOpen());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
        QApplication::sendEvent(view->findChild<QLineEdit*>(), &escape);
        QCoreApplication::processEvents();
        QVERIFY(!s.List()->IsLabelEditOpen());

        // The tree: a click on the selected node opens its editor, a click on another does not.
        s.ClickNode({});
        // [Root] is selected first so that the next click on maps is one on an unselected node.
        // The pauses separate the clicks, and after the second pause a wrongly scheduled editor
        // would be visible.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        s.ClickNode({"maps"});
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!tree->findChild<QLineEdit*>() || !tree->findChild<QLineEdit*>()->isVisible());
        s.ClickNode({"maps"});
        QTRY_VERIFY(tree->findChild<QLineEdit*>() && tree->findChild<QLineEdit*>()->isVisible());
        s.Stop();
    }

    void collapsingAnAncestorMakesItTheCurrentFolderAndCtrlClickRenamesNothing() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()},
                        "[Settings]\nShowTip=0\nConfirmFolderDelete=0\nConfirmFileDelete=0\n"));
        QTreeView* tree = s.Tree();
        s.ClickNode({"maps"});
        s.ClickNode({"maps", "desert"});
        QCOMPARE(s.ListColumn(), QStringList{"sand.tga"});
        // The arrow beside [Root] hides desert: [Root] becomes highlighted and current.
        const QModelIndex root = s.Node({});
        const QRect rootRect = tree->visualRect(root);
        // The arrow is in the indentation to the left of the item's rectangle, so half an
        // indentation before its left edge hits it. A click inside the rectangle would select the
        // row and leave it expanded.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(rootRect.left() - tree->indentation() / 2, rootRect.center().y()));
        QCoreApplication::processEvents();
        QVERIFY(!tree->isExpanded(root));
        QCOMPARE(tree->selectionModel()->selectedRows(), QModelIndexList{root});
        // Null is the document's value for [Root]. Without this change the list would go on
        // showing desert while its node is hidden.
        QCOMPARE(s.Doc()->currentFolder, nullptr);
        QCOMPARE(s.ListColumn(), QStringList{"readme.txt"});
        // Delete now has nothing to act on: [Root] cannot be deleted, maps\desert stays.
        s.Key(tree, Qt::Key_Delete);
        // If the hidden desert had stayed selected, Delete would have removed a folder the user
        // cannot see, and without a question, as confirmation is off.
        QVERIFY(s.Doc()->archive.FindFolder("maps\\desert"));

        // Expanding again and collapsing maps from the keyboard does the same one level down.
        tree->expand(root);
        s.ClickNode({"maps", "desert"});
        // Collapsing through the view's own method takes the same path as the keyboard and shows
        // that the rule does not depend on a mouse click.
        tree->collapse(s.Node({"maps"}));
        QCoreApplication::processEvents();
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("maps"));
        QCOMPARE(tree->selectionModel()->selectedRows(), QModelIndexList{s.Node({"maps"})});
        QCOMPARE(s.ListColumn().size(), 2);

        // Ctrl+click on the current folder, even slowly twice, opens no editor.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QPoint maps = tree->visualRect(s.Node({"maps"})).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, maps);
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!tree->findChild<QLineEdit*>() || !tree->findChild<QLineEdit*>()->isVisible());
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("maps"));
        // Ctrl+click normally takes a selected row out of a Qt selection, which would leave a
        // current folder without a highlight. The check waits because the highlight may be
        // restored a moment later.
        QTRY_COMPARE(tree->selectionModel()->selectedRows(), QModelIndexList{s.Node({"maps"})});
        s.Stop();
    }

    void readsTheCodePageWhenACommandStarts() {
        Session s;
        // The name holds the single byte E9, and the escape ends there because a dot is not a
        // hexadecimal digit. That byte is é in the code page used by default here and й in
        // windows-1251, so one unchanged archive can show both settings.
        WriteArchive(s.dir / "cp.pak", {}, {{"", "caf\xE9.txt", "x"}});
        QVERIFY(s.Start({(s.dir / "cp.pak").string()}));
        QCOMPARE(s.ListColumn(), QStringList{QStringLiteral("caf\u00e9.txt")});
        // Changed while the program runs, the setting counts from the next command on.
        WriteBytes(s.Settings(), "[Settings]\nShowTip=0\nCodePage=windows-1251\n");
        // Any command will do, since the setting is read when one starts; this one changes nothing
        // in the archive.
        s.Frame()->Dispatch(Command::StatusRefresh);
        QCOMPARE(s.ListColumn(), QStringList{QStringLiteral("caf\u0439.txt")});
        // The code page only changes how names are shown: a save keeps their bytes.
        s.Frame()->Dispatch(Command::FileSave);
        // Had the shown text been converted back on saving, the byte would differ or the name
        // would be stored in another encoding.
        QCOMPARE(ReadNames(s.dir / "cp.pak"), std::vector<std::string>{"|caf\xE9.txt"});
        s.Stop();
    }

    // With "SaveInPlace" set, Ctrl+S appends a small change to the archive; a change of most
    // entries is saved in full, and the status bar says why.
    void savesInPlaceWhenTheSettingIsOn() {
        Session s;
        WriteArchive(s.dir / "small.pak", {},
                     {{"", "f0.txt", std::string(2000, 'a')},
                      {"", "f1.txt", std::string(2000, 'b')},
                      {"", "f2.txt", std::string(2000, 'c')},
                      {"", "f3.txt", std::string(2000, 'd')},
                      {"", "f4.txt", std::string(2000, 'e')},
                      {"", "f5.txt", std::string(2000, 'f')}});
        QVERIFY(s.Start({(s.dir / "small.pak").string()}, "[Settings]\nShowTip=0\nSaveInPlace=1\n"));
        const std::string before = ReadBytes(s.dir / "small.pak");
        CTolvaneDoc* doc = s.Doc();
        // The entry is removed directly in the archive, without a command. The test must therefore
        // refresh the views and set the modified flag itself, as a command would; without the flag
        // the later wait for an unmodified document would prove nothing.
        doc->archive.RemoveFile(doc->archive.FindFile("f2.txt"));
        // The views refill before they could paint a removed record.
        doc->UpdateAllViews(nullptr);
        doc->SetModifiedFlag(true);
        QTest::keyClick(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!doc->IsModified());
        const std::string after = ReadBytes(s.dir / "small.pak");
        QVERIFY(after.size() > before.size());
        // The file has grown, and everything from byte 24 to its old end is unchanged, so the new
        // data was added behind the old. The first 24 bytes are left out of the comparison. An
        // empty status message confirms that no full save was reported.
        QVERIFY(after.compare(24, before.size() - 24, before, 24) == 0);
        QCOMPARE(s.Frame()->statusBar()->currentMessage(), QString());

        // Five entries are left after the first save, and removing three of them is more than
        // half, which crosses the limit. The first change was one of six.
        for (const char* name : {"f0.txt", "f1.txt", "f3.txt"})
            doc->archive.RemoveFile(doc->archive.FindFile(name));
        doc->UpdateAllViews(nullptr);
        doc->SetModifiedFlag(true);
        QTest::keyClick(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!doc->IsModified());
        QCOMPARE(s.Frame()->statusBar()->currentMessage(),
                 QStringLiteral("Saved in full: more than half of the entries change"));
        // After a full save the four removed names must be gone from the archive, including f2.txt
        // from the save before.
        QCOMPARE(ReadNames(s.dir / "small.pak"), (std::vector<std::string>{"|f4.txt", "|f5.txt"}));
        s.Stop();
    }

    void movesBetweenPanesAndShowsAndHidesTheBars() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        CMainFrame* frame = s.Frame();
        QWidget* list = s.List()->GetCurrentItemView();
        s.ClickNode({"maps"});
        QVERIFY(s.Tree()->hasFocus());
        // F6 goes to the next pane, Shift+F6 to the previous one; with two panes both alternate.
        s.Key(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(list->hasFocus());
        s.Key(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(s.Tree()->hasFocus());
        s.Key(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(list->hasFocus());
        s.Key(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(s.Tree()->hasFocus());
        // The pane F6 reached is the active one: Ctrl+A there selects the files.
        s.Key(QApplication::focusWidget(), Qt::Key_F6);
        s.Key(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        // The folder maps has two files. The same key sent to the tree selects nothing in the
        // list, so this shows that the active pane moved together with the focus.
        QCOMPARE(s.List()->GetSelectedCount(), 2);

        // View > Toolbar and View > Status Bar hide and show their bars, checked while shown.
        struct Bar {
            int command;
            QWidget* widget;
        };
        for (const Bar& bar : {Bar{Command::ViewToolbar, frame->GetToolBar()},
                               Bar{Command::ViewStatusBar, frame->statusBar()}}) {
            QAction* item = frame->GetMenuAction(bar.command);
            QVERIFY(item);
            // The check marks are brought up to date before the first look; after each trigger the
            // item has to follow without such a call. Triggering twice tests both directions and
            // leaves the bar shown for the next round.
            frame->RefreshCommandStates();
            QVERIFY(bar.widget->isVisible());
            QVERIFY(item->isChecked());
            item->trigger();
            QCoreApplication::processEvents();
            QVERIFY(!bar.widget->isVisible());
            QVERIFY(!item->isChecked());
            item->trigger();
            QCoreApplication::processEvents();
            QVERIFY(bar.widget->isVisible());
            QVERIFY(item->isChecked());
        }
        s.Stop();
    }

    void promptsMenuItemsInTheStatusBarAndShowsTheContextMenus() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        CMainFrame* frame = s.Frame();
        // Kept so that the text after the menu closes can be compared with the one before it
        // opened.
        const QString idle = frame->GetStatusPaneText(0);
        QVERIFY(idle.endsWith(QStringLiteral(" - Ready")));

        // An item of an open menu shows its prompt in the status bar; the idle text comes back.
        QMenu* edit = frame->menuBar()->actions().at(1)->menu();
        QVERIFY(edit);
        edit->popup(frame->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        // Making an item active has the effect of moving the highlight onto it, which is what
        // brings up the prompt. A second item is tried because its text must replace the first
        // one.
        edit->setActiveAction(frame->GetMenuAction(Command::InsertFolder));
        QCoreApplication::processEvents();
        QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("Insert a new Folder"));
        edit->setActiveAction(frame->GetMenuAction(Command::Settings));
        QCoreApplication::processEvents();
        QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("Change Program settings"));
        edit->hide();
        QCoreApplication::processEvents();
        QTRY_COMPARE(frame->statusBar()->currentMessage(), QString());
        QCOMPARE(frame->GetStatusPaneText(0), idle);

        // A right click shows the tree's menu (selecting the node clicked) and the list's menu.
        s.ClickNode({});
        QMenu* seenTree = nullptr;
        QMenu* seenList = nullptr;
        // A context menu may run its own event loop, so the closing is scheduled beforehand. The
        // timer notes which menu is up and closes it; otherwise the call that shows it might not
        // return. The caller passes the address of its variable, which has to live until the timer
        // has fired.
        const auto closeWhenUp = [](QMenu** seen) {
            QTimer::singleShot(50, [seen] {
                *seen = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (*seen) (*seen)->close();
            });
        };
        closeWhenUp(&seenTree);
        const QModelIndex maps = s.Node({"maps"});
        QContextMenuEvent treeMenu(QContextMenuEvent::Mouse, s.Tree()->visualRect(maps).center(),
                                   s.Tree()->viewport()->mapToGlobal(s.Tree()->visualRect(maps).center()));
        QApplication::sendEvent(s.Tree()->viewport(), &treeMenu);
        QTRY_VERIFY(seenTree);
        QCOMPARE(seenTree, frame->GetFolderContextMenu());
        // [Root] was current before, so the right click itself must have selected maps; the menu's
        // commands then act on the folder under the pointer.
        QCOMPARE(s.Doc()->currentFolder, s.Doc()->archive.FindFolder("maps"));

        closeWhenUp(&seenList);
        QAbstractItemView* view = s.List()->GetCurrentItemView();
        const QPoint row = view->visualRect(view->model()->index(0, 0)).center();
        QContextMenuEvent listMenu(QContextMenuEvent::Mouse, row, view->viewport()->mapToGlobal(row));
        QApplication::sendEvent(view->viewport(), &listMenu);
        QTRY_VERIFY(seenList);
        QCOMPARE(seenList, frame->GetFileContextMenu());
        s.Stop();
    }

    // The progress window is up, and answers its Cancel, while the dropped tree is still being
    // listed, before it knows how many files there are.
    void cancellingAnImportWhileItListsAddsNothingAndSaysSo() {
        Session s;
        const fs::path archive = s.dir / "sample.pak";
        WriteSample(archive);
        // 300 files keep the listing going long enough for the progress window to appear and be
        // clicked before the count is known.
        for (int i = 0; i < 300; ++i) WriteBytes(s.dir / "mods" / "tex" / ("f" + std::to_string(i)), "x");
        QVERIFY(s.Start({archive.string()}));
        const std::size_t folders = s.Doc()->archive.GetFolderCount();
        const std::size_t files = s.Doc()->archive.GetFileCount();

        bool clicked = false;
        int barMaximum = -1;
        QTimer watcher;
        // An interval of 0 makes the timer fire whenever events are processed, which is the only
        // chance to act while the import keeps the test function waiting. It looks for the window
        // named "136" with a Cancel button "2" and a progress bar "1010".
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() != QStringLiteral("136") || !window->isVisible()) continue;
                auto* cancel = window->findChild<QPushButton*>(QStringLiteral("2"));
                auto* bar = window->findChild<QProgressBar*>(QStringLiteral("1010"));
                if (!cancel || !bar) continue;
                // Read before the click, because the bar may be changed or destroyed as soon as
                // the cancel takes effect.
                barMaximum = bar->maximum();
                QTest::mouseClick(cancel, Qt::LeftButton);
                clicked = true;
                watcher.stop();
            }
        });
        bool dialogSeen = false;
        WhenShown<CImportDialog>([&](CImportDialog& dialog) {
            dialogSeen = true;
            // Started only now, just before the dialog is accepted, so that it meets the progress
            // window of this import and no other.
            watcher.start();
            Control<QAbstractButton>(dialog, "1")->click();
        });
        // The call returns after the import has ended, so the checks below need no waiting.
        s.Frame()->ImportDroppedPaths({(s.dir / "mods" / "tex").string()});
        QVERIFY(dialogSeen);
        QVERIFY(clicked);
        // The bar had no count yet: the click came during the listing.
        QCOMPARE(barMaximum, 1);
        QCOMPARE(s.PromptTexts(), std::vector<std::string>{"Import cancelled: 0 files were added."});
        // The folder count matters as well as the file count: the dropped directory would have
        // become sounds of its own kind, a new record, even with no file in it.
        QCOMPARE(s.Doc()->archive.GetFolderCount(), folders);
        QCOMPARE(s.Doc()->archive.GetFileCount(), files);
        QVERIFY(s.Frame()->isEnabled());
        // A busy cursor set for the operation must be taken back on the cancelled path as well.
        QVERIFY(!QGuiApplication::overrideCursor());
        s.Stop();
    }

    void cancellingASaveLeavesTheFileAsItWas() {
        Session s;
        const fs::path archive = s.dir / "sample.pak";
        WriteSample(archive);
        const std::string before = ReadBytes(archive);
        QVERIFY(s.Start({archive.string()}));
        s.ClickNode({"maps"});
        s.Frame()->Dispatch(Command::InsertFolder);
        // Escape ends the naming but keeps the new folder, which leaves the document modified and
        // gives the save something to write.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
        QApplication::sendEvent(s.Tree()->findChild<QLineEdit*>(), &escape);
        QVERIFY(s.Doc()->IsModified());

        // The Cancel button is clicked as soon as the progress window is up.
        bool clicked = false;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() != QStringLiteral("136") || !window->isVisible()) continue;
                if (auto* cancel = window->findChild<QPushButton*>(QStringLiteral("2"))) {
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    clicked = true;
                    watcher.stop();
                }
            }
        });
        watcher.start();
        s.Key(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        // Stopped here even if it never found the window, so that it cannot cancel the second save
        // further down.
        watcher.stop();
        QVERIFY(clicked);
        QVERIFY(ReadBytes(archive) == before);
        // A cancelled save must leave the change marked as unsaved; otherwise the window could
        // close later without asking and lose it.
        QVERIFY(s.Doc()->IsModified());
        QVERIFY(s.prompter.prompts.empty());
        QVERIFY(s.Frame()->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(s.dir.path()))
            beside.push_back(entry.path().filename().string());
        // The order of a directory listing is unspecified, so the names are sorted first. The
        // complete list shows that no partly written file was left beside the archive.
        std::sort(beside.begin(), beside.end());
        QCOMPARE(beside, (std::vector<std::string>{"sample.pak", "tmp", "tolvane.cfg"}));

        // Saved again without a cancel, the new folder is in the file.
        s.Key(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(s.PromptTexts(), std::vector<std::string>{});
        QVERIFY(!s.Doc()->IsModified());
        const std::vector<std::string> names = ReadNames(archive);
        QVERIFY(std::find(names.begin(), names.end(), "folder maps\\New Folder") != names.end());
        s.Stop();
    }

    void listKeysGoThroughTheCommandRules() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        s.ClickNode({"maps"});
        // Ctrl+A in the tree selects nothing in the list; in the list it selects every file.
        s.Key(s.Tree(), Qt::Key_A, Qt::ControlModifier);
        // The shortcut is tied to the active pane: with the focus in the tree it must not select
        // files that a following Delete would then remove.
        QCOMPARE(s.List()->GetSelectedCount(), 0);
        s.ClickListRow(0);
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(s.List()->GetSelectedCount(), 2);
        QVERIFY(s.List()->GetCurrentItemView()->selectionModel()->isSelected(
            s.List()->GetCurrentItemView()->model()->index(1, 0)));
        // Insert only beeps; the archive stays as it was.
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Insert);
        QCOMPARE(s.prompter.beeps, 1);
        QCOMPARE(s.Doc()->archive.GetFileCount(), 5u);
        // With "ConfirmFileDelete" = 0, Delete removes every selected file at once.
        WriteBytes(s.Settings(), "[Settings]\nShowTip=0\nConfirmFileDelete=0\n");
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Delete);
        QVERIFY(s.prompter.prompts.empty());
        QCOMPARE(s.ListColumn(), QStringList{});
        // Both files of maps go at once, which takes 5 down to 3. The Delete button is then
        // disabled because nothing is left to select.
        QCOMPARE(s.Doc()->archive.GetFileCount(), 3u);
        QVERIFY(!s.Frame()->GetToolBarAction(Command::DeleteFiles)->isEnabled());
        s.Stop();
    }

    void switchesViewStylesAndRemembersThem() {
        {
            Session s;
            WriteSample(s.dir / "sample.pak");
            QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
            // The cast gives both sides the same type, which QCOMPARE needs; details is the style
            // without a stored setting.
            QCOMPARE(s.List()->GetCurrentItemView(),
                     static_cast<QAbstractItemView*>(s.List()->GetDetailsView()));
            QVERIFY(s.Frame()->GetMenuAction(Command::ViewDetails)->isChecked());
            s.Frame()->GetMenuAction(Command::ViewList)->trigger();
            QCOMPARE(s.List()->GetCurrentItemView(),
                     static_cast<QAbstractItemView*>(s.List()->GetIconsView()));
            QCOMPARE(s.List()->GetIconsView()->flow(), QListView::TopToBottom);
            QVERIFY(s.Frame()->GetMenuAction(Command::ViewList)->isChecked());
            QVERIFY(!s.Frame()->GetMenuAction(Command::ViewDetails)->isChecked());
            // The style is in the settings file right after the command, not only after a normal
            // exit. List is stored as 3 and large icons as 0.
            QVERIFY(ReadBytes(s.Settings()).find("View Style=3") != std::string::npos);
            QCOMPARE(s.List()->GetIconsView()->textElideMode(), Qt::ElideRight);
            s.Frame()->GetMenuAction(Command::ViewLargeIcons)->trigger();
            QCOMPARE(s.List()->GetIconsView()->iconSize(), QSize(32, 32));
            // Under a large icon a long name is shortened in the middle, keeping its extension.
            QCOMPARE(s.List()->GetIconsView()->textElideMode(), Qt::ElideMiddle);
            s.Stop();
            // The next start opens the list in the style written last.
            QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
            QCOMPARE(s.List()->GetViewStyle(), 0);
            s.Stop();
        }
    }

    void asksAboutUnsavedChangesBeforeClosing() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        s.Frame()->Dispatch(Command::InsertFolder);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
        QApplication::sendEvent(s.Tree()->findChild<QLineEdit*>(), &escape);
        QVERIFY(s.Doc()->IsModified());
        s.prompter.answers = {PromptAnswer::Cancel};
        // close returns false when the window refuses to close, which is how the answer Cancel
        // becomes visible here.
        QVERIFY(!s.Frame()->close());
        QCOMPARE(s.PromptTexts(), std::vector<std::string>{"Save changes to sample.pak?"});
        QVERIFY(s.Frame()->isVisible());
        s.prompter.answers = {PromptAnswer::No};
        QVERIFY(s.Frame()->close());
        // Nothing was written: the archive on disk still has its four folders.
        QCOMPARE(ReadNames(s.dir / "sample.pak").size(), std::size_t(9));
        s.Stop();
    }

    void endsWhenTheArchiveCannotBeOpened() {
        Session s;
        WriteBytes(s.dir / "broken.pak", "this is not an archive");
        // An archive named on the command line is what the user asked for, so failing to open it
        // ends the start, and Stop reports exit code 1. The next test shows the other case, where
        // a remembered archive fails and the program goes on.
        QVERIFY(!s.Start({(s.dir / "broken.pak").string()}));
        QCOMPARE(s.PromptTexts(),
                 std::vector<std::string>{"Failed to open document.\n" + (s.dir / "broken.pak").string() +
                                          ": the file is shorter than an archive header"});
        QCOMPARE(s.prompter.prompts[0].icon, PromptIcon::Exclamation);
        QCOMPARE(s.Stop(), 1);
        // The scratch directory is gone after the failed start too.
        QVERIFY(fs::is_empty(s.dir / "tmp"));
    }

    void startsWithANewArchiveWhenTheLastArchiveCannotBeOpened() {
        Session s;
        WriteBytes(s.dir / "broken.pak", "this is not an archive");
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start(
            {}, "[Settings]\nShowTip=0\n[Recent File List]\nFile1=" + (s.dir / "broken.pak").string() +
                    "\nFile2=" + (s.dir / "sample.pak").string() + "\n"));
        QCOMPARE(s.PromptTexts(),
                 std::vector<std::string>{"Failed to open document.\n" + (s.dir / "broken.pak").string() +
                                          ": the file is shorter than an archive header"});
        // Only the first remembered archive is tried. The second one could be opened, but the
        // program starts with an empty archive instead of moving on to it.
        QCOMPARE(s.Frame()->windowTitle(), QStringLiteral("Tolvane - Untitled"));
        QCOMPARE(s.Stop(), 0);
        // The broken archive is not tried again at the next start.
        const std::string settings = ReadBytes(s.Settings());
        QVERIFY2(settings.find("broken.pak") == std::string::npos, settings.c_str());
        // With the broken entry removed, the sample moves up from File2 to File1 and will be the
        // one opened next time.
        QVERIFY(settings.find("File1=" + (s.dir / "sample.pak").string()) != std::string::npos);
    }

    void startsWithANewArchiveAndKeepsRecentFiles() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({}));
        QCOMPARE(s.Frame()->windowTitle(), QStringLiteral("Tolvane - Untitled"));
        QCOMPARE(s.Children(s.Node({})), QStringList{});
        QCOMPARE(s.StatusPanes(), (QStringList{"0 Files", "0 Folders", "0 Byte"}));
        QVERIFY(!s.Frame()->GetToolBarAction(Command::Export)->isEnabled());
        // Open through the file dialog.
        WhenShown<QFileDialog>([&](QFileDialog& dialog) {
            // A failed check in here leaves only this function, not the test. The dialog then
            // stays open until WhenShown closes it after 20 s.
            QCOMPARE(dialog.nameFilters(), (QStringList{"PAK Archives (*.pak)", "All Files (*)"}));
            // A file without a dot is listed under "All Files".
            dialog.selectNameFilter(QStringLiteral("All Files (*)"));
            // Cutting "All Files (*)" at the bracket gives "*)", and without its last character
            // "*". A pattern of "*.*" would not match README, which has no dot.
            QVERIFY(QDir::match(dialog.nameFilters().at(1).section('(', 1).chopped(1), "README"));
            // Opened with room for its columns, within the screen.
            const QSize room = QSize(760, 480).boundedTo(dialog.screen()->availableSize() * 9 / 10);
            QVERIFY2(dialog.width() >= room.width() && dialog.height() >= room.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(dialog.width()).arg(dialog.height())));
            // The date column holds a whole date as the dialog writes it.
            auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(view);
            const QString date =
                QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
            // The width needed depends on the locale and the font, so it is measured from a date
            // in the system's short format; section 3 is the date column.
            QVERIFY(view->header()->sectionSize(3) > QFontMetrics(view->font()).horizontalAdvance(date));
            // Typed as a user would; selectFile waits for the directory listing of the dialog.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QString::fromStdString((s.dir / "sample.pak").string()));
            // accept is protected in QFileDialog, so it is called by name through the meta-object
            // system.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        s.Key(s.Frame(), Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(s.Frame()->windowTitle(), QStringLiteral("Tolvane - sample.pak"));
        QCOMPARE(s.Children(s.Node({})), (QStringList{"a", "maps", "sounds"}));
        s.Frame()->close();
        s.Stop();
        QVERIFY(ReadBytes(s.Settings()).find("File1=" + (s.dir / "sample.pak").string()) !=
                std::string::npos);

        // The next start without an argument reopens it, and the File menu lists it.
        QVERIFY(s.Start({}));
        // Starting without an argument takes the first entry of the recent files, which the
        // previous run wrote.
        QCOMPARE(s.Frame()->windowTitle(), QStringLiteral("Tolvane - sample.pak"));
        QAction* recent = s.Frame()->GetMenuAction(Command::FirstRecentFile);
        QVERIFY(recent && recent->isEnabled());
        QVERIFY(recent->text().startsWith("&1 "));
        s.Stop();
    }

    void showsTheTipOfTheDayOnceTheWindowIsUp() {
        Session s;
        WriteBytes(s.dir / "Tolvane.tip", "Tips are read from the tip file.\n");
        bool shownOverVisibleWindow = false;
        // Armed before Start, because the tip may open while Start is still running. The frame is
        // tested for null first, since the dialog could appear before there is one.
        WhenShown<CTipOfDayDlg>([&](CTipOfDayDlg& dialog) {
            shownOverVisibleWindow = s.Frame() && s.Frame()->isVisible();
            dialog.reject();
        });
        QVERIFY(s.Start({}, "[Settings]\nShowTip=1\n"));
        QTRY_VERIFY(shownOverVisibleWindow);
        s.Stop();
    }

    void centresTheTipOfTheDayWhereTheMainWindowEndsUp() {
        Session s;
        WriteBytes(s.dir / "Tolvane.tip", "Tips are read from the tip file.\n");
        QPoint tipCentre, frameCentre;
        WhenShown<CTipOfDayDlg>([&](CTipOfDayDlg& dialog) {
            // The window manager places the main window after the dialog has been positioned.
            s.Frame()->move(s.Frame()->pos() + QPoint(120, 90));
            QCoreApplication::processEvents();
            tipCentre = dialog.frameGeometry().center();
            frameCentre = s.Frame()->frameGeometry().center();
            dialog.reject();
        });
        QVERIFY(s.Start({}, "[Settings]\nShowTip=1\n"));
        // The centre stays at its null value until the dialog function has run, so it also serves
        // as the signal that both points were taken.
        QTRY_VERIFY(!frameCentre.isNull());
        // Two pixels in total are allowed, because centring windows with odd and even sizes rounds
        // differently.
        QVERIFY2((tipCentre - frameCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 against %3,%4")
                                .arg(tipCentre.x())
                                .arg(tipCentre.y())
                                .arg(frameCentre.x())
                                .arg(frameCentre.y())));
        s.Stop();
    }

    void mainWindowLayout() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        CMainFrame* frame = s.Frame();
        QCOMPARE(frame->minimumSize(), QSize(400, 300));
        QStringList menus;
        for (QAction* menu : frame->menuBar()->actions()) menus << menu->text();
        QCOMPARE(menus, (QStringList{"&File", "&Edit", "&View", "&Help"}));
        QStringList tips;
        // Separators are actions too and are skipped, so the list holds the buttons alone, in the
        // order they are shown.
        for (QAction* action : frame->GetToolBar()->actions()) {
            if (!action->isSeparator()) tips << action->toolTip();
        }
        QCOMPARE(tips, (QStringList{"New", "Open", "Save", "Insert Folder", "Rename Folder", "Move",
                                    "Delete Folder", "Rename File", "Delete File(s)", "Import...",
                                    "Export...", "Settings...", "Large Icons", "Small Icons", "List",
                                    "Details", "About", "Undo", "Redo"}));
        auto* splitter = frame->findChild<QSplitter*>();
        QVERIFY(splitter);
        QCOMPARE(splitter->sizes().at(0), 200);
        QCOMPARE(s.Tree()->minimumWidth(), 50);
        QCOMPARE(frame->GetFileContextMenu()->defaultAction()->text(), QStringLiteral("View File...\tEnter"));
        QCOMPARE(frame->GetFileContextMenu()->title(), QStringLiteral("Files"));
        QCOMPARE(frame->GetFolderContextMenu()->title(), QStringLiteral("Folders"));
        // A context-menu item shows the same picture as its toolbar button and main-menu item.
        for (QMenu* menu : {frame->GetFolderContextMenu(), frame->GetFileContextMenu()}) {
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                // A context-menu action carries its command number as its object name, which leads
                // to the main-menu action for the same command.
                const QAction* main = frame->GetMenuAction(action->objectName().toInt());
                QVERIFY(main);
                QCOMPARE(action->icon().isNull(), main->icon().isNull());
                if (!main->icon().isNull())
                    QCOMPARE(action->icon().pixmap(16, 16).toImage(), main->icon().pixmap(16, 16).toImage());
            }
        }
        // Two missing pictures count as equal in the loop above, so at least one must be shown to
        // exist.
        QVERIFY(!frame->GetFolderContextMenu()->actions().front()->icon().isNull());
        s.Stop();
    }

    void ctrlZUndoesADeleteAndTheMenuSaysWhat() {
        Session s;
        const fs::path archive = s.dir / "sample.pak";
        WriteSample(archive);
        const std::vector<std::string> original = ReadNames(archive);
        QVERIFY(s.Start({archive.string()}, "[Settings]\nShowTip=0\nConfirmFileDelete=0\n"));
        QAction* undo = s.Frame()->GetMenuAction(Command::Undo);
        QAction* redo = s.Frame()->GetMenuAction(Command::Redo);
        QVERIFY(undo && redo);
        // The menu and the toolbar share one action object, so text, tooltip and enabled state
        // cannot differ between them.
        QCOMPARE(s.Frame()->GetToolBarAction(Command::Undo), undo);
        s.Frame()->RefreshCommandStates();
        QCOMPARE(undo->text(), QStringLiteral("&Undo\tCtrl+Z"));
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());

        s.ClickNode({"maps"});
        s.ClickListRow(0);
        // Ctrl adds the second row to the selection, so one Delete removes two files and forms a
        // single undo step.
        s.ClickListRow(1, Qt::ControlModifier);
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Delete);
        QCOMPARE(s.ListColumn(), QStringList{});
        QCOMPARE(s.StatusPanes().at(0), QStringLiteral("3 Files"));
        s.Frame()->RefreshCommandStates();
        // The text carries the mnemonic and, after a tab, the shortcut; the tooltip below names
        // the same step without either.
        QCOMPARE(undo->text(), QStringLiteral("&Undo Delete 2 Files\tCtrl+Z"));
        QCOMPARE(undo->toolTip(), QStringLiteral("Undo Delete 2 Files"));
        QVERIFY(undo->isEnabled());

        // Ctrl+Z brings both files back, selected, and offers to delete them again.
        s.Key(s.List()->GetCurrentItemView(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        // The restored files are selected again, so the same Delete could be repeated at once.
        QCOMPARE(s.List()->GetSelectedCount(), 2);
        QCOMPARE(s.StatusPanes().at(0), QStringLiteral("5 Files"));
        s.Frame()->RefreshCommandStates();
        QCOMPARE(undo->text(), QStringLiteral("&Undo\tCtrl+Z"));
        QVERIFY(!undo->isEnabled());
        QCOMPARE(redo->text(), QStringLiteral("&Redo Delete 2 Files\tCtrl+Y"));

        // Ctrl+Shift+Z and Ctrl+Y both redo; Ctrl+Z takes it back once more.
        s.Key(s.Tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.ListColumn(), QStringList{});
        s.Key(s.Tree(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        s.Key(s.Tree(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(s.ListColumn(), QStringList{});
        QVERIFY(s.Doc()->IsModified());
        s.Key(s.Tree(), Qt::Key_Z, Qt::ControlModifier);
        // Back where the file stands: nothing to save, no question when closing.
        QVERIFY(!s.Doc()->IsModified());

        // The save holds what was there before, and the history ends with it.
        s.Key(s.Frame(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!s.Doc()->IsModified());
        // Delete, undo and redo may not leave traces: the names and their order in the archive are
        // those from before the first step.
        QCOMPARE(ReadNames(archive), original);
        QCOMPARE(ReadEntry(archive, "maps\\level1.ter"), std::string(3000, 'x'));
        s.Frame()->RefreshCommandStates();
        // Before the save, redo still had a step to offer. Both being disabled now shows that
        // saving cleared the history in both directions.
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        QCOMPARE(redo->text(), QStringLiteral("&Redo\tCtrl+Y"));
        s.Stop();
    }

    void aSecondClickOnAHeadingSortsDescendingAndTheLayoutIsKept() {
        Session s;
        WriteSample(s.dir / "sample.pak");
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        s.ClickNode({"maps"});
        QHeaderView* header = s.List()->GetDetailsView()->header();
        // No heading is marked until the user picks one, so the order shown at first is not
        // presented as a chosen sort.
        QVERIFY(!header->isSortIndicatorShown());
        auto clickHeading = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, 5));
            QCoreApplication::processEvents();
        };
        clickHeading(2);
        // Column 2 is the size: 5 bytes come before 3000, the reverse of the order by name, so the
        // click has a visible effect.
        QCOMPARE(s.ListColumn(), (QStringList{"Notes.TXT", "level1.ter"}));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeading(2);
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeading(2);
        QCOMPARE(s.ListColumn(), (QStringList{"Notes.TXT", "level1.ter"}));
        // The fourth click leaves the order descending, which differs from the default and makes
        // the stored value meaningful.
        clickHeading(2);

        // Closing keeps the layout; the next start shows it again.
        header->resizeSection(0, 222);
        s.Frame()->close();
        // Read after closing the window but before Stop, so the layout must have been written by
        // the close itself.
        const std::string settings = ReadBytes(s.Settings());
        QVERIFY2(settings.find("[Settings.Window]") != std::string::npos, settings.c_str());
        QVERIFY(settings.find("SortColumn=2") != std::string::npos);
        QVERIFY(settings.find("SortDescending=1") != std::string::npos);
        QVERIFY(settings.find("ColumnWidth0=222") != std::string::npos);
        s.Stop();

        // A position on a screen that is not there any more is brought onto this one.
        auto set = [&](const char* key, int value) {
            // Changes one key at a time and leaves the rest of the section alone, so the stored
            // column width and sort order survive. It is used only between two runs, while no
            // window can write the file.
            IniLine(s.Settings(), "Settings.Window", key, std::to_string(value));
        };
        set("Left", 9000);
        set("Top", 7000);
        set("Width", 500);
        set("Height", 350);
        QVERIFY(s.Start({(s.dir / "sample.pak").string()}));
        header = s.List()->GetDetailsView()->header();
        QCOMPARE(header->sectionSize(0), 222);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        s.ClickNode({"maps"});
        QCOMPARE(s.ListColumn(), (QStringList{"level1.ter", "Notes.TXT"}));
        const QRect screen = s.Frame()->screen()->availableGeometry();
        // Only the position is corrected: 500 by 350 fits the screen and has to be kept as stored.
        QCOMPARE(s.Frame()->size(), QSize(500, 350));
        QVERIFY2(screen.contains(s.Frame()->geometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(s.Frame()->x()).arg(s.Frame()->y())));
        s.Stop();
    }

    // Saves a picture of the main window when TOLVANE_SCREENSHOT names a file (scripts/screenshot.sh).
    void screenshot() {
        Session s;
        // The seeds are fixed, so sizes and packed sizes in the picture stay the same from run to
        // run.
        WriteArchive(s.dir / "demo.pak", {"maps", "maps\\desert", "maps\\forest", "sounds", "textures"},
                     {{"", "readme.txt", "Demo archive"},
                      {"maps", "desert.ter", DemoBytes(180000, 1), true},
                      {"maps", "desert.hgt", DemoBytes(65536, 2), true},
                      {"maps", "desert.mat", DemoBytes(4096, 3)},
                      {"maps", "mission.otf", DemoBytes(900, 4), true},
                      {"maps", "mission.des", DemoBytes(1500, 5), true},
                      {"maps", "sky.sky", DemoBytes(2048, 6), true},
                      {"maps", "tank.msh", DemoBytes(30000, 7), true},
                      {"maps", "tank.odf", DemoBytes(2600, 8), true},
                      {"maps", "intro.wav", DemoBytes(120000, 9)},
                      {"maps", "logo.tga", DemoBytes(90000, 10), true},
                      {"maps", "readme.dat", "x"}});
        QVERIFY(s.Start({(s.dir / "demo.pak").string()}));
        s.Frame()->resize(900, 520);
        s.ClickNode({"maps"});
        s.ClickListRow(2);
        QCoreApplication::processEvents();
        const QImage picture = s.Frame()->grab().toImage();
        QVERIFY(!picture.isNull());
        // The grabbed picture is measured in device pixels, so the window size is multiplied by
        // the device pixel ratio before comparing.
        QCOMPARE(picture.size(), s.Frame()->size() * picture.devicePixelRatio());
        // Without the variable nothing is written, and the test still checks that the window can
        // be drawn.
        if (const char* target = std::getenv("TOLVANE_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
        s.Stop();
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
