// The progress window as save, import and export drive it, on Qt's offscreen platform.
#include "document/qt/CProgressDialog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <string>

namespace {

// Runs the progress window through the order an operation uses: Create, Start, then Step and text
// changes with a Pump after them, and Finish at the end. Changes are only noted until a Pump shows
// them, which also delivers waiting events and returns whether the user cancelled. The tests find
// the labels, bar and button by object name and compare what they show. The two helpers that look
// up children need an existing window, so they may be called only between Create and Finish. Tests
// that depend on the painting interval replace the clock.
QLabel* Line(const CProgressDialog& progress, const char* id) {
    return progress.GetWindow()->findChild<QLabel*>(QString::fromLatin1(id));
}

QProgressBar* Bar(const CProgressDialog& progress) {
    return progress.GetWindow()->findChild<QProgressBar*>(QStringLiteral("1010"));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the window; true would swallow it and the window would not
        // be painted.
        return false;
    }
};

bool WaitCursorShown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // The null check comes first because there is no cursor object when nothing is overridden.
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
        // The pointer stays good across the second Start, which reuses the same bar; it must not
        // be used after Finish.
        QProgressBar* bar = Bar(progress);
        QVERIFY(bar);
        QCOMPARE(bar->value(), bar->minimum());
        // The bar is shown as it stands at the next Pump; the step that fills it always is.
        for (int i = 0; i < 13; ++i) progress.Step();
        progress.Pump();
        // 13 of 14 steps must not look finished. The bar is compared with its own limits, so the
        // test does not depend on how steps are scaled to bar values.
        QVERIFY(bar->value() < bar->maximum());
        progress.Step();
        progress.Pump();
        QCOMPARE(bar->value(), bar->maximum());
        // A full bar stays full rather than starting over.
        progress.Step();
        progress.Pump();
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
        // Qt draws a bar whose minimum and maximum are both 0 as a moving busy indicator, so even
        // an empty range needs a real span.
        QVERIFY(bar->maximum() > bar->minimum());
        QCOMPARE(bar->value(), bar->minimum());
        progress.Step();
        progress.Pump();
        // With no units to count, a step must leave the bar where it is.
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
            // Constructing the object has no visible effect; the window, the disabled parent and
            // the wait cursor come with Create.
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
            // The scope ends here without Finish, so the destructor has to enable the parent and
            // restore the cursor.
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
        // No parent was passed, so the visible main window has to be found and disabled in its
        // place.
        QVERIFY(!frame.isEnabled());
        progress.Finish();
        QVERIFY(frame.isEnabled());
    }

    void TemplateTextsAreNeverShown() {
        QWidget parent;
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        // The labels are empty straight after Create, so no placeholder can flash up before the
        // first text.
        QCOMPARE(Line(progress, "1011")->text(), QString());
        QCOMPARE(Line(progress, "1012")->text(), QString());

        progress.Start("Saving archive", 5);
        // The title waits for the next Pump.
        QCOMPARE(Line(progress, "1011")->text(), QString());
        progress.Pump();
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Saving archive"));
        QCOMPARE(Line(progress, "1012")->text(), QString());

        // As rich text the <b> would vanish, and a label's mnemonic handling could take the
        // ampersand; the name must appear as written.
        progress.SetActionText("Rock & Roll <b>.txt");
        progress.SetTitleText("Creating directory structure");
        progress.Pump();
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("Rock & Roll <b>.txt"));
        QCOMPARE(Line(progress, "1012")->textFormat(), Qt::PlainText);
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Creating directory structure"));

        // Names come as UTF-8. An action line alone waits for the painting interval to pass.
        auto now = std::chrono::steady_clock::now();
        // The clock reads the local variable by reference, so adding to it moves time for the
        // window without waiting.
        progress.SetClock([&now] { return now; });
        progress.Pump();
        progress.SetActionText("caf\xc3\xa9.wav");
        // 50 ms is the painting interval, so the next Pump is just allowed to show the new action
        // line.
        now += std::chrono::milliseconds(50);
        progress.Pump();
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("caf\u00e9.wav"));
        progress.Finish();
    }

    void CallsWithoutAWindowDoNothing() {
        QWidget parent;
        CProgressDialog progress(&parent);
        // Finish comes first here, before any window has existed.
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
        // Escape asks the operation to stop; the window stays until the operation finishes it.
        QTest::keyClick(progress.GetWindow(), Qt::Key_Escape);
        QCOMPARE(progress.Pump(), 1);
        QVERIFY(progress.GetWindow());
        QVERIFY(progress.GetWindow()->isVisible());
        QVERIFY(!progress.GetWindow()->close());
        QVERIFY(progress.GetWindow()->isVisible());
        progress.Finish();
        QVERIFY(parent.isEnabled());
    }

    void PaintsAndPumpsOncePerIntervalOfSimulatedTime() {
        QWidget parent;
        parent.show();
        CProgressDialog progress(&parent);
        auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        progress.SetClock([&now] { return now; });
        QVERIFY(progress.Create());
        // Waiting until the window is on screen before installing the counter keeps the paints of
        // its first appearance out of the count.
        QVERIFY(QTest::qWaitForWindowExposed(progress.GetWindow()));
        PaintCounter counter;
        progress.GetWindow()->installEventFilter(&counter);
        int delivered = 0;

        // 1,000 units of 1 ms each, as an import of small files runs them.
        progress.Start("Importing", 1000);
        progress.Pump();
        // The first Pump after Start paints once; the loop's paints are counted from here.
        const int afterStart = counter.paints;
        QCOMPARE(afterStart, 1);
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Importing"));
        // One unit fewer than the range, so that the last step can be checked separately below.
        for (int i = 0; i < 999; ++i) {
            progress.SetActionText("file" + std::to_string(i));
            // A queued call runs only when events are processed, so the counter shows which of the
            // Pump calls did that.
            QMetaObject::invokeMethod(
                &parent, [&delivered] { ++delivered; }, Qt::QueuedConnection);
            progress.Pump();
            now += std::chrono::milliseconds(1);
            progress.Step();
            progress.Pump();
        }
        // One paint per 50 ms of the 999 ms, not one per unit; each paint delivers what waited.
        QVERIFY2(counter.paints - afterStart >= 19 && counter.paints - afterStart <= 21,
                 qPrintable(QString::number(counter.paints)));
        // Painting at exact 50 ms steps would stop at 950 ms, with 950 calls delivered and the
        // last 49 still waiting. The wide limits allow for a shifted interval.
        QVERIFY(delivered > 900 && delivered < 999);
        const int bar = Bar(progress)->value();
        QVERIFY(bar > 900 && bar < 1000);

        // A new title is shown at once, and so is the step that fills the bar.
        progress.SetTitleText("Creating directory structure");
        progress.Pump();
        QCOMPARE(Line(progress, "1011")->text(), QStringLiteral("Creating directory structure"));
        progress.SetActionText("last.txt");
        progress.Step();
        progress.Pump();
        QCOMPARE(Bar(progress)->value(), Bar(progress)->maximum());
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("last.txt"));
        // The Pump calls since the loop have delivered the calls that were still waiting, so none
        // was lost.
        QCOMPARE(delivered, 999);

        // Real time again: a window that is not pumped for a while paints at the next Pump.
        now += std::chrono::milliseconds(60);
        // The clock has moved 60 ms, more than one interval, so an action line alone is enough for
        // a paint.
        const int before = counter.paints;
        progress.SetActionText("later.txt");
        progress.Pump();
        QCOMPARE(counter.paints, before + 1);
        QCOMPARE(Line(progress, "1012")->text(), QStringLiteral("later.txt"));
        progress.Finish();
    }

    void CancelButtonSitsBelowTheLinesAndStopsTheWork() {
        QWidget parent;
        parent.show();
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        progress.Start("Saving archive", 10);
        QCOMPARE(progress.Pump(), 0);
        auto* cancel = progress.GetWindow()->findChild<QPushButton*>(QStringLiteral("2"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(cancel->isVisible() && cancel->isEnabled());
        QVERIFY(!cancel->isDefault() && !cancel->autoDefault());
        // The two lines and the bar keep their order above the button.
        const auto top = [&](QWidget* w) { return w->mapTo(progress.GetWindow(), QPoint(0, 0)).y(); };
        QVERIFY(top(Line(progress, "1011")) < top(Line(progress, "1012")));
        QVERIFY(top(Line(progress, "1012")) < top(Bar(progress)));
        QVERIFY(top(Bar(progress)) + Bar(progress)->height() <= top(cancel));
        QVERIFY(top(cancel) + cancel->height() <= progress.GetWindow()->height());

        // Enter does not cancel (the button is not a default one).
        QTest::keyClick(progress.GetWindow(), Qt::Key_Return);
        QCOMPARE(progress.Pump(), 0);
        QVERIFY(!progress.IsCancelRequested());

        // Over the button the normal cursor shows, also after a Pump; elsewhere the wait cursor.
        QVERIFY(WaitCursorShown());
        // Moves through the window, as the window system reports them (widgets get Enter and
        // Leave from these).
        const auto moveTo = [&](QWidget* widget) {
            QTest::mouseMove(progress.GetWindow()->windowHandle(),
                             widget->mapTo(progress.GetWindow(), widget->rect().center()));
        };
        moveTo(cancel);
        QTRY_COMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        QCOMPARE(progress.Pump(), 0);
        progress.Step();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        moveTo(Line(progress, "1011"));
        QTRY_VERIFY(WaitCursorShown());
        moveTo(cancel);
        QTRY_COMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(progress.IsCancelRequested());
        QVERIFY(!cancel->isEnabled());
        // The disabled button no longer answers, so the wait cursor is back at once.
        QVERIFY(WaitCursorShown());
        // Every later Pump says so, painted or not.
        QCOMPARE(progress.Pump(), 1);
        QCOMPARE(progress.Pump(), 1);
        QVERIFY(progress.GetWindow()->isVisible());
        progress.Finish();
        QVERIFY(parent.isEnabled());

        // A new window starts uncancelled, and Escape cancels it as the button does.
        QVERIFY(progress.Create());
        QCOMPARE(progress.Pump(), 0);
        QTest::keyClick(progress.GetWindow(), Qt::Key_Escape);
        QCOMPARE(progress.Pump(), 1);
        QVERIFY(!progress.GetWindow()->findChild<QPushButton*>(QStringLiteral("2"))->isEnabled());
        progress.Finish();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void PumpDeliversPendingEvents() {
        QWidget parent;
        CProgressDialog progress(&parent);
        QVERIFY(progress.Create());
        bool delivered = false;
        // The call is posted to the parent's event queue and cannot run before events are
        // processed.
        QMetaObject::invokeMethod(
            &parent, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QVERIFY(!delivered);
        // No Start came before this, so delivering events does not depend on a running stage.
        QCOMPARE(progress.Pump(), 0);
        QVERIFY(delivered);
        progress.Finish();
    }

    // A click on Cancel reaches the button through several hand-offs (the window system's
    // reader, the input queue, the press, the release), each queued for the loop's next pass.
    // The Pump that paints takes them all: a run whose remaining work is shorter than a few
    // paint intervals would otherwise end before the click arrives, and the click is lost.
    void APaintingPumpDeliversACancelQueuedSeveralPassesDeep() {
        QWidget parent;
        parent.show();
        CProgressDialog progress(&parent);
        auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        progress.SetClock([&now] { return now; });
        QVERIFY(progress.Create());
        progress.Start("Importing", 100);
        QCOMPARE(progress.Pump(), 0);
        auto* cancel = progress.GetWindow()->findChild<QPushButton*>(QStringLiteral("2"));
        QVERIFY(cancel);
        QMetaObject::invokeMethod(
            cancel,
            [cancel] {
                QMetaObject::invokeMethod(
                    cancel,
                    [cancel] {
                        QMetaObject::invokeMethod(
                            cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); },
                            Qt::QueuedConnection);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        // Between paints nothing is delivered; the next paint delivers all of it.
        QCOMPARE(progress.Pump(), 0);
        now += std::chrono::milliseconds(50);
        progress.SetActionText("next.txt");
        QCOMPARE(progress.Pump(), 1);
        QVERIFY(!cancel->isEnabled());
        progress.Finish();
    }
};

QTEST_MAIN(CProgressDialogTest)
#include "CProgressDialog_test.moc"
