// The export and import dialogs: their controls, what they show on opening, and what OK hands back.
#include "core/Fakes.h"
#include "transfer/qt/CExportDialog.h"
#include "transfer/qt/CImportDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Looks a control up by its object name, which in these dialogs is its number as text. An id that
// is absent or belongs to another widget type ends the whole run through qFatal, so callers use
// the pointer without a null check.
template <typename Widget>
Widget* Control(QWidget& dialog, const char* id) {
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(id));
    if (!widget) qFatal("no control %s", id);
    return widget;
}

// Asking for the abstract base matches push buttons, radio buttons and check boxes alike.
QAbstractButton* Button(QWidget& dialog, const char* id) { return Control<QAbstractButton>(dialog, id); }

// The ids of the controls that Tab visits, starting at OK, in the order it visits them.
QStringList TabOrder(QWidget& dialog, int count) {
    QStringList ids;
    QWidget* widget = Button(dialog, "1");
    while (ids.size() < count) {
        // The focus chain also runs through labels and unnamed inner widgets, so only named
        // widgets that accept Tab are counted. Whether a widget is enabled is not looked at, which
        // is why the disabled type list 1008 still appears in the expected order.
        if (!widget->objectName().isEmpty() && (widget->focusPolicy() & Qt::TabFocus))
            ids.push_back(widget->objectName());
        widget = widget->nextInFocusChain();
        // The focus chain is a ring. Without this stop a dialog with fewer than `count` stops
        // would be walked round again and its ids listed twice.
        if (widget == Button(dialog, "1")) break;
    }
    return ids;
}

QStringList Listed(QWidget& dialog) {
    QStringList texts;
    auto* list = Control<QListWidget>(dialog, "1013");
    for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text());
    return texts;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first to
