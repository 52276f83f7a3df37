// End to end: Compare With in the real main window, on two archives the test writes.
#include "WindowSession.h"
#include "ui/CommandIds.h"
#include "ui/qt/CompareDialog.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

// Encodes a one-colour image in memory. PNG is lossless, so the tests can compare pixels with the
// exact colour given here.
std::string PngBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Adds to the shared window session what the comparison tests look at: the dialog, its rows and a
// wait for its end. The destructor ends the application while the base class's members still
// exist, and does nothing if it was never started.
class Session : public WindowSession {
public:
    ~Session() {
        if (app) app->ExitInstance();
    }
    // Null until a comparison has been started, which the test of an unsaved archive relies on.
    CompareDialog* Compare() const { return Frame()->GetCompareDialog(); }
    // Runs the event loop until the dialog exists and has stopped working, for 20 seconds at most.
    // It returns true after a cancelled comparison as well as a finished one.
    bool Settle() const {
        return QTest::qWaitFor([this] { return Compare() && !Compare()->IsRunning(); }, 20000);
    }
    // Joins the three columns into one string for each row, as in "Renamed: old_name.txt |
    // new_name.txt". A file found on one side leaves the other name empty, as in "Only in this
    // archive: gone.txt | ".
    QStringList Rows() const {
        QStringList rows;
        QTreeWidget* list = Compare()->GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << item->text(0) + ": " + item->text(1) + " | " + item->text(2);
        }
        return rows;
    }
    void Choose(int row) const {
        Compare()->GetList()->setCurrentItem(Compare()->GetList()->topLevelItem(row));
        QCoreApplication::processEvents();
    }
};

// Gives the comparison a case of each outcome: tank.odf and camo.png differ, scout.odf is equal,
// old_name.txt and new_name.txt hold the same bytes, and gone.txt and added.txt exist on one side.
// The last value of scout.odf's entry differs between the archives, yet the file must count as the
// same.
void WriteVersions(const fs::path& mine, const fs::path& other) {
    WriteArchive(mine, {"units", "textures"},
                 {{"units", "tank.odf", "[GameObjectClass]\nmaxHealth = 3000\narmor = 2\nspeed = 10\n", true},
                  {"units", "scout.odf", "[GameObjectClass]\nspeed = 20\n", true},
                  {"textures", "camo.png", PngBytes(8, 8, QColor(70, 105, 55))},
                  {"", "old_name.txt", "moved bytes\n", true},
                  {"", "gone.txt", "only here\n"}});
    WriteArchive(
        other, {"units", "textures"},
        {{"units", "tank.odf", "[GameObjectClass]\nmaxHealth = 3500\narmor = 2\nspeed = 10\nturbo = 1\n"},
         {"units", "scout.odf", "[GameObjectClass]\nspeed = 20\n"},
         {"textures", "camo.png", PngBytes(8, 8, QColor(160, 120, 70))},
         {"", "new_name.txt", "moved bytes\n"},
         {"", "added.txt", "only there\n", true}});
}

}  // namespace

