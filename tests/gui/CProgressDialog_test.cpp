// The progress window as save, import and export drive it, on Qt's offscreen platform.
#include "document/qt/CProgressDialog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTest>

namespace {

QLabel* Line(const CProgressDialog& progress, const char* id) {
    return progress.GetWindow()->findChild<QLabel*>(QString::fromLatin1(id));
}

QProgressBar* Bar(const CProgressDialog& progress) {
    return progress.GetWindow()->findChild<QProgressBar*>(QStringLiteral("1010"));
}

bool WaitCursorShown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

}  // namespace

class CProgressDialogTest : public QObject {
    Q_OBJECT

private slots:
    void BarIsFullAfterAsManyStepsAsTheRange() {
        QWidget parent;
        parent.show();
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        progress.Start("Saving archive", 14);
        QProgressBar* bar = Bar(progress);
        QVERIFY(bar);
        QCOMPARE(bar->value(), bar->minimum());
        for (int i = 0; i < 13; ++i) progress.Step();
        QVERIFY(bar->value() < bar->maximum());
        progress.Step();
        QCOMPARE(bar->value(), bar->maximum());
        // A full bar stays full rather than starting over.
        progress.Step();
        QCOMPARE(bar->value(), bar->maximum());

        // A second stage starts from an empty bar again.
        progress.Start("Exporting", 3);
        QCOMPARE(bar->value(), bar->minimum());
        progress.Finish();
    }

    void EmptyRangeShowsAnEmptyBarNotABusyOne() {
        QWidget parent;
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        progress.Start("Importing", 0);
        QProgressBar* bar = Bar(progress);
        QVERIFY(bar->maximum() > bar->minimum());
        QCOMPARE(bar->value(), bar->minimum());
        progress.Step();
        QCOMPARE(bar->value(), bar->minimum());
        progress.Finish();
    }

    void ParentAndCursorAreHeldFromCreateToFinish() {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        QVERIFY(parent.isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        {
            CProgressDialog progress(&parent);
            QVERIFY(!progress.GetWindow());
            QVERIFY(progress.Create());
            QVERIFY(progress.GetWindow()->isVisible());
            QVERIFY(progress.GetWindow()->isEnabled());
            QVERIFY(!parent.isEnabled());
            QVERIFY(WaitCursorShown());
            QCOMPARE(progress.GetWindow()->frameGeometry().center(), parent.frameGeometry().center());

            progress.Start("Importing", 2);
            progress.Pump();
            QVERIFY(!parent.isEnabled());
            QVERIFY(WaitCursorShown());

            progress.Finish();
            QVERIFY(!progress.GetWindow());
            QVERIFY(parent.isEnabled());
            QVERIFY(!QGuiApplication::overrideCursor());

            // Finishing twice must not release a cursor level that someone else holds.
            QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
            progress.Finish();
            QVERIFY(QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
        }
        // An operation that leaves without Finish still gives the main window back.
        {
            CProgressDialog progress(&parent);
            QVERIFY(progress.Create());
            QVERIFY(!parent.isEnabled());
        }
        QVERIFY(parent.isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void WithoutParentTheMainWindowIsDisabled() {
        QMainWindow frame;
        frame.show();
        CProgressDialog progress;
        QVERIFY(progress.Create());
        QVERIFY(!frame.isEnabled());
        progress.Finish();
        QVERIFY(frame.isEnabled());
    }

    void TemplateTextsAreNeverShown() {
        QWidget parent;
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        QCOMPARE(Line(progress, "1011")->text(), QString());
        QCOMPARE(Line(progress, "1012")->text(), QString());

        progress.Start("Saving archive", 5);
        // The title waits for the next Pump.
        QCOMPARE(Line(progress, "1011")->text(), QString());
        progress.Pump();
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Saving archive"));
        QCOMPARE(Line(progress, "1012")->text(), QString());

        progress.SetActionText("Rock & Roll <b>.txt");
        progress.SetTitleText("Creating directory structure");
        progress.Pump();
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("Rock & Roll <b>.txt"));
        QCOMPARE(Line(progress, "1012")->textFormat(), Qt::PlainText);
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Creating directory structure"));

        // Names come as UTF-8.
        progress.SetActionText("caf\xc3\xa9.wav");
        progress.Pump();
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("caf\u00e9.wav"));
        progress.Finish();
    }

    void CallsWithoutAWindowDoNothing() {
        QWidget parent;
        CProgressDialog progress(&parent);
        progress.Finish();
        progress.Start("Exporting", 3);
        progress.Step();
        QCOMPARE(progress.Pump(), 0);
        QVERIFY(!progress.GetWindow());
        QVERIFY(parent.isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void NothingClosesTheWindowButFinish() {
        QWidget parent;
        parent.show();
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        QTest::keyClick(progress.GetWindow(), Qt::Key_Escape);
        progress.Pump();
        QVERIFY(progress.GetWindow());
        QVERIFY(progress.GetWindow()->isVisible());
        QVERIFY(!progress.GetWindow()->close());
        QVERIFY(progress.GetWindow()->isVisible());
        progress.Finish();
        QVERIFY(parent.isEnabled());
    }

    void PumpDeliversPendingEvents() {
        QWidget parent;
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        bool delivered = false;
        QMetaObject::invokeMethod(
            &parent, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QVERIFY(!delivered);
        QCOMPARE(progress.Pump(), 0);
        QVERIFY(delivered);
        progress.Finish();
    }
};

QTEST_MAIN(CProgressDialogTest)
#include "CProgressDialog_test.moc"