// fill its rows. The tests open dialogs with show, which returns at once, so they can click the
// controls themselves. Each test builds its own fakes and dialogs, so none depends on another
// having run.
class TransferDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void ExportFirstUseShowsTheDefaults() {
        FakeSettingsStore settings;
        CExportDialog dialog(settings);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("PAK Export"));
        QCOMPARE(Control<QLineEdit>(dialog, "1000")->text(), QString());
        QVERIFY(!Button(dialog, "1005")->isChecked());
        QVERIFY(!Button(dialog, "1006")->isChecked());
        QVERIFY(!Button(dialog, "1007")->isChecked());
        auto* types = Control<QComboBox>(dialog, "1008");
        QCOMPARE(types->currentText(), QStringLiteral("bmp"));
        QVERIFY(!types->isEnabled());
        QCOMPARE(types->count(), 21);
        // The strict comparison proves two things: the entries are sorted, and no type appears
        // twice.
        for (int row = 1; row < types->count(); ++row)
            QVERIFY(types->itemText(row - 1) < types->itemText(row));
        QVERIFY(Button(dialog, "1001")->isChecked());
        QCOMPARE(Button(dialog, "1003")->text(),
                 QStringLiteral(" all files && folders in the selected folder "));
        QCOMPARE(dialog.focusWidget(), Button(dialog, "1"));
        QCOMPARE(TabOrder(dialog, 12), QStringList({"1", "2", "1009", "1000", "1001", "1002", "1003", "1004",
                                                    "1005", "1006", "1007", "1008"}));
        dialog.reject();
        // Opening and cancelling must leave the store untouched, defaults included.
        QVERIFY(settings.writes.empty());
    }

    // IsScopeEnabled is scope >= preset, so each step up in the preset turns one more radio off.
    // Preset 2 gives n for scopes 0 and 1 and y for 2 and 3, hence "nnyy".
    void ExportOffersNoScopeBelowThePreset_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("enabled");  // one letter per radio 1001..1004
        QTest::newRow("selected files") << 0 << "yyyy";
        QTest::newRow("folder files") << 1 << "nyyy";
        QTest::newRow("folder tree") << 2 << "nnyy";
        QTest::newRow("archive") << 3 << "nnny";
    }
    void ExportOffersNoScopeBelowThePreset() {
        QFETCH(int, preset);
        QFETCH(QString, enabled);
        FakeSettingsStore settings;
        CExportDialog dialog(settings);
        // Has to come before show: the model takes its preset from m_nScope when the dialog
        // initialises, and later changes count as the user's choice.
        dialog.GetModel().m_nScope = preset;
        dialog.show();
        static const char* const ids[] = {"1001", "1002", "1003", "1004"};
        for (int scope = 0; scope < 4; ++scope) {
            QCOMPARE(Button(dialog, ids[scope])->isEnabled(), enabled[scope] == QLatin1Char('y'));
            QCOMPARE(Button(dialog, ids[scope])->isChecked(), scope == preset);
        }
        dialog.reject();
    }

    void ExportOkWritesWhatTheUserChoseAndCancelWritesNothing() {
        FakeSettingsStore settings;
        settings.WriteProfileString("Settings.Export", "TargetPath", "/data/out");
        // The section is spelled in lower case and the flag is 5 instead of 1. Box 1006 is still
        // expected to be ticked, so the lookup must ignore case and a nonzero number must count as
        // on.
        settings.WriteProfileInt("settings.export", "UseFolderNames", 5);
        settings.WriteProfileString("Settings.Export", "FileType", "dds");
        // Drops the log of the preparation above, so that the check after Cancel sees only what
        // the dialog wrote.
        settings.writes.clear();

        {
            CExportDialog dialog(settings);
            // Answers only the exact prompt. Any other wording acts like a cancelled browser, the
            // field keeps /data/out, and the comparison after the click fails.
            dialog.SetFolderChooser([](QWidget*, const QString& prompt) -> std::optional<QString> {
                if (prompt != "Please select the folder where you want the exported file(s) to be saved.")
                    return {};
                return QStringLiteral("/tmp/browsed");
            });
            dialog.show();
            QCOMPARE(Control<QLineEdit>(dialog, "1000")->text(), QStringLiteral("/data/out"));
            QVERIFY(Button(dialog, "1006")->isChecked());
            QCOMPARE(Control<QComboBox>(dialog, "1008")->currentText(), QStringLiteral("dds"));
            Button(dialog, "1009")->click();
            QCOMPARE(Control<QLineEdit>(dialog, "1000")->text(), QStringLiteral("/tmp/browsed"));
            Button(dialog, "2")->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // The browsed folder had reached the field, yet Cancel must not store it.
            QVERIFY(settings.writes.empty());
        }

        CExportDialog dialog(settings);
        // Scope 1 still leaves radio 1004 enabled, so the click on it below takes effect.
        dialog.GetModel().m_nScope = 1;
        dialog.show();
        auto* types = Control<QComboBox>(dialog, "1008");
        // Three clicks in all: on, off, on. The list must follow each of them, and the box ends
        // ticked, which the onlyType check on the result relies on.
        Button(dialog, "1007")->click();
        QVERIFY(types->isEnabled());
        Button(dialog, "1007")->click();
        QVERIFY(!types->isEnabled());
        Button(dialog, "1007")->click();
        types->setEditText(QStringLiteral("wat"));
        Button(dialog, "1004")->click();
        // This box opened ticked from the stored 5, so the click clears it. Box 1005 had nothing
        // stored and opened clear, so its click ticks it.
        Button(dialog, "1006")->click();
        Button(dialog, "1005")->click();
        Control<QLineEdit>(dialog, "1000")->setText(QStringLiteral("/srv/typed"));
        Button(dialog, "1")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const ExportDialogResult result = dialog.GetModel().GetResult();
        QCOMPARE(result.scope, 3);
        QVERIFY(result.onlyType);
        QVERIFY(!result.useFolderNames);
        QVERIFY(result.overwrite);
        QCOMPARE(result.fileType, std::string("wat"));
        QCOMPARE(result.targetPath, std::string("/srv/typed"));
        QCOMPARE(settings.GetProfileString("Settings.Export", "TargetPath", ""), std::string("/srv/typed"));
        // The fallback of -1 tells a stored 0 from a key that was not written.
        QCOMPARE(settings.GetProfileInt("Settings.Export", "UseFolderNames", -1), 0);
        QCOMPARE(settings.GetProfileInt("Settings.Export", "OverwriteExisting", -1), 1);
        QCOMPARE(settings.GetProfileString("Settings.Export", "FileType", ""), std::string("wat"));

        // "only files of type" is forgotten; the typed type is not.
        CExportDialog again(settings);
        again.show();
        QVERIFY(!Button(again, "1007")->isChecked());
        QVERIFY(!Control<QComboBox>(again, "1008")->isEnabled());
        QCOMPARE(Control<QComboBox>(again, "1008")->currentText(), QStringLiteral("wat"));
        again.reject();
    }

    void ImportOpeningFollowsTargetAndLayout_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("compressionAllowed");
        QTest::addColumn<QString>("compression");
        QTest::newRow("root, DOCP") << 0 << true << "Default compression (Level 6)";
        // Where compression is not allowed, the list must show its uncompressed entry and be
        // locked.
        QTest::newRow("folder, NORK") << 1 << false << "Don't compress data";
    }
    void ImportOpeningFollowsTargetAndLayout() {
        QFETCH(int, target);
        QFETCH(bool, compressionAllowed);
        QFETCH(QString, compression);
        FakePrompter prompter;
        CImportDialog dialog(prompter);
        dialog.GetModel().m_nTarget = target;
        dialog.GetModel().m_bCompressionAllowed = compressionAllowed;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("PAK Import"));
        QCOMPARE(Button(dialog, "1001")->isChecked(), target == 0);
        QCOMPARE(Button(dialog, "1002")->isChecked(), target == 1);
        QVERIFY(Button(dialog, "1001")->isEnabled());
        // The folder radio can be chosen only if the dialog was opened with target 1, while the
        // root radio is enabled in both rows.
        QCOMPARE(Button(dialog, "1002")->isEnabled(), target == 1);
        auto* combo = Control<QComboBox>(dialog, "1020");
        QCOMPARE(combo->count(), 7);
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->currentText(), compression);
        QCOMPARE(combo->isEnabled(), compressionAllowed);
        // There are no sources yet, so there is nothing to import or to remove.
        QVERIFY(!Button(dialog, "1")->isEnabled());
        QVERIFY(!Button(dialog, "1019")->isEnabled());
        QVERIFY(!Button(dialog, "1014")->isChecked());
        QVERIFY(!Button(dialog, "1015")->isChecked());
        QCOMPARE(Control<QListWidget>(dialog, "1013")->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(TabOrder(dialog, 11), QStringList({"1", "2", "1017", "1018", "1019", "1013", "1020", "1001",
                                                    "1002", "1014", "1015"}));
        dialog.reject();
    }

    void ImportListsDropsPicksAndRemovals() {
        FakePrompter prompter;
        CImportDialog dialog(prompter);
        dialog.GetModel().m_droppedPaths = std::vector<std::string>{"/d/c.txt", "/d/A.txt", "/d/b"};
        // One answer per click. The second repeats the listed /d/x.txt and /d/c.txt and adds /d/x,
        // the beginning of a listed path; the expected list gains nothing from it. The third
        // stands for a cancel.
        std::vector<QStringList> fileAnswers{{"/d/x.txt"}, {"/d/x.txt", "/d/x", "/d/c.txt"}, {}};
        dialog.SetFilesChooser([&fileAnswers](QWidget*, const QString& title) {
            QStringList answer;
            if (title == "Import Files" && !fileAnswers.empty()) {
                answer = fileAnswers.front();
                fileAnswers.erase(fileAnswers.begin());
            }
            return answer;
        });
        // An empty answer stands for a cancelled folder browser.
        std::vector<QString> folderAnswers{QStringLiteral("/d/b"), QString()};
        dialog.SetFolderChooser([&folderAnswers](QWidget*, const QString& prompt) -> std::optional<QString> {
            if (prompt != "Please select the folder you want to import." || folderAnswers.empty()) return {};
            QString answer = folderAnswers.front();
            folderAnswers.erase(folderAnswers.begin());
            if (answer.isEmpty()) return std::nullopt;
            return answer;
        });
        dialog.show();
        QCOMPARE(Listed(dialog), QStringList({"/d/A.txt", "/d/b", "/d/c.txt"}));
        QVERIFY(Button(dialog, "1")->isEnabled());
        QCOMPARE(dialog.focusWidget(), Button(dialog, "1"));

        for (int pick = 0; pick < 3; ++pick) Button(dialog, "1017")->click();
        QCOMPARE(Listed(dialog), QStringList({"/d/A.txt", "/d/b", "/d/c.txt", "/d/x.txt"}));
        for (int pick = 0; pick < 2; ++pick) Button(dialog, "1018")->click();
        // A picked folder is added even if it is listed already, unlike a picked file, so /d/b now
        // stands twice.
        QCOMPARE(Listed(dialog), QStringList({"/d/A.txt", "/d/b", "/d/b", "/d/c.txt", "/d/x.txt"}));

        auto* list = Control<QListWidget>(dialog, "1013");
        QVERIFY(!Button(dialog, "1019")->isEnabled());
        // Rows 1 and 4 are one of the two /d/b rows and /d/x.txt. Removal has to go by row: going
        // by text would take both /d/b rows, and removing row 1 first would shift row 4 to 3.
        list->item(1)->setSelected(true);
        list->item(4)->setSelected(true);
        QVERIFY(Button(dialog, "1019")->isEnabled());
        Button(dialog, "1019")->click();
        QCOMPARE(Listed(dialog), QStringList({"/d/A.txt", "/d/b", "/d/c.txt"}));
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!Button(dialog, "1019")->isEnabled());

        list->selectAll();
        Button(dialog, "1019")->click();
        QVERIFY(Listed(dialog).isEmpty());
        QVERIFY(!Button(dialog, "1")->isEnabled());
        QVERIFY(!Button(dialog, "1019")->isEnabled());
        dialog.reject();
    }

    void ImportOkHandsOverTheSourcesAndChoices() {
        FakePrompter prompter;
        CImportDialog dialog(prompter);
        dialog.GetModel().m_nTarget = 1;
        // Given in reverse order, so that the block and the request below show the sorting.
        dialog.GetModel().m_droppedPaths = std::vector<std::string>{"/y/dir", "/x/a.txt"};
        dialog.show();
        Button(dialog, "1001")->click();
        Button(dialog, "1014")->click();
        Button(dialog, "1015")->click();
        // Index 6 is the last of the seven entries and must come out as level 9.
        Control<QComboBox>(dialog, "1020")->setCurrentIndex(6);
        Button(dialog, "1")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(prompter.prompts.empty());

        // Each path ends in a null and one more closes the block: 8 + 1 + 6 + 1 + 1 = 17. The
        // length is passed because a string built from the literal alone would stop at the first
        // null.
        QCOMPARE(dialog.GetModel().GetSourceBlock(), std::string("/x/a.txt\0/y/dir\0\0", 17));
        const ImportRequest request = dialog.GetModel().MakeImportRequest();
        QCOMPARE(request.sources, (std::vector<std::string>{"/x/a.txt", "/y/dir"}));
        QCOMPARE(request.level, 9);
        QVERIFY(request.intoRoot);
        QVERIFY(request.replaceExisting);
        QVERIFY(request.includeSubfolders);
    }
};

// Supplies a main that creates the QApplication, which must exist before any widget. As the
// Q_OBJECT class lives in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(TransferDialogsTest)
#include "TransferDialogs_test.moc"