class CompareTest : public QObject {
    Q_OBJECT

private slots:
    void fileMenuEndsWithCompareWith() {
        Session s;
        const fs::path mine = s.dir / "mine.pak";
        WriteVersions(mine, s.dir / "other.pak");
        QVERIFY(s.Start({mine.string()}));
        QMenu* file = s.Frame()->menuBar()->actions().front()->menu();
        QVERIFY(file);
        const QList<QAction*> actions = file->actions();
        QCOMPARE(actions.back()->text(), QStringLiteral("&Compare With..."));
        QCOMPARE(actions.back(), s.Frame()->GetMenuAction(Command::CompareWith));
        // Stays -1 when no Exit entry is found, which fails the check below. Exit must come before
        // the last entry, which is Compare With.
        int exit = -1;
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->text().startsWith("E&xit")) exit = i;
        QVERIFY(exit >= 0 && exit < actions.size() - 1);
    }

    void anArchiveNeverSavedIsNotCompared() {
        Session s;
        QVERIFY(s.Start({}));
        QVERIFY(s.Doc()->GetPathName().empty());
        // The archive gets an entry but still has no path, so it is the missing saved file that
        // stops the command and not an empty archive.
        QVERIFY(s.Doc()->archive.AddFile("new.txt", nullptr));
        s.Frame()->Dispatch(Command::CompareWith);
        QCOMPARE(s.PromptTexts(),
                 std::vector<std::string>({"Save the archive first: the comparison reads its saved file."}));
        QVERIFY(!s.Compare());
    }

    void listsTheDifferencesAndShowsBothVersions() {
        Session s;
        const fs::path mine = s.dir / "mine.pak";
        const fs::path other = s.dir / "other.pak";
        WriteVersions(mine, other);
        QVERIFY(s.Start({mine.string()}));
        s.Frame()->CompareWith(other);
        QVERIFY(s.Compare() && s.Compare()->isVisible());
        QVERIFY(s.Settle());
        QCOMPARE(
            s.Compare()->GetStatus(),
            QStringLiteral("1 only in this archive, 1 only in the other, 2 changed, 1 renamed, 1 the same"));
        // The rows come in groups: other side only, this side only, renamed, changed. The equal
        // scout.odf is counted in the status but not listed. The row numbers passed to Choose
        // below depend on this order: 1 is gone.txt, 3 is camo.png and 4 is tank.odf.
        QCOMPARE(s.Rows(),
                 QStringList({"Only in the other archive:  | added.txt", "Only in this archive: gone.txt | ",
                              "Renamed: old_name.txt | new_name.txt",
                              "Changed: textures\\camo.png | textures\\camo.png",
                              "Changed: units\\tank.odf | units\\tank.odf"}));

        s.Choose(4);
        // The left text ends with one more empty line than the stored file. It stands opposite
        // "turbo = 1", so that both sides have the same number of lines and stay level.
        QCOMPARE(s.Compare()->GetLeftText()->toPlainText(),
                 QStringLiteral("[GameObjectClass]\nmaxHealth = 3000\narmor = 2\nspeed = 10\n\n"));
        QCOMPARE(s.Compare()->GetRightText()->toPlainText(),
                 QStringLiteral("[GameObjectClass]\nmaxHealth = 3500\narmor = 2\nspeed = 10\nturbo = 1\n"));
        // One mark per line: 1 for the changed maxHealth line, 3 for the line that only the right
        // side has, and 0 for equal lines. The two marks that are not 0 match the two highlighted
        // selections.
        QCOMPARE(s.Compare()->GetShownMarks(), std::vector<int>({0, 1, 0, 0, 3}));
        QCOMPARE(s.Compare()->GetLeftText()->extraSelections().size(), 2);
        QVERIFY(s.Compare()->GetLeftText()->isVisible());

        s.Choose(3);
        QVERIFY(s.Compare()->GetLeftPicture()->isVisible());
        QCOMPARE(s.Compare()->GetLeftPicture()->pixmap().toImage().pixelColor(2, 2), QColor(70, 105, 55));
        QCOMPARE(s.Compare()->GetRightPicture()->pixmap().toImage().pixelColor(2, 2), QColor(160, 120, 70));

        // A file of one archive only has nothing to set beside it.
        s.Choose(1);
        QVERIFY(!s.Compare()->GetLeftText()->isVisible());
        QVERIFY(!s.Compare()->GetLeftPicture()->isVisible());
    }

    void aLongComparisonCanBeCancelled() {
        Session s;
        const fs::path mine = s.dir / "mine.pak";
        const fs::path other = s.dir / "other.pak";
        // The names are complete before the loop below takes their c_str() pointers, since growing
        // the vector later could move the strings.
        std::vector<std::string> names;
        for (int i = 0; i < 20000; ++i) names.push_back("e" + std::to_string(i) + ".txt");
        std::vector<Entry> a;
        std::vector<Entry> b;
        for (const std::string& name : names) {
            a.push_back({"", name.c_str(), name + " version one\n"});
            b.push_back({"", name.c_str(), name + " version two\n"});
        }
        WriteArchive(mine, {}, a);
        WriteArchive(other, {}, b);
        QVERIFY(s.Start({mine.string()}));
        s.Frame()->CompareWith(other);
        // CompareWith returns while the work goes on, and 20000 differing entries keep it busy
        // long enough for the click on Cancel to arrive.
        QVERIFY(s.Compare()->IsRunning());
        QVERIFY(s.Compare()->GetCancelButton()->isEnabled());
        QTest::mouseClick(s.Compare()->GetCancelButton(), Qt::LeftButton);
        QVERIFY(s.Settle());
        QCOMPARE(s.Compare()->GetStatus(), QStringLiteral("The comparison was cancelled."));
        // A cancelled run leaves no partial list.
        QCOMPARE(s.Compare()->GetList()->topLevelItemCount(), 0);

        // Run again to the end, it lists every entry as changed.
        s.Frame()->CompareWith(other);
        QVERIFY(s.Settle());
        QCOMPARE(s.Compare()->GetList()->topLevelItemCount(), 20000);
    }

    // Saves a picture of the comparison when TOLVANE_COMPARE_SCREENSHOT names a file.
    void screenshot() {
        Session s;
        const fs::path mine = s.dir / "mine.pak";
        const fs::path other = s.dir / "other.pak";
        WriteVersions(mine, other);
        QVERIFY(s.Start({mine.string()}));
        s.Frame()->CompareWith(other);
        QVERIFY(s.Settle());
        s.Choose(4);
        // The picture is taken and checked on each run; the environment variable only decides
        // whether it is saved.
        const QImage picture = s.Compare()->grab().toImage();
        QVERIFY(!picture.isNull());
        if (const char* target = std::getenv("TOLVANE_COMPARE_SCREENSHOT"))
            QVERIFY(picture.save(QString::fromLocal8Bit(target)));
    }
};

QTEST_MAIN(CompareTest)
#include "Compare_test.moc"
