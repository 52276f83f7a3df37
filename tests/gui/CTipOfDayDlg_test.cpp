// The Tip of the Day dialog across openings, with a real tip file and settings file.
#include "app/qt/CTipOfDayDlg.h"
#include "TestSupport.h"
#include "app/IniSettingsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

template <typename Control>
Control* Find(QWidget& dialog, const char* id) {
    return dialog.findChild<Control*>(QString::fromLatin1(id));
}

QString ShownTip(QWidget& dialog) { return Find<QLabel>(dialog, "1004")->text(); }

// Expected both for a missing tip file and for one in which no line counts as a tip.
const QString kNoTips = QStringLiteral("Tips file does not exist in the prescribed directory");

}  // namespace

// The tests reopen the dialog on the same store and check what passes from one opening to the
// next. Settings are written when the dialog is destroyed, not when it is hidden, so the tests
// control its lifetime with blocks or a unique_ptr and read the store afterwards.
class CTipOfDayDlgTest : public QObject {
    Q_OBJECT

private slots:
    void TipsFollowEachOtherAcrossOpenings() {
        TempDir dir;
        // Lines that are empty or begin with a semicolon or a tab are skipped. A leading space
        // does not disqualify a line and is kept, and the "\r" before a line end is removed, which
        // leaves three tips: A, B and " Tip C".
        WriteBytes(dir / "Tolvane.tip", "; comment\nTip A\n\n\tindented\nTip B\r\n Tip C\n");
        IniSettingsStore store(dir / "tolvane.cfg");
        {
            CTipOfDayDlg dialog(store, dir / "Tolvane.tip");
            dialog.show();
            QCOMPARE(ShownTip(dialog), QStringLiteral("Tip A\n"));
            QPushButton* next = Find<QPushButton>(dialog, "1002");
            QVERIFY(next->isEnabled());
            QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(ShownTip(dialog), QStringLiteral("Tip B\n"));
            QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(ShownTip(dialog), QStringLiteral(" Tip C\n"));
            QTest::mouseClick(Find<QPushButton>(dialog, "1"), Qt::LeftButton);
        }
        // NextTip counts from 0 and names the tip to show next. A, B and C are 0, 1 and 2, so
        // after C it is 3, one past the end; the wrap to the first tip happens on reading.
        QCOMPARE(store.GetProfileInt("Settings", "NextTip", -1), 3);
        QCOMPARE(store.GetProfileInt("Settings", "ShowTip", -1), 1);
        {
            // Past the last tip: the next opening starts again at the first.
            CTipOfDayDlg dialog(store, dir / "Tolvane.tip");
            QCOMPARE(ShownTip(dialog), QStringLiteral("Tip A\n"));
            QTest::mouseClick(Find<QPushButton>(dialog, "1002"), Qt::LeftButton);
        }
        // Opening showed A after the wrap and Next showed B, so C, number 2, is due. No Close was
        // clicked: NextTip is stored without it.
        QCOMPARE(store.GetProfileInt("Settings", "NextTip", -1), 2);
        {
            CTipOfDayDlg dialog(store, dir / "Tolvane.tip");
            QCOMPARE(ShownTip(dialog), QStringLiteral(" Tip C\n"));
            QTest::mouseClick(Find<QPushButton>(dialog, "1002"), Qt::LeftButton);
            // The wrap also happens within one opening: Next after C gives A, which leaves 1 to be
            // stored.
            QCOMPARE(ShownTip(dialog), QStringLiteral("Tip A\n"));
        }
        QCOMPARE(store.GetProfileInt("Settings", "NextTip", -1), 1);
    }

    void CheckBoxIsStoredOnCloseButNotOnEscape_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<int>("storedShowTip");
        QTest::newRow("Close takes the check box") << false << 0;
        // Escape still stores ShowTip, but with the value the dialog opened with: 1, the default,
        // since the store starts empty.
        QTest::newRow("Escape keeps the setting") << true << 1;
    }
    void CheckBoxIsStoredOnCloseButNotOnEscape() {
        QFETCH(bool, byEscape);
        QFETCH(int, storedShowTip);
        TempDir dir;
        WriteBytes(dir / "Tolvane.tip", "Only tip\n");
        IniSettingsStore store(dir / "tolvane.cfg");
        // On the heap so that the test can look at the store after closing but before destruction.
        auto dialog = std::make_unique<CTipOfDayDlg>(store, dir / "Tolvane.tip");
        dialog->show();
        QCheckBox* showAtStartUp = Find<QCheckBox>(*dialog, "1001");
        QVERIFY(showAtStartUp->isChecked());
        showAtStartUp->click();
        // Next Tip changes only the tip: the untick just made is kept.
        QTest::mouseClick(Find<QPushButton>(*dialog, "1002"), Qt::LeftButton);
        QVERIFY(!showAtStartUp->isChecked());
        if (byEscape)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(Find<QPushButton>(*dialog, "1"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        // Nothing is stored until the dialog goes.
        QCOMPARE(store.GetProfileInt("Settings", "ShowTip", -1), -1);
        dialog.reset();
        QCOMPARE(store.GetProfileInt("Settings", "ShowTip", -1), storedShowTip);
    }

    void NoTips_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("nextEnabled");
        QTest::newRow("no tip file") << false << false;
        // The file can be opened, so Next stays enabled even though it yields no tip.
        QTest::newRow("only skipped lines") << true << true;
    }
    void NoTips() {
        QFETCH(bool, fileExists);
        QFETCH(bool, nextEnabled);
        TempDir dir;
        if (fileExists) WriteBytes(dir / "Tolvane.tip", ";comment\n\n\ttabbed\n");
        // A starting value that is neither the default nor a first tip, so any change to it would
        // show at the end.
        WriteBytes(dir / "tolvane.cfg", "[Settings]\nNextTip=2\n");
        IniSettingsStore store(dir / "tolvane.cfg");
        {
            CTipOfDayDlg dialog(store, dir / "Tolvane.tip");
            dialog.show();
            QCOMPARE(ShownTip(dialog), kNoTips);
            QPushButton* next = Find<QPushButton>(dialog, "1002");
            QCOMPARE(next->isEnabled(), nextEnabled);
            if (nextEnabled) {
                QTest::mouseClick(next, Qt::LeftButton);
                QCOMPARE(ShownTip(dialog), kNoTips);
            }
        }
        // With no tip shown the position does not move, not even after a click on Next.
        QCOMPARE(store.GetProfileInt("Settings", "NextTip", -1), 2);
    }
};

QTEST_MAIN(CTipOfDayDlgTest)
#include "CTipOfDayDlg_test.moc"
