// End to end: the preview pane, the filter box, Find in Archive, dragging out and editing in
// another program, in the real main window on an archive the test writes.
#include "WindowSession.h"
#include "app/qt/CTolvaneApp.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "archive/TempDirectory.h"
#include "core/Fakes.h"
#include "document/CTolvaneDoc.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "transfer/qt/CImportDialog.h"
#include "ui/CommandIds.h"
#include "ui/EditedCopies.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"
#include "ui/qt/FilterBox.h"
#include "ui/qt/FindDialog.h"
#include "ui/qt/PreviewPane.h"
#include "ui/qt/TextEntryEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <QtTest>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes a PNG in memory in one fixed colour. The preview test expects exactly this colour back,
// which works because PNG loses nothing.
std::string PngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string TgaBytes() {
    // Two by one, grey, run-length coded: one run of two pixels of 0x40; no footer.
    std::string tga(18, '\0');
    // The bytes set here are the image type, the low bytes of width and height, and the bits per
    // pixel. The rest of the 18-byte header stays zero.
    tga[2] = 11;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 8;
    // The top bit of the first byte marks a run and its low seven bits hold the length less one:
    // 0x81 gives 1 + 1 = 2 pixels, both with the value that follows.
    tga += "\x81\x40";
    return tga;
}

// Builds the smallest sound file the preview test needs: a format chunk and a data chunk of length
// zero. The lengths passed to std::string matter, because the literals contain zero bytes and
// would otherwise end at the first one.
std::string WaveBytes() {
    std::string wav = "RIFF";
    wav += std::string("\x24\x00\x00\x00", 4) + "WAVEfmt ";
    wav +=
        std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00", 20);
    wav += std::string("data\x00\x00\x00\x00", 8);
    return wav;
}

// A true-colour TGA of a camouflage-like pattern, stored bottom row first as most files are.
std::string PatternTga(int width, int height) {
    std::string tga(18, '\0');
    tga[2] = 2;
    // Width and height are stored low byte first. A width of 280 becomes 0x18 and 0x01, since 280
    // = 256 + 24.
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            // Picks one of three base colours, 0 to 2, from the position. At x = 12, y = 9 the
            // terms are 1 + 1 + 1 = 3, which gives band 0.
            const int band = ((x / 12) + (y / 9) + ((x * y) / 97)) % 3;
            // Adds a grain of 0 to 22. The largest sum is 105 + 22 = 127, so each value fits a
            // char even where char is signed.
            const int shade = (x * 37 + y * 11) % 23;
            const int green[] = {70, 105, 55}, red[] = {60, 95, 80}, blue[] = {35, 50, 40};
            // TGA stores the channels of a pixel as blue, green, red.
            tga += char(blue[band] + shade);
            tga += char(green[band] + shade);
            tga += char(red[band] + shade);
        }
    }
    return tga;
}

// An entry's expanded bytes; "<...>" when it is missing or cannot be read.
std::string ReadEntry(PakArchive& archive, const char* path) {
    // The path uses backslashes between folders. Both error texts are returned as ordinary
    // strings, so a comparison with the expected content fails and shows the reason.
    const PakFile* file = archive.FindFileByPath(path);
    if (!file) return "<missing>";
    // An entry with nothing stored is answered here, without asking for a buffer.
    if (file->GetStoredSize() == 0) return std::string();
    PakBufferHandle buffer(archive.GetFileData(file));
    // Called for each entry, whether or not it is stored compressed; GetSize() is read afterwards,
    // when it gives the expanded size.
    if (!buffer || !buffer->Uncompress()) return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// The shared run of the program, with what these tests look at: the preview pane.
class Session : public WindowSession {
public:
    // Ends the application before the base class's members go, and does nothing if the start never
    // created one.
    ~Session() {
        if (app) app->ExitInstance();
    }

    PreviewPane* Preview() const { return Frame()->GetPreviewPane(); }

    // Gives -1 for a name that the list does not show at the moment, for instance because the
    // filter box hides it.
    int RowOf(const QString& name) const { return int(ListColumn().indexOf(name)); }
    // Selects the row of the name and waits until the preview for it is on show.
    bool PreviewOf(const QString& name) const {
        // Fails at once when the name is not listed. Otherwise it waits in two steps of at most 10
        // seconds: first until the pane is idle and its heading is this name, then until it shows
        // some content. Without the heading check, the previous file's preview could pass for the
        // new one.
        const int row = RowOf(name);
        if (row < 0) return false;
        ClickListRow(row);
        return QTest::qWaitFor(
                   [this, name] { return !Preview()->IsBusy() && Preview()->GetHeading() == name; }, 10000) &&
               QTest::qWaitFor([this] { return Preview()->GetShown() != PreviewPane::Shown::Nothing; },
                               10000);
    }
    // Events are processed after the selection so that the list has caught up with the folder
    // before a test reads its rows.
    void SelectFolder(const char* path) const {
        Tree()->SelectPath(path);
        QCoreApplication::processEvents();
    }
};

}  // namespace

class DesktopToolsTest : public QObject {
    Q_OBJECT

private slots:
    void previewShowsImagesTextSoundHexAndErrors() {
        Session s;
        const fs::path archive = s.dir / "preview.pak";
        // There is one entry for each kind of preview. broken.txt declares an expanded size of
        // 4000 over bytes that are no zlib stream, which leads to the error message tested near
        // the end.
        WriteArchive(archive, {},
                     {{"", "red.png", PngBytes(40, 20)},
                      {"", "grey.tga", TgaBytes()},
                      {"", "tank.odf", "[GameObjectClass]\nname = \"caf\xE9\"\n", true},
                      {"", "blob.dat", std::string("\x00\x01\x02\xFFpak", 7)},
                      {"", "boom.wav", WaveBytes()},
                      {"", "broken.txt", "not zlib", false, 4000}});
        QVERIFY(s.Start({archive.string()}));
        QVERIFY(s.Preview()->isHidden());  // hidden until the View menu shows it
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.Preview()->isVisible());
        QVERIFY(s.Frame()->GetMenuAction(Command::ViewPreviewPane)->isChecked());
        // The probe reports no audio output, so the result does not depend on the sound hardware
        // of the machine that runs the test.
        s.Preview()->SetAudioOutputProbe([] { return false; });

