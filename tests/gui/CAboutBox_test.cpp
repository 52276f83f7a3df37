// The About box's link button and the websites commands, on Qt's offscreen platform.
#include "app/qt/CAboutBox.h"
#include "app/qt/CLinkButton.h"
#include "app/qt/ShellWindows.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's browser: records every address it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler. Renaming it or changing
    // its parameter would still compile, but addresses would no longer arrive here.
    void Open(const QUrl& url) { opened << url.toString(); }
};

namespace {

const QColor kLink(0, 0, 228);
const QColor kHover(228, 0, 0);
// Pressed and hover differ only in the red value, 255 against 228, so a test must compare the
// exact colour to tell them apart.
const QColor kPressed(255, 0, 0);

}  // namespace

// Shows the About box and a separate link button to simulated mouse and keyboard input, and reads
// the outcome from the button's colour, focus and state and from the recorder's list. The https
// handler is redirected for the whole run, so no browser starts, and the list is cleared before
// each test.
class CAboutBoxTest : public QObject {
    Q_OBJECT

private:
    // A member, so that it outlives the handler registration, which cleanupTestCase removes first.
    UrlRecorder m_browser;

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "Open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    void init() { m_browser.opened.clear(); }

    void ShowsNameVersionAndTheProjectSite() {
        CAboutBox about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Tolvane"));
        bool versionFound = false;
        // The label has no known object name, so the labels are searched. The line break in the
        // prefix makes the version end there: a longer number would not match.
        for (QLabel* label : about.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Tolvane Version 1.3.0.0\n"))) versionFound = true;
        QVERIFY(versionFound);
        CLinkButton* link = about.findChild<CLinkButton*>(QStringLiteral("1022"));
        QVERIFY(link);
        QCOMPARE(link->text(), link->GetTarget());
        QVERIFY(QUrl(link->GetTarget()).isValid() &&
                link->GetTarget().startsWith(QStringLiteral("https://")));
        QCOMPARE(link->GetCurrentColor(), kLink);
    }

    void LinkColoursCursorAndClickFollowTheText() {
        CAboutBox about;
        about.show();
        // Keyboard focus needs an active window, and hasFocus is checked below.
        QVERIFY(QTest::qWaitForWindowActive(&about));
        CLinkButton* link = about.GetLink();
        const QRect box = link->GetTextBox();
        QVERIFY(link->width() > box.width() + 10);  // room to the right of the text
        const QPoint onText = box.center();
        // Still inside the widget but 6 pixels past the text, which shows that the text box and
        // not the widget's rectangle decides what counts as a hit.
        const QPoint rightOfText(box.right() + 6, box.center().y());

        QTest::mouseMove(link, onText);
        QCOMPARE(link->GetCurrentColor(), kHover);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseMove(link, rightOfText);
        QCOMPARE(link->GetCurrentColor(), kLink);
        QVERIFY(link->cursor().shape() != Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton, {}, rightOfText);
        QVERIFY(m_browser.opened.isEmpty());
        // A click beside the text neither opens the address nor takes the focus.
        QVERIFY(!link->hasFocus());

        QTest::mouseMove(link, onText);
        // Press and release are sent separately to show that the press only changes the colour and
        // the release opens the address.
        QTest::mousePress(link, Qt::LeftButton, {}, onText);
        QCOMPARE(link->GetCurrentColor(), kPressed);
        QVERIFY(m_browser.opened.isEmpty());
        QTest::mouseRelease(link, Qt::LeftButton, {}, onText);
        QCOMPARE(m_browser.opened, QStringList{link->GetTarget()});
        QVERIFY(link->hasFocus());
        QVERIFY(link->GetState().IsVisited());
        QTest::mouseMove(link, rightOfText);
        QCOMPARE(link->GetCurrentColor(), kLink);  // the visited colour has the link's value
    }

    void SpaceOnTheFocusedLinkOpensItAndFocusIsDrawn() {
        CAboutBox about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        CLinkButton* link = about.GetLink();
        // Taken before the focus is set; comparing the two images shows that focus changes the
        // drawing, without fixing what the mark looks like.
        const QImage unfocused = link->grab().toImage();
        link->setFocus(Qt::TabFocusReason);
        QVERIFY(link->hasFocus());
        QVERIFY(link->GetState().HasFocus());
        const QImage focused = link->grab().toImage();
        QVERIFY(focused != unfocused);
        QTest::keyClick(link, Qt::Key_Space);
        // One key press and release must open the address exactly once.
        QCOMPARE(m_browser.opened, QStringList{link->GetTarget()});
    }

    void WithoutCursorTheMouseIsIgnoredButSpaceWorks() {
        // Declared before the button so that it is destroyed after it. In the other order the
        // window, as parent, would delete a button that lives on the stack.
        QWidget window;
        // The second argument is left empty, and the button then ignores hovering and clicks on
        // its text while the keyboard still works.
        CLinkButton link(QStringLiteral("https://tolvane.example/nocursor"), {}, &window);
        link.setText(QStringLiteral("https://tolvane.example/nocursor"));
        link.resize(300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QPoint onText = link.GetTextBox().center();
        QTest::mouseMove(&link, onText);
        QCOMPARE(link.GetCurrentColor(), kLink);
        QTest::mouseClick(&link, Qt::LeftButton, {}, onText);
        QVERIFY(m_browser.opened.isEmpty());
        link.setFocus();
        QTest::keyClick(&link, Qt::Key_Space);
        QCOMPARE(m_browser.opened, QStringList{QStringLiteral("https://tolvane.example/nocursor")});
    }

    void WebsiteCommandsOpenFourDifferentSites() {
        const auto items = ShellWindows::WebsiteMenuItems();
        QCOMPARE(int(items.size()), 4);
        // The command numbers run without a gap from 32791 to 32794, in menu order.
        for (int i = 0; i < 4; ++i) QCOMPARE(items[size_t(i)].first, 32791 + i);
        for (const auto& [id, label] : items) {
            QVERIFY(!label.isEmpty());
            ShellWindows::OpenWebsite(nullptr, id);
        }
        QCOMPARE(m_browser.opened.size(), 4);
        // A set drops duplicates, so a size of 4 means that no two commands share an address.
        QCOMPARE(QSet<QString>(m_browser.opened.begin(), m_browser.opened.end()).size(), 4);
        // The first is the project site, the About box's link.
        QCOMPARE(m_browser.opened.first(), CAboutBox().GetLink()->GetTarget());
        // The first number after the range: it opens nothing, so the count stays at 4.
        ShellWindows::OpenWebsite(nullptr, 32795);
        QCOMPARE(m_browser.opened.size(), 4);
    }
};

QTEST_MAIN(CAboutBoxTest)
#include "CAboutBox_test.moc"
