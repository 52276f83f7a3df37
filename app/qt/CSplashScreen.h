// The start-up splash: the title picture with the version, closed by its timer or the first input.
#pragma once

#include <QPointer>
#include <QSplashScreen>
#include <QTimer>

class QEvent;

class CSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    // Shows the splash over mainWindow unless one exists already; it deletes itself when it closes.
    static void ShowSplash(QWidget* mainWindow);
    // Closes the splash if it exists and repaints the main window at once.
    static void CloseSplash();
    // The splash on screen now, or none.
    static CSplashScreen* GetCurrent() { return s_current; }
    // True when the event was a key press or mouse-button press that closed the splash; the
    // caller drops it. False when no splash exists or the event is of another kind.
    static bool FilterSplashInput(QEvent* event);

    ~CSplashScreen() override;

    static constexpr int DurationMs = 2000;
    static constexpr QSize PictureSize{480, 320};
    // Width of the thin frame drawn around the picture.
    static constexpr int FrameWidth = 1;

protected:
    void drawContents(QPainter* painter) override;

private:
    CSplashScreen(QWidget* mainWindow, const QPixmap& picture);

    static inline CSplashScreen* s_current = nullptr;
    QPointer<QWidget> m_mainWindow;
    QTimer m_timer;
};