        QVERIFY(s.PreviewOf("red.png"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Image);
        QCOMPARE(s.Preview()->GetImage().size(), QSize(40, 20));
        QCOMPARE(s.Preview()->GetImage().pixelColor(3, 3), QColor(200, 40, 40));
        QVERIFY2(s.Preview()->GetDetails().startsWith("40 x 20 pixels, 32 bits per pixel"),
                 qPrintable(s.Preview()->GetDetails()));
        // The starting zoom depends on the pane's size, so the test keeps it and checks the ratio.
        // An angle of 120 is one notch of the wheel and must enlarge by a factor of 1.25.
        // sendEvent delivers directly, so the zoom can be read on the next line.
        const double fitted = s.Preview()->GetImageView()->GetZoom();
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.Preview()->GetImageView(), &wheel);
        QCOMPARE(s.Preview()->GetImageView()->GetZoom(), fitted * 1.25);

        QVERIFY(s.PreviewOf("grey.tga"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Image);
        QCOMPARE(s.Preview()->GetImage().size(), QSize(2, 1));
        // The pixel read is the second of the run, so this fails if the run is not expanded.
        QCOMPARE(s.Preview()->GetImage().pixelColor(1, 0), QColor(0x40, 0x40, 0x40));
        QVERIFY(s.Preview()->GetDetails().startsWith("2 x 1 pixels, 8 bits per pixel"));

        QVERIFY(s.PreviewOf("tank.odf"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Text);
        // The single byte 0xE9 must appear as an accented e, here given in UTF-8 as C3 A9.
        // Followed by a quotation mark it is not valid UTF-8, so the pane has to read it by a
        // single-byte code page.
        QCOMPARE(s.Preview()->GetText(), QString::fromUtf8("[GameObjectClass]\nname = \"caf\xC3\xA9\"\n"));

        QVERIFY(s.PreviewOf("blob.dat"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Hex);
        // A line starts with the offset in eight digits, then the bytes in lower case. The last
        // three, 70 61 6b, are the letters "pak".
        QVERIFY2(s.Preview()->GetText().startsWith("00000000  00 01 02 ff 70 61 6b"),
                 qPrintable(s.Preview()->GetText()));

        QVERIFY(s.PreviewOf("boom.wav"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Sound);
        // The file is still recognised as sound; without an output it cannot be played, and the
        // text says why.
        QVERIFY(!s.Preview()->CanPlay());
        QVERIFY(s.Preview()->GetText().contains("No audio output is available"));

        QVERIFY(s.PreviewOf("broken.txt"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Message);
        QCOMPARE(s.Preview()->GetText(),
                 QString("The file's data is damaged: it does not expand to its size."));

        // A selection that moves on at once shows only the last file.
        s.ClickListRow(s.RowOf("red.png"));
        QVERIFY(s.PreviewOf("tank.odf"));
        // The extra wait gives a late result for red.png time to arrive. It must not replace the
        // text already on show.
        QTest::qWait(200);
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Text);

        // Hiding it is remembered.
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.Preview()->isHidden());
        // The settings file is read while the program is still running, so hiding the pane has to
        // write the section at once and not on exit.
        QVERIFY(ReadBytes(s.dir / "tolvane.cfg").find("[Settings.Preview]") != std::string::npos);
    }

    void thePreviewHeadingShortensALongNameAndFollowsARename() {
        Session s;
        const fs::path archive = s.dir / "names.pak";
        // 180 letters and the 12 of "_terrain.ter" make a name of 192 characters, far wider than
        // the pane.
        const std::string longName = std::string(180, 'w') + "_terrain.ter";
        WriteArchive(archive, {}, {{"", longName.c_str(), "long"}, {"", "short.txt", "short"}});
        QVERIFY(s.Start({archive.string()}));
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.PreviewOf("short.txt"));
        // Both widths are taken while a short name is shown, as the measure for the long one. A
        // heading that demanded room for its whole text would push the list aside.
        const int paneWidth = s.Preview()->width();
        const int listWidth = s.List()->width();
        QVERIFY(s.PreviewOf(QString::fromStdString(longName)));
        QCoreApplication::processEvents();
        // The pane keeps its width; the heading shows the name shortened in the middle.
        QCOMPARE(s.Preview()->width(), paneWidth);
        QCOMPARE(s.List()->width(), listWidth);
        // Two values are kept apart: the text as drawn, with an ellipsis in the middle and the end
        // of the name still readable, and the full name, which GetHeading returns and PreviewOf
        // compares with.
        const QString shown = s.Preview()->GetShownHeading();
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith("terrain.ter"), qPrintable(shown));
        QCOMPARE(s.Preview()->GetHeading(), QString::fromStdString(longName));

        // A rename in the list shows in the heading at once.
        QAbstractItemModel* model = s.List()->GetDetailsView()->model();
        // setData on the name column is the call a view makes when an in-place edit is finished.
        // No events are processed before the checks, so the heading has to change within this
        // call.
        QVERIFY(model->setData(model->index(s.RowOf(QString::fromStdString(longName)), 0), "renamed.ter"));
        QCOMPARE(s.Preview()->GetHeading(), QString("renamed.ter"));
        QCOMPARE(s.Preview()->GetShownHeading(), QString("renamed.ter"));
    }

