// The settings dialog reading and writing a real settings file, on Qt's offscreen platform.
#include "app/qt/CSettingsDialog.h"
#include "TestSupport.h"
#include "app/IniSettingsStore.h"
#include "app/qt/ShellWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

// The two tests that press OK loop over this list and expect "1" under each name. "SaveInPlace" is
// not in it, because it is off by default and has a test of its own.
const char* const kKeys[] = {"ConfirmFileDelete", "ConfirmFolderDelete", "ShowTip", "OpenLastArchive"};

// Looks a control up by its object name and its type together, and gives null when no child
// matches both. The tests use the same ids for check boxes, radio buttons and push buttons.
template <typename Control>
Control* Find(QWidget& dialog, const char* id) {
    return dialog.findChild<Control*>(QString::fromLatin1(id));
}

// The four controls as a string: 1025 1024 1023 and the radio button that is on ("1001"/"1002").
QString ControlState(QWidget& dialog) {
    QString state;
    for (const char* id : {"1025", "1024", "1023"})
        state += Find<QCheckBox>(dialog, id)->isChecked() ? '1' : '0';
    // Just one radio button is read: when 1002 is off, the string says 1001. With everything on
    // the result is "111 1002".
    state +=
        Find<QRadioButton>(dialog, "1002")->isChecked() ? QStringLiteral(" 1002") : QStringLiteral(" 1001");
    return state;
}

}  // namespace

class CSettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this table with the test of the same name without "_data" and runs that test
    // once per row.
    void OpensWithStoredValues_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        // A null string means that no file is written at all, which the test tells apart with
        // isNull(). The row pins the defaults: all on.
        QTest::newRow("no settings file") << QString() << "111 1002";
        QTest::newRow("stored 5 reads as on") << "[Settings]\nConfirmFileDelete=5\nConfirmFolderDelete=5\n"
                                                 "ShowTip=5\nOpenLastArchive=5\n"
                                              << "111 1002";
        QTest::newRow("stored 0") << "[Settings]\nConfirmFileDelete=0\nConfirmFolderDelete=0\n"
                                     "ShowTip=0\nOpenLastArchive=0\n"
                                  << "000 1001";
        // Section and key names are matched without regard to case. ConfirmFileDelete=0 clears
        // 1025, the absent ConfirmFolderDelete leaves 1024 at its default of on, ShowTip=1 sets
        // 1023, and OpenLastArchive=0 selects 1001, hence "011 1001".
        QTest::newRow("mixed, other case")
            << "[settings]\nconfirmfiledelete=0\nShowTip=1\nOPENLASTARCHIVE=0\n"
            << "011 1001";
    }
    void OpensWithStoredValues() {
        QFETCH(QString, file);
        QFETCH(QString, shown);
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        if (!file.isNull()) WriteBytes(path, file.toStdString());
        IniSettingsStore store(path);
        CSettingsDialog dialog(store);
        QCOMPARE(ControlState(dialog), shown);
    }

    void OkWritesAllFourKeysAsZeroOrOne() {
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        // The stored 5 has to come back as the text "1", and the three absent keys have to be
        // written with their default. View Style holds 3 because the later read falls back to 1,
        // so a lost key would show.
        WriteBytes(path, "[Settings]\nConfirmFolderDelete=5\nView Style=3\n");
        IniSettingsStore store(path);
        CSettingsDialog dialog(store);
        dialog.show();
        QTest::mouseClick(Find<QPushButton>(dialog, "1"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // A second store on the same path reads what reached the file, without leaning on the
        // object that the dialog wrote through.
        IniSettingsStore reread(path);
        for (const char* key : kKeys)
            QCOMPARE(reread.GetProfileString("Settings", key, "missing"), std::string("1"));
        // Keys the dialog does not own stay as they were.
        QCOMPARE(reread.GetProfileInt("Settings", "View Style", 1), 3);
    }

    void OkWritesWhatTheControlsShow() {
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        IniSettingsStore store(path);
        CSettingsDialog dialog(store);
        dialog.show();
        // With no settings file the boxes start checked, so one click turns each off. 1024 is left
        // alone and must be written as 1.
        Find<QCheckBox>(dialog, "1025")->click();
        Find<QCheckBox>(dialog, "1023")->click();
        Find<QRadioButton>(dialog, "1001")->click();
        QTest::mouseClick(Find<QPushButton>(dialog, "1"), Qt::LeftButton);
        IniSettingsStore reread(path);
        // The fallback of -1 keeps a key that was never written apart from a stored 0.
        QCOMPARE(reread.GetProfileInt("Settings", "ConfirmFileDelete", -1), 0);
        QCOMPARE(reread.GetProfileInt("Settings", "ConfirmFolderDelete", -1), 1);
        QCOMPARE(reread.GetProfileInt("Settings", "ShowTip", -1), 0);
        QCOMPARE(reread.GetProfileInt("Settings", "OpenLastArchive", -1), 0);
    }

    // The check box after the others: off by default, shown as stored, written on OK.
    void SaveInPlaceIsRememberedAfterTheOtherControls() {
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        {
            // The block ends the first dialog and its store before the file is read again.
            IniSettingsStore store(path);
            CSettingsDialog dialog(store);
            auto* box = Find<QCheckBox>(dialog, "1026");
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Save changes in place (faster on large archives)"));
            QVERIFY(!box->isChecked());
            QCOMPARE(Find<QCheckBox>(dialog, "1025")->nextInFocusChain(), box);
            dialog.show();
            box->click();
            QTest::mouseClick(Find<QPushButton>(dialog, "1"), Qt::LeftButton);
        }
        IniSettingsStore reread(path);
        QCOMPARE(reread.GetProfileInt("Settings", "SaveInPlace", -1), 1);
        CSettingsDialog again(reread);
        QVERIFY(Find<QCheckBox>(again, "1026")->isChecked());
    }

    void CancelWritesNothing_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape key") << true;
    }
    void CancelWritesNothing() {
        QFETCH(bool, byEscape);
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        // ShowTip=5 would turn into 1 on any write, so comparing the exact bytes also catches a
        // rewrite that keeps the meaning.
        const std::string before = "[Settings]\nShowTip=5\n";
        WriteBytes(path, before);
        IniSettingsStore store(path);
        CSettingsDialog dialog(store);
        dialog.show();
        // Two controls are changed first, so that cancelling has something to discard.
        Find<QCheckBox>(dialog, "1023")->click();
        Find<QCheckBox>(dialog, "1024")->click();
        if (byEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(Find<QPushButton>(dialog, "2"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(ReadBytes(path), before);
    }

    // The command's entry point runs the dialog modally; OK there writes the file as well.
    void ModalRunFromTheCommand() {
        TempDir dir;
        const auto path = dir / "tolvane.cfg";
        IniSettingsStore store(path);
        // The timer is set before the call because ShowSettingsDialog does not return until the
        // dialog ends; it fires inside the dialog's own event loop.
        QTimer::singleShot(0, [] {
            // Whatever is found, the modal run must end; the checks below tell what happened.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* ok = Find<QPushButton>(*modal, "1")) QTest::mouseClick(ok, Qt::LeftButton);
                modal->close();
            }
        });
        ShellWindows::ShowSettingsDialog(nullptr, store);
        QVERIFY(!QApplication::activeModalWidget());
        // No file existed before the run, so its presence shows that OK was taken; a dialog that
        // was merely closed would leave none.
        QVERIFY(std::filesystem::exists(path));
        IniSettingsStore reread(path);
        for (const char* key : kKeys)
            QCOMPARE(reread.GetProfileString("Settings", key, "missing"), std::string("1"));
    }
};

QTEST_MAIN(CSettingsDialogTest)
#include "CSettingsDialog_test.moc"
