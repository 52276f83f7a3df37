// The splash screen and the application-wide filter through which the first input closes it.
#include "app/qt/CSplashScreen.h"

#include "app/qt/ShellResources.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

// Sees every event of the program while a splash exists. Qt offers a key to the shortcut
// machinery (ShortcutOverride) before the key press itself, so the filter closes the splash
// there and swallows the key press that follows.
class SplashInputFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_pendingKey != 0 && event->type() == QEvent::KeyRelease) m_pendingKey = 0;
        if (m_pendingKey != 0 && event->type() == QEvent::KeyPress) {
            const bool same = static_cast<QKeyEvent*>(event)->key() == m_pendingKey;
            m_pendingKey = 0;
            if (same) return true;
        }
        // Where no window manager keeps the splash on top, another of our windows appearing
        // would cover it: raise it again once that window is on screen.
        if (event->type() == QEvent::Show && CSplashScreen::GetCurrent() &&
            watched != CSplashScreen::GetCurrent() && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            auto* window = static_cast<QWidget*>(watched);
            // A modal window (the Tip of the Day at start-up) would block the splash's input, so
            // that a click on it did nothing: tied to that window, the splash is not blocked.
            CSplashScreen* splash = CSplashScreen::GetCurrent();
            if (window->isModal() && window->windowHandle() && splash->windowHandle())
                splash->windowHandle()->setTransientParent(window->windowHandle());
            QMetaObject::invokeMethod(splash, &QWidget::raise, Qt::QueuedConnection);
        }
        if (event->type() == QEvent::ShortcutOverride && CSplashScreen::GetCurrent()) {
            m_pendingKey = static_cast<QKeyEvent*>(event)->key();
            event->accept();  // keeps the key from firing a shortcut
            CSplashScreen::CloseSplash();
            return true;
        }
        return CSplashScreen::FilterSplashInput(event);
    }

private:
    int m_pendingKey = 0;
};

// Under X11 a click on a window that a modal dialog blocks (the main window while the Tip of
// the Day is up) never becomes a Qt event; the window system's button press still closes the
// splash, and is dropped as the splash's other closing input is.
class NativeSplashInputFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!CSplashScreen::GetCurrent() || eventType != "xcb_generic_event_t" || !message) return false;
        // The first bytes of every X event: its type, then for a button press the button.
        const auto* bytes = static_cast<const unsigned char*>(message);
        constexpr unsigned char kButtonPress = 4;
        const unsigned char button = bytes[1];
        // Buttons 4 and up are the wheel, which is no click.
        if ((bytes[0] & 0x7F) != kButtonPress || button < 1 || button > 3) return false;
        CSplashScreen::CloseSplash();
        return true;
    }
};

SplashInputFilter* TheFilter() {
    static SplashInputFilter* filter = [] {
        auto* made = new SplashInputFilter;
        made->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(made);
        static NativeSplashInputFilter native;
        QCoreApplication::instance()->installNativeEventFilter(&native);
        return made;
    }();
    return filter;
}

QPixmap MakePicture(qreal devicePixelRatio) {
    const QPixmap art = ShellResources::RenderPicture(QStringLiteral("splash.svg"),
                                                      CSplashScreen::PictureSize, devicePixelRatio);
    if (art.isNull()) return {};
    const int frame = CSplashScreen::FrameWidth;
    const QSize size = CSplashScreen::PictureSize + QSize(2 * frame, 2 * frame);
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(QColor(0x20, 0x24, 0x2c));
    QPainter painter(&picture);
    painter.drawPixmap(frame, frame, art);
    return picture;
}

}  // namespace

CSplashScreen::CSplashScreen(QWidget* mainWindow, const QPixmap& picture)
    : QSplashScreen(picture, Qt::WindowStaysOnTopHint), m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("CSplashScreen"));
    setAttribute(Qt::WA_DeleteOnClose);
    // In front of everything, but the main window keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [] { CloseSplash(); });
}

CSplashScreen::~CSplashScreen() {
    if (s_current == this) s_current = nullptr;
}

void CSplashScreen::ShowSplash(QWidget* mainWindow) {
    if (s_current) return;
    QScreen* screen =
        mainWindow && mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    const QPixmap picture = MakePicture(screen ? screen->devicePixelRatio() : 1.0);
    if (picture.isNull()) return;  // no picture, no splash; start-up goes on
    TheFilter();
    auto* splash = new CSplashScreen(mainWindow, picture);
    s_current = splash;
    // The splash belongs to the main window: it goes when the main window goes first.
    if (mainWindow) connect(mainWindow, &QObject::destroyed, splash, [] { CloseSplash(); });
    // Over the main window when it is on screen, else in the middle of the screen.
    QRect area = screen ? screen->availableGeometry() : QRect();
    if (mainWindow && mainWindow->isVisible() && !mainWindow->isMinimized())
        area = mainWindow->frameGeometry();
    QRect placed(QPoint(0, 0), splash->size());
    placed.moveCenter(area.center());
    splash->move(placed.topLeft());
    splash->show();
    splash->repaint();
    splash->m_timer.start(DurationMs);
}

void CSplashScreen::CloseSplash() {
    CSplashScreen* splash = s_current;
    if (!splash) return;
    s_current = nullptr;
    QPointer<QWidget> mainWindow = splash->m_mainWindow;
    splash->m_timer.stop();
    // A platform that activated the splash anyway gives the keyboard back to the main window.
    const bool wasActive = splash->isActiveWindow();
    splash->close();
    if (!mainWindow) return;
    if (wasActive && mainWindow->isVisible()) mainWindow->activateWindow();
    mainWindow->repaint();
}

bool CSplashScreen::FilterSplashInput(QEvent* event) {
    if (!s_current) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            CloseSplash();
            return true;
        default:
            return false;
    }
}

void CSplashScreen::drawContents(QPainter* painter) {
    painter->setPen(Qt::white);
    painter->setFont(font());
    const QRect version(QPoint(46 + FrameWidth, 200 + FrameWidth),
                        QPoint(230 + FrameWidth - 1, 232 + FrameWidth - 1));
    painter->drawText(version, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                      QStringLiteral("Version 1.3.0.0"));
}