    void filterNarrowsTheListAndSelectAllTakesTheRowsShown() {
        Session s;
        const fs::path archive = s.dir / "filter.pak";
        WriteArchive(archive, {"units"},
                     {{"units", "tank.odf", "a"},
                      {"units", "Tank.tga", "b"},
                      {"units", "scout.odf", "c"},
                      {"units", "walker.wav", "d"},
                      {"", "root.txt", "e"}});
        QVERIFY(s.Start({archive.string()}));
        s.SelectFolder("units");
        // Names sort without regard to case: by character codes "Tank.tga" would come first.
        // root.txt lies outside the folder and is not listed.
        QCOMPARE(s.ListColumn(), QStringList({"scout.odf", "tank.odf", "Tank.tga", "walker.wav"}));
        const QString files = s.Frame()->GetStatusPaneText(1);

        // Ctrl+F goes to the main window, and the filter box must end up with the keyboard focus.
        QTest::keyClick(s.Frame(), Qt::Key_F, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(s.Frame()->GetFilterBox()->hasFocus());
        QTest::keyClicks(s.Frame()->GetFilterBox(), "tank");
        // Plain text matches a part of the name and ignores case, so "tank" finds both spellings.
        QCOMPARE(s.ListColumn(), QStringList({"tank.odf", "Tank.tga"}));
        // With a wildcard the text is a pattern, again without regard to case: "*.ODF" keeps the
        // two .odf files and drops Tank.tga and walker.wav.
        s.Frame()->GetFilterBox()->setText("*.ODF");
        QCOMPARE(s.ListColumn(), QStringList({"scout.odf", "tank.odf"}));
        QCOMPARE(s.Frame()->GetStatusPaneText(1), files);  // the counts stay the archive's

        s.ClickListRow(0);
        QVERIFY(s.Frame()->Dispatch(Command::SelectAllFiles));
        // The folder has four files but only two pass the filter, so Select All must not reach the
        // hidden ones.
        QCOMPARE(s.List()->GetSelectedCount(), 2);

        QTest::keyClick(s.Frame()->GetFilterBox(), Qt::Key_Escape);
        QCOMPARE(s.Frame()->GetFilterBox()->text(), QString());
        QCOMPARE(s.ListColumn().size(), 4);
    }

    void findInArchiveShowsTheFoundFileInTreeAndList() {
        Session s;
        const fs::path archive = s.dir / "find.pak";
        WriteArchive(
            archive, {"maps\\desert", "units"},
            {{"maps\\desert", "tank.ter", "a"}, {"units", "tank.odf", "b"}, {"units", "scout.odf", "c"}});
        QVERIFY(s.Start({archive.string()}));
        // The filter is set on purpose: it would hide tank.ter, so opening that result has to
        // clear it.
        s.Frame()->GetFilterBox()->setText("scout");
        QVERIFY(s.Frame()->Dispatch(Command::FindInArchive));
        FindDialog* find = s.Frame()->GetFindDialog();
        QVERIFY(find && find->isVisible());
        find->GetTextBox()->setText("TANK");
        QTest::keyClick(find->GetTextBox(), Qt::Key_Return);
        QTreeWidget* results = find->GetResults();
        QCOMPARE(results->topLevelItemCount(), 2);
        QCOMPARE(find->GetSummary(), QString("2 file(s) found."));
        // Two results share the search word, so the row is picked by its exact name. value(0)
        // gives null when there is no such row, which the next check catches.
        QTreeWidgetItem* desert = results->findItems("tank.ter", Qt::MatchExactly).value(0);
        QVERIFY(desert);
        QCOMPARE(desert->text(1), QString("maps\\desert"));

        // Emitting the signal stands in for activating the row with the mouse or the keyboard.
        emit results->itemActivated(desert, 0);
        QCoreApplication::processEvents();
        QCOMPARE(s.Tree()->GetSelectedPath(), std::string("maps\\desert"));
        QCOMPARE(s.Frame()->GetFilterBox()->text(), QString());  // the filter that hid it is cleared
        QCOMPARE(s.ListColumn(), QStringList({"tank.ter"}));
        QCOMPARE(s.List()->GetSelectedCount(), 1);
        QVERIFY(s.List()->HasFocusedSelectedItem());
    }

    void theFilterBoxHintIsDimmerThanTypedTextInADarkStyle() {
        FilterBox box;
        // A dark theme that gives hints the colour of typed text.
        QPalette dark = box.palette();
        // The colours are set for the active and the inactive group alike, as a palette holds a
        // separate set for each.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            dark.setColor(group, QPalette::Text, QColor(235, 235, 235));
            dark.setColor(group, QPalette::Base, QColor(25, 25, 25));
            dark.setColor(group, QPalette::PlaceholderText, QColor(235, 235, 235));
        }
        box.setPalette(dark);
        const QColor hint = box.palette().color(QPalette::Active, QPalette::PlaceholderText);
        // The hint lands halfway between text and background: (235 + 25) / 2 = 130. The typed text
        // keeps its 235.
        QCOMPARE(hint, QColor(130, 130, 130));
        QCOMPARE(box.palette().color(QPalette::Active, QPalette::Text), QColor(235, 235, 235));
    }

