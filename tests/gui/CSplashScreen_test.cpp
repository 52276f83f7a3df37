// The splash screen: its picture, its timer and the first input anywhere closing it.
#include "app/qt/CSplashScreen.h"
#include "app/qt/ShellWindows.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace {

// A main window with a text field, a button and an F8 shortcut, shown and active.
struct MainWindowFixture {
    // Owns, through Qt parenting, the widgets and the action that the pointers below refer to;
    // they all die with the fixture.
    QMainWindow window;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;
    QAction* settings = nullptr;

    MainWindowFixture() {
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        edit = new QLineEdit(central);
        button = new QPushButton(QStringLiteral("Press"), central);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.setCentralWidget(central);
        settings = new QAction(QStringLiteral("Settings..."), &window);
        settings->setShortcut(Qt::Key_F8);
        // A shortcut works only once its action is attached to a widget; with the default context
        // it then fires while that widget's window is active.
        window.addAction(settings);
        window.show();
        window.activateWindow();
        // With the focus here, a key that the splash lets through leaves visible text in the
        // field.
        edit->setFocus();
    }
};

// Pixels near white: the version's antialiased letters, on an otherwise dark picture there.
int CountWhitishPixels(const QImage& image, const QRect& area) {
    // Works on image pixels. QRect's bottom() and right() are the last row and column inside, so
    // both loops include them. A pixel counts only if all three channels exceed 230: 231, 231, 231
    // does, 255, 255, 230 does not.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230) ++count;
        }
    return count;
}

}  // namespace

