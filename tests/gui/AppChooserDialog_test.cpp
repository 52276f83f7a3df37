// The "Open With" chooser and the cursor over windows that wait for the user.
#include "ui/qt/AppChooserDialog.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/qt/MessageBoxPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {

// Tests the application chooser and the way a modal question changes the cursor during a wait. The
// chooser is built from a fixed pair of applications and examined through its child widgets,
// without being run. The cursor tests watch Qt's application-wide override cursor, so a test must
// leave none behind for the next.
std::vector<DesktopLauncher::Application> TwoApps() {
    return {{"editor.desktop", "Editor", "", true}, {"viewer.desktop", "Viewer", "", false}};
}

// BitmapCursor stands for no override at all, since the tests expect only the arrow and wait
// shapes.
Qt::CursorShape CursorNow() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BitmapCursor;
}

}  // namespace

class AppChooserDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theAlwaysBoxStartsUntickedAndIsOffForBroadTypes() {
        for (const bool mayRemember : {true, false}) {
            AppChooserDialog dialog("/tmp/level.ter", TwoApps(), mayRemember);
            auto* remember = dialog.findChild<QCheckBox*>(QStringLiteral("remember"));
            QVERIFY(remember);
            QVERIFY(!remember->isChecked());
            QVERIFY(!dialog.IsRememberChecked());
            QCOMPARE(remember->isEnabled(), mayRemember);
            // setChecked also ticks a disabled box, so the dialog's answer has to depend on
            // mayRemember as well as on the tick.
            remember->setChecked(true);
            QCOMPARE(dialog.IsRememberChecked(), mayRemember);
            QCOMPARE(QString::fromStdString(dialog.GetSelectedId()), QStringLiteral("editor.desktop"));
        }
    }

    void aQuestionShowsTheNormalCursorInsideAWait() {
        ScopedWaitCursor wait(ApplicationWaitCursor());
        QCOMPARE(CursorNow(), Qt::WaitCursor);
        Qt::CursorShape whileAsked = Qt::BitmapCursor;
        // Ask blocks in its own event loop, so the check is queued beforehand. It runs inside that
        // loop, notes the cursor and rejects the box, which lets Ask return.
        QTimer::singleShot(0, [&whileAsked] {
            whileAsked = CursorNow();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        });
        MessageBoxPrompter prompter;
        prompter.Ask("This file type has no associated Program registered.", PromptButtons::YesNo,
                     PromptIcon::Question);
        QCOMPARE(whileAsked, Qt::ArrowCursor);
        // The wait goes on after the answer.
        QCOMPARE(CursorNow(), Qt::WaitCursor);
        wait.Release();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void withoutAWaitNothingIsOverridden() {
        {
            const ScopedInputCursor normal;
            QVERIFY(!QGuiApplication::overrideCursor());
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(AppChooserDialogTest)
#include "AppChooserDialog_test.moc"