    void findContainingTextListsLinesAndShowsTheLineInThePreview() {
        Session s;
        const fs::path archive = s.dir / "units.pak";
        // The three spellings of the word differ in case, which the second search uses. The
        // explicit length of 11 covers two zero bytes and the nine letters; those zero bytes make
        // desert.ter a file that is not text.
        WriteArchive(archive, {"units", "maps"},
                     {{"units", "tank.odf",
                       "[GameObjectClass]\r\nclassLabel = \"tank\"\r\nmaxHealth = 3000\r\n", true},
                      {"units", "scout.odf", "[GameObjectClass]\r\nMaxHealth = 900\r\n"},
                      {"maps", "desert.ter", std::string("\0\0maxhealth", 11)},
                      {"maps", "notes.txt", "nothing here\n"}});
        QVERIFY(s.Start({archive.string()}));
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.Frame()->Dispatch(Command::FindInArchive));
        FindDialog* find = s.Frame()->GetFindDialog();
        QVERIFY(find);
        QVERIFY(!find->GetMatchCaseBox()->isChecked());  // case is ignored unless asked
        find->GetContentBox()->setText("MAXHEALTH");
        QTest::keyClick(find->GetContentBox(), Qt::Key_Return);
        // The search runs on after the key press, so the results are read only when IsSearching()
        // turns false.
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 10000));
        QVERIFY(!find->GetCancelButton()->isEnabled());
        QTreeWidget* results = find->GetResults();
        QStringList rows;
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = results->topLevelItem(i);
            rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2) + "|" + item->text(3);
        }
        // Sorting frees the check from the order in which the files were searched.
        rows.sort();
        // Line numbers start at 1, and the line is shown without its carriage return. The file
        // that is not text gives one row with no number; the summary counts it as a line, which
        // makes three in three files.
        QCOMPARE(rows,
                 QStringList({"desert.ter|maps||(not text: holds a match)",
                              "scout.odf|units|2|MaxHealth = 900", "tank.odf|units|3|maxHealth = 3000"}));
        QCOMPARE(find->GetSummary(), QString("3 line(s) in 3 file(s) found."));

        // Matching case leaves the others out.
        find->GetMatchCaseBox()->setChecked(true);
        // Only tank.odf has exactly "maxHealth": scout.odf starts with a capital M, and desert.ter
        // has a small h.
        find->GetContentBox()->setText("maxHealth");
        QTest::keyClick(find->GetContentBox(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 10000));
        QCOMPARE(results->topLevelItemCount(), 1);
        QTreeWidgetItem* tank = results->topLevelItem(0);
        QCOMPARE(tank->text(0), QString("tank.odf"));

        emit results->itemActivated(tank, 0);
        QCoreApplication::processEvents();
        QCOMPARE(s.Tree()->GetSelectedPath(), std::string("units"));
        QVERIFY(s.List()->HasFocusedSelectedItem());
        QVERIFY(QTest::qWaitFor(
            [&s] { return !s.Preview()->IsBusy() && s.Preview()->GetShown() == PreviewPane::Shown::Text; },
            10000));
        // Waited for separately, because the text can be on show before the cursor has moved to
        // the found line.
        QVERIFY(QTest::qWaitFor([&s] { return s.Preview()->GetCursorLine() == 3; }, 10000));
        QCOMPARE(s.Preview()->GetHeading(), QString("tank.odf"));

        // A name narrows the files searched; Cancel ends a search and says so.
        find->GetMatchCaseBox()->setChecked(false);
        find->Find("scout", "maxhealth");
        find->CancelSearch();
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 10000));
        // The cancel may come before or after the one possible match was found, so no row and one
        // row are both right.
        QVERIFY(results->topLevelItemCount() <= 1);
        // The first argument limits the files by name and the second is the text sought. Run to
        // its end, it finds scout.odf alone, although tank.odf and desert.ter hold the word too.
        find->Find("scout", "maxhealth");
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 10000));
        QCOMPARE(results->topLevelItemCount(), 1);
        QCOMPARE(results->topLevelItem(0)->text(0), QString("scout.odf"));
    }

    void editTextEntryTypeApplyUndoSaveAndCompareBytes() {
        Session s;
        const fs::path archive = s.dir / "edit.pak";
        // Twenty equal lines give a text that shrinks well when compressed. After Apply the entry
        // is still expected to be compressed.
        std::string padding;
        for (int i = 0; i < 20; ++i) padding += "// weapons are set below\r\n";
        const std::string tank = "[GameObjectClass]\r\nmaxHealth = 3000\r\n" + padding;
        WriteArchive(archive, {"units"},
                     {{"units", "tank.odf", tank, true}, {"units", "scout.odf", "[Scout]\n"}});
        QVERIFY(s.Start({archive.string()}));
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        s.SelectFolder("units");
        QVERIFY(s.PreviewOf("tank.odf"));
        QVERIFY(s.Preview()->IsEditing());
        auto* editor = s.Preview()->findChild<TextEntryEditor*>();
        QVERIFY(editor);
        QPlainTextEdit* edit = editor->GetTextEdit();
        QVERIFY(!editor->GetApplyButton()->isEnabled());

        // Type at the end of the second line, then Ctrl+Enter.
        edit->setFocus();
        // Blocks count from 0, so block 1 is the maxHealth line. Typing at its end turns 3000 into
        // 30000 and adds the start of a comment.
        QTextCursor cursor(edit->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        QTest::keyClicks(edit, "0 // caf");
        edit->insertPlainText(QString::fromUtf8("\xC3\xA9"));
        QVERIFY(editor->HasUnappliedChanges());
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY2(!editor->HasUnappliedChanges(), qPrintable(editor->GetProblem()));
        // Two conversions show here: the accented letter is stored as the single byte 0xE9, and
        // each line end is still CR LF, although a text document keeps its lines without them.
        const std::string applied = "[GameObjectClass]\r\nmaxHealth = 30000 // caf\xE9\r\n" + padding;
        // A reference to the archive held in memory. Checks through it see the applied text before
        // anything is saved to disk.
        PakArchive& open = s.app->GetDocument()->archive;
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), applied);
        QVERIFY(open.FindFileByPath("units\\tank.odf")->IsCompressed());
        QVERIFY(s.app->GetDocument()->IsModified());

        // Undo inside the editor takes back typing that was not applied.
        QTest::keyClicks(edit, "x");
        QVERIFY(edit->toPlainText().contains("caf\xC3\xA9x"));
        // Sent to the text widget, this uses the editor's own undo for typing. Command::Undo
        // further down acts on the archive's history instead.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!edit->toPlainText().contains("caf\xC3\xA9x"));

        // A character the code page cannot hold is refused with its place; the entry keeps its data.
        cursor = QTextCursor(edit->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        // positionInBlock() counts from 0 and the message from 1. The value is taken before the
        // insertion, so it is the column where the new character will stand.
        const int column = cursor.positionInBlock() + 1;
        edit->insertPlainText(QString::fromUtf8("\xE4\xB8\x80"));
        QVERIFY(!editor->Apply());
        QCOMPARE(editor->GetProblem(),
                 QString::fromUtf8("Line 2, column %1: \xE4\xB8\x80 cannot be written in the code "
                                   "page windows-1252.")
                     .arg(column));
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), applied);

        // Leaving it asks; No drops the change.
        s.prompter.answers = {PromptAnswer::No};
        QVERIFY(s.PreviewOf("scout.odf"));
        QVERIFY(!s.prompter.prompts.empty());
        QCOMPARE(s.prompter.prompts.back().text,
                 std::string("tank.odf has changes that are not applied. Apply them?"));
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), applied);

        // The apply is one step of the archive's history.
        QVERIFY(s.Frame()->Dispatch(Command::Undo));
        // One undo brings back the whole original text, so everything typed before the Apply
        // counts as a single step.
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), tank);
        QVERIFY(s.Frame()->Dispatch(Command::Redo));
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), applied);

        QVERIFY(s.Frame()->Dispatch(Command::FileSave));
        // Opened afresh from disk, so these checks read what was saved. scout.odf was looked at
        // but not changed and must be as it was.
        PakArchive saved;
        QVERIFY(saved.Open(archive.c_str()));
        QCOMPARE(ReadEntry(saved, "units\\tank.odf"), applied);
        QCOMPARE(ReadEntry(saved, "units\\scout.odf"), std::string("[Scout]\n"));
    }

    void saveOffersTheEditorsUnappliedChangesFirst() {
        Session s;
        const fs::path archive = s.dir / "save.pak";
        const std::string before = "[Scout]\r\nmaxHealth = 300\r\n";
        WriteArchive(archive, {"units"}, {{"units", "scout.odf", before}});
        QVERIFY(s.Start({archive.string()}));
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        s.SelectFolder("units");
        QVERIFY(s.PreviewOf("scout.odf"));
        auto* editor = s.Preview()->findChild<TextEntryEditor*>();
        QVERIFY(editor);
        QPlainTextEdit* edit = editor->GetTextEdit();
        edit->setFocus();
        QTextCursor cursor(edit->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        // Turns 300 into 3000, which is left unapplied so that the save has something to ask
        // about.
        QTest::keyClicks(edit, "0");
        const std::string after = "[Scout]\r\nmaxHealth = 3000\r\n";
        // Opens the file anew on each call and so sees what the latest save wrote, not the archive
        // in memory.
        const auto savedEntry = [&archive] {
            PakArchive saved;
            return saved.Open(archive.c_str()) ? ReadEntry(saved, "units\\scout.odf")
                                               : std::string("unreadable");
        };

        // No: the archive is saved without the typing, which stays in the editor.
        s.prompter.answers = {PromptAnswer::No};
        s.prompter.prompts.clear();
        QVERIFY(s.Frame()->Dispatch(Command::FileSave));
        // Saving asks exactly once, even though the archive itself has no change yet.
        QCOMPARE(s.prompter.prompts.size(), std::size_t{1});
        QCOMPARE(s.prompter.prompts.front().text,
                 std::string("scout.odf has changes that are not applied. Apply them before saving?"));
        QCOMPARE(savedEntry(), before);
        QVERIFY(editor->HasUnappliedChanges());
        QVERIFY(edit->toPlainText().contains("3000"));

        // Yes: they are applied and saved.
        s.prompter.answers = {PromptAnswer::Yes};
        QVERIFY(s.Frame()->Dispatch(Command::FileSave));
        QCOMPARE(savedEntry(), after);
        QVERIFY(!editor->HasUnappliedChanges());
        // Applying changes the archive and saving clears that again, so the order must be apply
        // first and then save.
        QVERIFY(!s.app->GetDocument()->IsModified());

        // Nothing left to apply: the next save asks nothing.
        s.prompter.prompts.clear();
        QVERIFY(s.Frame()->Dispatch(Command::FileSave));
        QVERIFY(s.prompter.prompts.empty());
    }

    void appliedEntryIsCompressedAtTheLastImportDialogsLevel() {
        Session s;
        const fs::path archive = s.dir / "levels.pak";
        std::string tank;
        // The numbers jump about: i = 1 gives 919 and i = 2 gives 838. The repeated words
        // compress, while the changing digits leave room for two levels to give different results.
        for (int i = 0; i < 300; ++i) tank += "weapon" + std::to_string(i * 7919 % 1000) + " = \"gun\"\r\n";
        WriteArchive(archive, {"units"}, {{"units", "tank.odf", tank, true}});
        WriteBytes(s.dir / "mods" / "scout.odf", "[Scout]\n");
        QVERIFY(s.Start({archive.string()}));
        // An import at "Fastest compression (Level 1)".
        s.Frame()->prepareImportDialog = [](CImportDialog& dialog) {
            // The timer fires inside the dialog's own event loop, since the import call waits for
            // the dialog. With the dialog as its context, it cannot run after the dialog is gone.
            QTimer::singleShot(0, &dialog, [&dialog] {
                dialog.findChild<QComboBox*>(QStringLiteral("1020"))->setCurrentIndex(1);
                dialog.findChild<QAbstractButton*>(QStringLiteral("1"))->click();
            });
        };
        s.Frame()->ImportDroppedPaths({(s.dir / "mods" / "scout.odf").string()});
        PakArchive& open = s.app->GetDocument()->archive;
        QVERIFY(open.FindFileByPath("scout.odf"));

        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        s.SelectFolder("units");
        QVERIFY(s.PreviewOf("tank.odf"));
        auto* editor = s.Preview()->findChild<TextEntryEditor*>();
        QVERIFY(editor);
        QTextCursor cursor(editor->GetTextEdit()->document()->findBlockByNumber(0));
        editor->GetTextEdit()->setTextCursor(cursor);
        editor->GetTextEdit()->insertPlainText("// tuned\n");
        QVERIFY2(editor->Apply(), qPrintable(editor->GetProblem()));
        // The line break is inserted as a bare LF and must be stored as CR LF like the rest of the
        // entry.
        const std::string applied = "// tuned\r\n" + tank;
        QCOMPARE(ReadEntry(open, "units\\tank.odf"), applied);

        // Compresses the expected text at a given level with a buffer made by the same archive.
        // The bytes are copied in and the expanded size is set before Compress is called. The
        // error texts cannot be mistaken for compressed data.
        const auto compressed = [&](int level) {
            PakBufferHandle buffer(open.CreateBuffer());
            if (!buffer->Allocate(std::uint32_t(applied.size()), false)) return std::string("<no memory>");
            std::memcpy(buffer->GetData(), applied.data(), applied.size());
            buffer->SetUnpackedSize(std::uint32_t(applied.size()));
            if (!buffer->Compress(level)) return std::string("<not compressed>");
            return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
        };
        // Uncompress is left out here on purpose: the stored bytes themselves show which level was
        // used.
        PakBufferHandle stored(open.GetFileData(open.FindFileByPath("units\\tank.odf")));
        QVERIFY(stored);
        const std::string storedBytes(reinterpret_cast<const char*>(stored->GetData()), stored->GetSize());
        // Guards the check below. If both levels gave the same bytes, a match with level 1 would
        // prove nothing.
        QVERIFY(compressed(1) != compressed(-1));
        QVERIFY(storedBytes == compressed(1));
    }

    void saveWaitsForTheSearchInsideFilesAndRunsItAgain() {
        Session s;
        const fs::path archive = s.dir / "search-save.pak";
        // Enough bytes that the search is still going when the save begins.
        std::string text;
        while (text.size() < 256 * 1024) text += "key" + std::to_string(text.size() % 997) + " = 12345\r\n";
        // The single match is on the last line, so each entry has to be read to its end to find
        // it.
        text += "maxHealth = 3000\r\n";
        // 400 entries of a little over 256 KiB come to about 100 MiB of text for the search.
        constexpr int kEntries = 400;
        std::vector<std::string> names;
        for (int i = 0; i < kEntries; ++i) names.push_back("unit" + std::to_string(i) + ".odf");
        std::vector<Entry> entries;
        // The archive is first written with one-byte contents; the loop further down replaces them
        // with the long text.
        for (const std::string& name : names) entries.push_back({"", name.c_str(), "x"});
        WriteArchive(archive, {}, entries);
        QVERIFY(s.Start({archive.string()}));
        // Every entry's data is in the scratch data file, which the save empties.
        PakArchive& open = s.app->GetDocument()->archive;
        for (PakFile* file = open.GetFirstFile(); file; file = open.GetNextFile(file)) {
            PakBufferHandle buffer(open.CreateBuffer());
            QVERIFY(buffer->Allocate(std::uint32_t(text.size()), false));
            std::memcpy(buffer->GetData(), text.data(), text.size());
            buffer->SetUnpackedSize(std::uint32_t(text.size()));
            QVERIFY(open.SetFileData(file, buffer.get()));
            // Confirms the condition the test depends on: the data lies in the scratch file and
            // not in the archive file.
            QCOMPARE(open.GetFileDataLocation(file).source, PakDataSource::ScratchFile);
        }
        // The data was set on the archive directly, so the document is marked as changed by hand.
        // The flag being cleared after the save shows that the save went through.
        s.app->GetDocument()->SetModifiedFlag(true);

        QVERIFY(s.Frame()->Dispatch(Command::FindInArchive));
        FindDialog* find = s.Frame()->GetFindDialog();
        find->Find("", "MAXHEALTH");
        QVERIFY(find->IsSearching());
        // Looked at from inside the save, as its progress window lets events through.
        std::optional<bool> searchingDuringSave;
        QTimer::singleShot(0, find, [&] { searchingDuringSave = find->IsSearching(); });
        QVERIFY(s.Frame()->Dispatch(Command::FileSave));
        QVERIFY(!s.app->GetDocument()->IsModified());
        QVERIFY(searchingDuringSave.has_value());
        QVERIFY(!*searchingDuringSave);
        // Started again, from the start, over the saved file.
        QVERIFY(find->IsSearching());
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 30000));
        // Both places marked %1 take the same number, giving "400 line(s) in 400 file(s) found."
        // Results left over from the stopped search would make it larger.
        QCOMPARE(find->GetSummary(), QString("%1 line(s) in %1 file(s) found.").arg(kEntries));
        QCOMPARE(find->GetResults()->topLevelItemCount(), kEntries);
    }

    void editorColoursStayReadableInLightAndDarkStyles() {
        // The palette belongs to the whole application, so the original is kept and put back at
        // the end for the tests that follow.
        const QPalette original = QApplication::palette();
        for (const bool dark : {false, true}) {
            QPalette palette = original;
            palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff));
            palette.setColor(QPalette::Text, dark ? QColor(0xe0, 0xe0, 0xe0) : QColor(0x10, 0x10, 0x10));
            // Set before the editor is created, so that the editor starts with this style's
            // colours.
            QApplication::setPalette(palette);
            PakArchive archive;
            EditHistory history(archive);
            FakePrompter prompter;
            const EditedTextCompression compression;
            // The editor runs on its own here, with an empty archive and a fake prompter and
            // without a main window.
            TextEntryEditor editor(archive, history, prompter, NameCodec(), compression);
            // Three lines cover the four coloured parts: a section, a key with its value and a
            // trailing comment, and a comment line.
            const std::string text = "[Sec]\nkey = value // note\n; comment\n";
            QVERIFY(editor.Open(nullptr, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
            const QColor base = palette.color(QPalette::Base);
            // WCAG contrast of each coloured part against the editor's background.
            const auto luminance = [](const QColor& c) {
                const auto channel = [](double v) {
                    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                       0.0722 * channel(c.blueF());
            };
            // The lighter value is divided by the darker, so the order of the two does not matter.
            // White against black gives 1.05 / 0.05 = 21, and equal colours give 1.
            const auto contrast = [&](const QColor& c) {
                const double a = luminance(c) + 0.05, b = luminance(base) + 0.05;
                return std::max(a, b) / std::min(a, b);
            };
            QTextDocument* document = editor.GetTextEdit()->document();
            QSet<QRgb> colours;
            for (int line = 0; line < 3; ++line) {
                // Syntax colours are kept as extra formats on each line's layout, not in the
                // document's own character formats, so they are read from there.
                for (const QTextLayout::FormatRange& range :
                     document->findBlockByNumber(line).layout()->formats()) {
                    const QColor colour = range.format.foreground().color();
                    // 4.5 is the WCAG minimum for text of normal size.
                    QVERIFY2(contrast(colour) >= 4.5,
                             qPrintable(colour.name() + (dark ? " on dark" : " on light")));
                    colours << colour.rgb();
                }
            }
            // A set drops repeats: the two comments must share one colour, and the four kinds of
            // text must all differ.
            QCOMPARE(colours.size(), 4);  // section, key, value and comment each their own
        }
        QApplication::setPalette(original);
    }

    void draggingOutWritesCopiesIntoTheScratchDirectory() {
        Session s;
        const fs::path archive = s.dir / "drag.pak";
        WriteArchive(archive, {"units", "units\\old"},
                     {{"units", "tank.odf", "tank data", true},
                      {"units", "scout.odf", "scout data"},
                      {"units\\old", "walker.odf", "walker data"}});
        QVERIFY(s.Start({archive.string()}));
        const fs::path scratch = GetTempDirectory();
        // The scratch directory must lie inside the session's own directory, so that the folders
        // counted below come from this run. A result of 0 from find means that the path starts
        // with it.
        QVERIFY(scratch.string().find((s.dir / "tmp").string()) == 0);
        s.SelectFolder("units");
        s.ClickListRow(0);
        QVERIFY(s.Frame()->Dispatch(Command::SelectAllFiles));
        QCoreApplication::processEvents();
        QCOMPARE(s.List()->GetSelectedCount(), 2);

        // The drags this window made, each in its own folder of the scratch directory.
        const auto dragFolders = [&] {
            // Counts the names that begin with "drag-"; rfind with position 0 looks at the start
            // of the name only.
            int count = 0;
            for (const auto& entry : fs::directory_iterator(scratch))
                count += entry.path().filename().string().rfind("drag-", 0) == 0 ? 1 : 0;
            return count;
        };
        QAbstractItemModel* model = s.List()->GetDetailsView()->model();
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);
        // Calls what a view calls when a drag starts. The caller owns the returned object, hence
        // the unique_ptr.
        std::unique_ptr<QMimeData> files(model->mimeData({model->index(0, 0), model->index(1, 0)}));
        QVERIFY(files);
        // Starting the drag, hovering over this window and telling what it offers write nothing.
        QVERIFY(files->hasUrls());
        QVERIFY(files->formats().contains("text/uri-list"));
        // The window must refuse a drag that came from itself. The drop is sent as well, to show
        // that even then nothing is written.
        QDragEnterEvent hover(QPoint(50, 50), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &hover);
        QVERIFY(!hover.isAccepted());
        QDropEvent back(QPointF(50, 50), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &back);
        QCoreApplication::processEvents();
        QCOMPARE(dragFolders(), 0);
        // A drag that no target asked for leaves nothing behind.
        delete model->mimeData({model->index(0, 0)});
        QCOMPARE(dragFolders(), 0);

        // The target asks for the URLs: the entries are written then, once for all its questions.
        QList<QUrl> urls = files->urls();
        QCOMPARE(urls.size(), 2);
        QCOMPARE(files->urls(), urls);
        QCOMPARE(files->data("text/uri-list").count("\r\n"), 2);
        QCOMPARE(dragFolders(), 1);
        // A map sorts by name, so the comparison does not depend on the order of the URLs.
        std::map<std::string, std::string> written;
        for (const QUrl& url : urls) {
            QVERIFY(url.isLocalFile());
            const fs::path path = url.toLocalFile().toStdString();
            QVERIFY2(path.string().find(scratch.string()) == 0, path.c_str());
            written[path.filename().string()] = ReadBytes(path);
        }
        QCOMPARE(written, (std::map<std::string, std::string>{{"scout.odf", "scout data"},
                                                              {"tank.odf", "tank data"}}));

        // A folder from the tree comes as a directory, with what is below it.
        QAbstractItemModel* tree = s.Tree()->model();
        // The current tree item is "units". Making the object writes nothing yet, so the count
        // stays at 1 until urls() is called.
        std::unique_ptr<QMimeData> folder(tree->mimeData({s.Tree()->currentIndex()}));
        QVERIFY(folder);
        QCOMPARE(dragFolders(), 1);
        QCOMPARE(folder->urls().size(), 1);
        const fs::path top = folder->urls()[0].toLocalFile().toStdString();
        QCOMPARE(top.filename().string(), std::string("units"));
        QCOMPARE(ReadBytes(top / "old" / "walker.odf"), std::string("walker data"));
        QVERIFY(top.parent_path() !=
                fs::path(urls[0].toLocalFile().toStdString()).parent_path());  // each drag has its own folder

        // The copies a target asked for stay for the rest of the run (a file manager may still
        // be copying them after the drop).
        files.reset();
        folder.reset();
        QVERIFY(fs::exists(top / "old" / "walker.odf"));
        QCOMPARE(dragFolders(), 2);

        // A file manager's drag of the same files still imports.
        QMimeData foreign;
        foreign.setUrls(urls);
        QDragEnterEvent other(QPoint(50, 50), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.Frame(), &other);
        QVERIFY(other.isAccepted());  // a file manager's drag of the same files still imports
    }

    void anEditedCopyIsTakenBackOncePerChange() {
        Session s;
        const fs::path archive = s.dir / "edit.pak";
        const std::string first(300, 'f');
        // The two entries share a name but not a folder. Their copies must go to separate
        // directories, or the second would overwrite the first.
        WriteArchive(archive, {"a", "b"}, {{"a", "tank.odf", first, true}, {"b", "tank.odf", "second"}});
        QVERIFY(s.Start({archive.string()}));
        s.SelectFolder("a");
        s.ClickListRow(0);
        QVERIFY(s.Frame()->Dispatch(Command::EditFile));
        s.SelectFolder("b");
        s.ClickListRow(0);
        QVERIFY(s.Frame()->Dispatch(Command::EditFile));
        QCOMPARE(s.opener.opened.size(), std::size_t(2));
        QVERIFY(s.opener.opened[0].parent_path() != s.opener.opened[1].parent_path());
        QCOMPARE(s.opener.contentsWhenOpened, (std::vector<std::string>{first, "second"}));

        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.PreviewOf("tank.odf"));
        // The other program saves the first copy by writing a new file and renaming it.
        const fs::path copy = s.opener.opened[0];
        const std::string edited = "edited " + std::string(500, 'x');
        // The rename puts a new file in the place of the old one, so the change has to be noticed
        // by path. A watch tied to the old file would miss it.
        WriteBytes(copy.parent_path() / "tank.odf.tmp", edited);
        fs::rename(copy.parent_path() / "tank.odf.tmp", copy);
        // Queued in advance, because the question comes up from the event loop while the next line
        // waits.
        s.prompter.answers.push_back(PromptAnswer::Yes);
        QTRY_COMPARE_WITH_TIMEOUT(s.prompter.prompts.size(), std::size_t(1), 10000);
        QCOMPARE(s.prompter.prompts[0].text,
                 std::string("tank.odf was changed by another program. Update it in the archive?"));
        // Leaves time for a second notice of the same change, which must not lead to a second
        // question.
        QTest::qWait(600);
        QCOMPARE(s.prompter.prompts.size(), std::size_t(1));  // one question for one change
        QVERIFY(s.app->GetDocument()->IsModified());
        // The list shows the change; the file selected before stays selected and previewed.
        QCOMPARE(s.List()->GetSelectedCount(), 1);
        QCOMPARE(s.List()->GetList().GetFocusedSelectedFile(),
                 s.app->GetDocument()->archive.FindFileByPath("b\\tank.odf"));
        // Both entries have the heading "tank.odf", so the text "second" is what shows that the
        // preview still belongs to the one in folder b.
        QTRY_VERIFY(!s.Preview()->IsBusy() && s.Preview()->GetHeading() == "tank.odf");
        QCOMPARE(s.Preview()->GetText(), QString("second"));
        PakArchive& pak = s.app->GetDocument()->archive;
        PakFile* entry = pak.FindFileByPath("a\\tank.odf");
        // The entry was compressed before and must be compressed again after the update; its data
        // is therefore expanded before the comparison.
        QVERIFY(entry && entry->IsCompressed());
        PakBufferHandle data(pak.GetFileData(entry));
        QVERIFY(data && data->Uncompress());
        QCOMPARE(std::string(reinterpret_cast<const char*>(data->GetData()), data->GetSize()), edited);

        // Undo puts the entry's old data back, Redo the edited copy's.
        QVERIFY(s.Frame()->Dispatch(Command::Undo));
        entry = pak.FindFileByPath("a\\tank.odf");
        PakBufferHandle undone(pak.GetFileData(entry));
        QVERIFY(undone && undone->Uncompress());
        QCOMPARE(std::string(reinterpret_cast<const char*>(undone->GetData()), undone->GetSize()), first);
        QVERIFY(s.Frame()->Dispatch(Command::Redo));
        PakBufferHandle redone(pak.GetFileData(entry));
        QVERIFY(redone && redone->Uncompress());
        QCOMPARE(std::string(reinterpret_cast<const char*>(redone->GetData()), redone->GetSize()), edited);

        // No leaves the archive alone; a new archive ends the watch.
        WriteBytes(s.opener.opened[1], "changed too");
        s.prompter.answers.push_back(PromptAnswer::No);
        // Checks the copy's directory directly, without waiting for a change notice. The queued No
        // must leave the entry as it was.
        s.Frame()->CheckEditedCopies(QString::fromStdString(s.opener.opened[1].parent_path().string()));
        QCOMPARE(s.prompter.prompts.size(), std::size_t(2));
        PakBufferHandle second(pak.GetFileData(pak.FindFileByPath("b\\tank.odf")));
        QCOMPARE(std::string(reinterpret_cast<const char*>(second->GetData()), second->GetSize()),
                 std::string("second"));
        // Clears the earlier accepted change, so that New has no unsaved work to ask about.
        s.app->GetDocument()->SetModifiedFlag(false);
        QVERIFY(s.Frame()->Dispatch(Command::FileNew));
        QVERIFY(s.Frame()->GetEditedCopies()->GetCopies().empty());
    }

    // Saves a picture of a text entry being edited in the preview pane when
    // TOLVANE_EDITOR_SCREENSHOT names a file.
    void editorScreenshot() {
        Session s;
        const fs::path archive = s.dir / "units.pak";
        WriteArchive(
            archive, {"units"},
            {{"units", "tank.odf",
              "[GameObjectClass]\r\n// the heavy tank of the first campaign\r\nclassLabel = \"tank\"\r\n"
              "maxHealth = 3000\r\narmorClass = H // heavy\r\n\r\n[WeaponClass]\r\nordName = \"shell\"\r\n"
              "damage = 450\r\n",
              true},
             {"units", "scout.odf", "[GameObjectClass]\r\nclassLabel = \"scout\"\r\n", true},
             {"units", "walker.odf", "[GameObjectClass]\r\n", true}});
        QVERIFY(s.Start({archive.string()}));
        s.Frame()->resize(1000, 480);
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        s.SelectFolder("units");
        QVERIFY(s.PreviewOf("tank.odf"));
        QVERIFY(s.Preview()->IsEditing());
        auto* editor = s.Preview()->findChild<TextEntryEditor*>();
        // Block 3 is the maxHealth line. The typed 0 makes 30000 and is not applied, so the
        // picture shows the editor with a pending change.
        QTextCursor cursor(editor->GetTextEdit()->document()->findBlockByNumber(3));
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor->GetTextEdit()->setTextCursor(cursor);
        QTest::keyClicks(editor->GetTextEdit(), "0");
        QCoreApplication::processEvents();
        const QImage picture = s.Frame()->grab().toImage();
        QVERIFY(!picture.isNull());
        // Without the variable getenv gives null and nothing is saved, but the steps before it
        // have still been checked.
        if (const char* target = std::getenv("TOLVANE_EDITOR_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
    }

    // Saves a picture of Find in Archive's search inside files beside the line it shows when
    // TOLVANE_SEARCH_SCREENSHOT names a file.
    void searchScreenshot() {
        Session s;
        const fs::path archive = s.dir / "units.pak";
        WriteArchive(
            archive, {"units", "units\\heavy"},
            {{"units", "tank.odf",
              "[GameObjectClass]\r\nclassLabel = \"tank\"\r\nmaxHealth = 3000\r\narmorClass = H\r\n", true},
             {"units", "scout.odf", "[GameObjectClass]\r\nclassLabel = \"scout\"\r\nmaxHealth = 900\r\n",
              true},
             {"units\\heavy", "walker.odf", "[GameObjectClass]\r\n// slow but tough\r\nmaxHealth = 7000\r\n",
              true},
             {"units", "readme.txt", "Balance notes: maxHealth was raised for the walker.\r\n"}});
        QVERIFY(s.Start({archive.string()}));
        s.Frame()->resize(900, 480);
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        QVERIFY(s.Frame()->Dispatch(Command::FindInArchive));
        FindDialog* find = s.Frame()->GetFindDialog();
        find->GetContentBox()->setText("maxhealth");
        QTest::keyClick(find->GetContentBox(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([find] { return !find->IsSearching(); }, 10000));
        QTreeWidgetItem* walker = find->GetResults()->findItems("walker.odf", Qt::MatchExactly).value(0);
        QVERIFY(walker);
        // Emitting the signal does not move the selection, so the row is made current first and
        // appears selected in the picture.
        find->GetResults()->setCurrentItem(walker);
        emit find->GetResults()->itemActivated(walker, 0);
        // In walker.odf the match is on the third line, after the section and the comment. Waiting
        // for the cursor ensures that the picture shows it.
        QVERIFY(QTest::qWaitFor([&s] { return s.Preview()->GetCursorLine() == 3; }, 10000));
        QCoreApplication::processEvents();
        // The two windows side by side in one picture.
        const QImage frame = s.Frame()->grab().toImage();
        // The dialog takes the main window's height, so that the two fit side by side.
        find->resize(620, frame.height());
        const QImage dialog = find->grab().toImage();
        QImage picture(frame.width() + dialog.width(), std::max(frame.height(), dialog.height()),
                       QImage::Format_RGB32);
        // White fills what neither window covers, should their heights still differ.
        picture.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is used further.
            QPainter painter(&picture);
            painter.drawImage(0, 0, frame);
            painter.drawImage(frame.width(), 0, dialog);
        }
        QVERIFY(!picture.isNull());
        if (const char* target = std::getenv("TOLVANE_SEARCH_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
    }

    // Saves a picture of the preview pane beside a filtered list when TOLVANE_PREVIEW_SCREENSHOT
    // names a file (scripts/screenshot.sh).
    void screenshot() {
        Session s;
        const fs::path archive = s.dir / "units.pak";
        WriteArchive(
            archive, {"units", "units\\textures"},
            {{"units", "tank.odf", "[GameObjectClass]\nclassLabel = \"tank\"\nmaxHealth = 3000\n", true},
             {"units", "scout.odf", "[GameObjectClass]\nclassLabel = \"scout\"\n", true},
             {"units", "tank_camo.tga", PatternTga(280, 210), true},
             {"units", "tank_desert.tga", PatternTga(64, 64), true},
             {"units", "tank.msh", std::string(9000, '\x11'), true},
             {"units", "tank_fire.wav", WaveBytes()},
             {"units", "scout.tga", PatternTga(32, 32), true},
             {"units", "walker.odf", "[GameObjectClass]\n", true}});
        QVERIFY(s.Start({archive.string()}));
        s.Frame()->resize(1000, 540);
        QVERIFY(s.Frame()->Dispatch(Command::ViewPreviewPane));
        s.SelectFolder("units");
        // Leaves the five files whose names contain "tank" and hides the two scout files and
        // walker.odf.
        s.Frame()->GetFilterBox()->setText("tank");
        // The 280 by 210 pattern is the largest image here; the check after it makes sure that it
        // is shown as an image before the picture is taken.
        QVERIFY(s.PreviewOf("tank_camo.tga"));
        QCOMPARE(s.Preview()->GetShown(), PreviewPane::Shown::Image);
        QCoreApplication::processEvents();
        const QImage picture = s.Frame()->grab().toImage();
        QVERIFY(!picture.isNull());
        if (const char* target = std::getenv("TOLVANE_PREVIEW_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
    }
};

QTEST_MAIN(DesktopToolsTest)
#include "DesktopTools_test.moc"