// The tests show the splash through ShellWindows::ShowSplash and follow it through GetCurrent(),
// which is null once it has closed. Most input is sent to the main window, not to the splash,
// because input anywhere must close it; the fixture's field, button and action then tell whether
// that input was also dropped.
class CSplashScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, even one that stopped at a failed check, so a
    // splash left over cannot affect the next test.
    void cleanup() {
        CSplashScreen::CloseSplash();
        QVERIFY(!CSplashScreen::GetCurrent());
    }

    void ShowsThePictureWithTheVersionThenClosesOnItsTimer() {
        MainWindowFixture main;
        QVERIFY(QTest::qWaitForWindowExposed(&main.window));
        ShellWindows::ShowSplash(&main.window);
        CSplashScreen* splash = CSplashScreen::GetCurrent();
        QVERIFY(splash);
        QVERIFY(splash->isVisible());
        QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
        const int frame = CSplashScreen::FrameWidth;
        // The picture is 480 by 320 and the frame goes round all four sides, so its width counts
        // twice: a frame of 3 would give 486 by 326.
        QCOMPARE(splash->size(), QSize(480 + 2 * frame, 320 + 2 * frame));

        // The version is drawn in white into its box; the picture's band below it is dark.
        const QImage image = splash->grab().toImage().scaled(splash->size());
        // The box sits at 46, 200 in the picture, and the frame shifts it. The grabbed image was
        // scaled to the widget's size first, so these coordinates hold at any device pixel ratio.
        const QRect versionBox(46 + frame, 200 + frame, 184, 32);
        QVERIFY(CountWhitishPixels(image, versionBox) > 40);
        // Moved down by its own height, the box covers the 32 rows directly below with no overlap.
        // A count of zero there shows that the white pixels above come from the text and not from
        // the picture.
        QCOMPARE(CountWhitishPixels(image, versionBox.translated(0, versionBox.height())), 0);

        // At most one splash at a time.
        ShellWindows::ShowSplash(&main.window);
        // The same pointer means the second call kept the splash that was up instead of replacing
        // it.
        QCOMPARE(CSplashScreen::GetCurrent(), splash);

        // The timer cannot tick before its two seconds, and it does tick afterwards.
        QTest::qWait(1000);
        QVERIFY(CSplashScreen::GetCurrent());
        // The ten seconds are only an upper limit for a slow machine; the macro goes on as soon as
        // the splash is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!CSplashScreen::GetCurrent(), 10000);
    }

    void FirstKeyPressClosesItAndIsDropped() {
        MainWindowFixture main;
        // Waits for activation, not just exposure, since the keyboard focus depends on the window
        // being active.
        QVERIFY(QTest::qWaitForWindowActive(&main.window));
        ShellWindows::ShowSplash(&main.window);
        QVERIFY(CSplashScreen::GetCurrent());
        QTest::keyClick(main.edit, Qt::Key_A);
        QVERIFY(!CSplashScreen::GetCurrent());
        // The field stays empty although the key was sent straight to it; the "b" that follows
        // proves that only the first key is taken.
        QCOMPARE(main.edit->text(), QString());
        QTest::keyClick(main.edit, Qt::Key_B);
        QCOMPARE(main.edit->text(), QStringLiteral("b"));
    }

    void FirstKeyDoesNotFireAShortcut() {
        MainWindowFixture main;
        QVERIFY(QTest::qWaitForWindowActive(&main.window));
        QSignalSpy triggered(main.settings, &QAction::triggered);
        ShellWindows::ShowSplash(&main.window);
        QTest::keyClick(main.edit, Qt::Key_F8);
        QVERIFY(!CSplashScreen::GetCurrent());
        QCOMPARE(triggered.count(), 0);
        // The main window kept the keyboard, so the next F8 is the shortcut again.
        QTRY_VERIFY(main.window.isActiveWindow());
        QTest::keyClick(main.edit, Qt::Key_F8);
        // The count going from 0 to 1 shows that the shortcut does work, so the zero above was the
        // splash's doing.
        QCOMPARE(triggered.count(), 1);
    }

    void FirstMouseButtonClosesItAndIsDropped() {
        MainWindowFixture main;
        QVERIFY(QTest::qWaitForWindowExposed(&main.window));
        QSignalSpy clicked(main.button, &QPushButton::clicked);
        ShellWindows::ShowSplash(&main.window);
        // Moving the mouse does not close it.
        QTest::mouseMove(main.button);
        QVERIFY(CSplashScreen::GetCurrent());
        QTest::mouseClick(main.button, Qt::LeftButton);
        QVERIFY(!CSplashScreen::GetCurrent());
        // A button emits clicked only for a press followed by a release. With the press dropped,
        // the release that follows emits nothing.
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(main.button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Any button closes it.
        ShellWindows::ShowSplash(&main.window);
        QVERIFY(CSplashScreen::GetCurrent());
        QTest::mouseClick(main.button, Qt::RightButton);
        QVERIFY(!CSplashScreen::GetCurrent());
    }

    void GoesWithTheMainWindow() {
        // Held by pointer so that the main window can be destroyed in the middle of the test.
        auto main = std::make_unique<MainWindowFixture>();
        ShellWindows::ShowSplash(&main->window);
        // QPointer turns null when its object is deleted, so the deletion itself can be checked at
        // the end.
        QPointer<CSplashScreen> splash = CSplashScreen::GetCurrent();
        QVERIFY(splash);
        main.reset();
        // GetCurrent() must be null at once, whereas the object may be deleted a little later,
        // from the event loop; hence the retry below.
        QVERIFY(!CSplashScreen::GetCurrent());
        QTRY_VERIFY(!splash);
    }

    void ClickOnTheSplashItselfClosesIt() {
        MainWindowFixture main;
        ShellWindows::ShowSplash(&main.window);
        CSplashScreen* splash = CSplashScreen::GetCurrent();
        QVERIFY(splash);
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!CSplashScreen::GetCurrent());
    }

    // Clicks through the window system, which drops input to windows a modal dialog blocks.
    void ClickOnTheSplashClosesItWhileAModalDialogIsUp() {
        MainWindowFixture main;
        ShellWindows::ShowSplash(&main.window);
        QPointer<CSplashScreen> splash = CSplashScreen::GetCurrent();
        QVERIFY(splash);
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        bool closedWhileModal = false;
        int dialogClicks = 0;
        // Queued before exec(), which blocks, so it runs inside the dialog's event loop. The
        // dialog is not yet constructed at this point and is therefore looked up as the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QCoreApplication::processEvents();
            // Passing the QWindow instead of the widget is what sends the click through the window
            // system; an event sent to the widget directly would skip the modal block under test.
            QTest::mouseClick(splash->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
            // Recorded before reject(), while the dialog is still up; afterwards it could no
            // longer be told whether the splash closed during the modal run.
            closedWhileModal = !CSplashScreen::GetCurrent();
            dialog->reject();
        });
        QDialog dialog(&main.window);
        auto* button = new QPushButton(QStringLiteral("Next"), &dialog);
        connect(button, &QPushButton::clicked, [&dialogClicks] { ++dialogClicks; });
        dialog.exec();
        QVERIFY(closedWhileModal);
        // The click that closed the splash must not reach the dialog's button either.
        QCOMPARE(dialogClicks, 0);
    }
};

QTEST_MAIN(CSplashScreenTest)
#include "CSplashScreen_test.moc"
