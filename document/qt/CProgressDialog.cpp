// The progress window: built in code, shown modeless over a disabled main window.
#include "document/qt/CProgressDialog.h"

#include "document/qt/DialogUnits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Escape asks to cancel as the Cancel button does; the window stays up until the operation
// has stopped and finishes it. The window system's close is ignored.
class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(std::function<void()> onCancel)
        : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_onCancel(std::move(onCancel)) {}
    void reject() override { m_onCancel(); }

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    std::function<void()> m_onCancel;
};

// Tells the dialog when the pointer enters and leaves the Cancel button, which shows the
// normal cursor: the wait cursor over the one control that still answers would say it doesn't.
class HoverWatcher : public QObject {
public:
    HoverWatcher(QObject* parent, std::function<void(bool)> onHover)
        : QObject(parent), m_onHover(std::move(onHover)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) m_onHover(true);
        if (event->type() == QEvent::Leave) m_onHover(false);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_onHover;
};

// The longest a painting Pump spends delivering events.
constexpr int kDrainMilliseconds = 10;

QWidget* FindMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget)) return widget;
    }
    return nullptr;
}

QLabel* MakeLine(QWidget* parent, const char* id, const QString& templateText, Qt::Alignment alignment) {
    auto* line = new QLabel(templateText, parent);
    line->setObjectName(QString::fromLatin1(id));
    // Names from an archive are shown as they are: no markup, no mnemonics.
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(alignment);
    line->setTextInteractionFlags(Qt::NoTextInteraction);
    return line;
}

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : m_requestedParent(parent) {}

CProgressDialog::~CProgressDialog() { Finish(); }

bool CProgressDialog::Create() {
    if (m_window) return true;
    QWidget* parent = m_requestedParent ? m_requestedParent.data() : FindMainWindow();
    if (parent) parent = parent->window();

    // No widget parent: Qt would disable a child window together with its disabled parent.
    // The window system still keeps it above the parent through the transient link below.
    auto* window = new ProgressWindow([this] { RequestCancel(); });
    window->setObjectName(QStringLiteral("136"));
    window->setModal(false);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const DialogUnits units(*window);

    // The frameless window draws its own raised border; inside it, the etched frame.
    auto* border = new QFrame(window);
    border->setFrameShape(QFrame::Panel);
    border->setFrameShadow(QFrame::Raised);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(border);

    auto* etched = new QFrame(border);
    etched->setFrameShape(QFrame::Box);
    etched->setFrameShadow(QFrame::Sunken);
    auto* borderLayout = new QVBoxLayout(border);
    borderLayout->setContentsMargins(units.X(7), units.Y(7), units.X(7), units.Y(7));
    borderLayout->setSpacing(units.Y(4));
    borderLayout->addWidget(etched);

    // Below the etched frame, so the two lines and the bar stay where they were. Not a default
    // button: Enter must not stop the work by accident.
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), border);
    m_cancelButton->setObjectName(QStringLiteral("2"));
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setDefault(false);
    m_cancelButton->setFixedSize(units.Size(50, 14));
    borderLayout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    m_cancelRequested = false;
    m_pointerOnCancel = false;
    QObject::connect(m_cancelButton, &QPushButton::clicked, window, [this] { RequestCancel(); });
    m_cancelButton->installEventFilter(new HoverWatcher(m_cancelButton, [this](bool on) {
        m_pointerOnCancel = on;
        ReassertWaitCursor();
    }));

    m_titleLine = MakeLine(etched, "1011", QStringLiteral("Progress"), Qt::AlignHCenter | Qt::AlignVCenter);
    m_actionLine = MakeLine(etched, "1012", QStringLiteral("Action..."), Qt::AlignLeft | Qt::AlignVCenter);
    progressBar = new QProgressBar(etched);
    progressBar->setObjectName(QStringLiteral("1010"));
    progressBar->setTextVisible(false);
    progressBar->setFixedHeight(units.Y(10));
    m_titleLine->setMinimumHeight(units.Y(10));
    m_actionLine->setMinimumHeight(units.Y(10));
    // Long names are cut at the window's edge instead of widening it.
    m_titleLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_actionLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* lines = new QVBoxLayout(etched);
    lines->setContentsMargins(units.X(4), units.Y(4), units.X(4), units.Y(5));
    lines->setSpacing(units.Y(4));
    lines->addWidget(m_titleLine);
    lines->addWidget(m_actionLine);
    lines->addWidget(progressBar);

    window->setFixedWidth(units.X(186));
    window->adjustSize();
    m_window = window;
    m_range = 0;
    m_position = 0;
    ShowBarPosition();
    // The texts of the members, not those the window was built with, are what the user sees.
    ExchangeToControls();

    const QRect over = parent ? parent->frameGeometry()
                              : (window->screen() ? window->screen()->availableGeometry() : QRect());
    if (over.isValid()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(over.center());
        window->move(frame.topLeft());
    }

    if (parent) {
        parent->setEnabled(false);
        m_parent = parent;
        window->winId();
        if (window->windowHandle() && parent->windowHandle())
            window->windowHandle()->setTransientParent(parent->windowHandle());
    }
    window->show();
    window->raise();
    window->activateWindow();

    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_holdsWaitCursor = true;
    return true;
}

void CProgressDialog::Start(const std::string& title, int range) {
    ReassertWaitCursor();
    if (!m_window) return;
    titleText = QString::fromStdString(title);
    m_range = std::max(range, 0);
    m_position = 0;
    ShowBarPosition();
    m_throttle.Force();
}

void CProgressDialog::SetTitleText(const std::string& text) {
    titleText = QString::fromStdString(text);
    m_throttle.Force();
}

void CProgressDialog::SetActionText(const std::string& text) { actionText = QString::fromStdString(text); }

void CProgressDialog::Step() {
    ReassertWaitCursor();
    if (!m_window) return;
    // A full bar stays full; it does not start over.
    if (m_position < m_range) {
        ++m_position;
        // The end is always shown.
        if (m_position == m_range) m_throttle.Force();
    }
}

int CProgressDialog::Pump() {
    ReassertWaitCursor();
    if (!m_window) return 0;
    // Painting and draining the queue cost far more than a unit of most operations.
    if (m_throttle.IsDue()) {
        ExchangeToControls();
        ShowBarPosition();
        // The changed lines and bar have asked for a repaint; the queue delivers it with the rest.
        // One pass of the loop delivers only what was queued before it began, and a click on
        // Cancel passes through several queues (the window system's reader, the input events,
        // the press, the release): with one pass per paint it took several paints to arrive,
        // and a run that ended first never saw it. So the queue is drained until it is empty,
        // within a bound that a source which never goes quiet cannot stretch.
        QCoreApplication::processEvents(QEventLoop::AllEvents, kDrainMilliseconds);
        // The events may have run anything, Finish included.
        if (!m_window) return m_cancelRequested ? 1 : 0;
    }
    return m_cancelRequested ? 1 : 0;
}

void CProgressDialog::Finish() {
    const bool wasActive = m_window && m_window->isActiveWindow();
    if (m_parent) {
        m_parent->setEnabled(true);
        // The keyboard goes back to the main window (a click on Cancel made this one active).
        if (wasActive) m_parent->activateWindow();
    }
    m_parent = nullptr;
    m_pointerOnCancel = false;
    if (m_holdsWaitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_holdsWaitCursor = false;
    }
    delete m_window.data();
    m_window = nullptr;
    m_titleLine = nullptr;
    m_actionLine = nullptr;
    progressBar = nullptr;
    m_cancelButton = nullptr;
}

void CProgressDialog::RequestCancel() {
    m_cancelRequested = true;
    // A disabled button gets no Leave event; the cursor goes back to waiting now.
    m_pointerOnCancel = false;
    ReassertWaitCursor();
    if (m_cancelButton) m_cancelButton->setEnabled(false);
}

void CProgressDialog::ExchangeToControls() {
    if (!m_window) return;
    m_titleLine->setText(titleText);
    m_actionLine->setText(actionText);
}

void CProgressDialog::ShowBarPosition() {
    if (!m_window) return;
    // An empty range shows an empty bar; QProgressBar would show a busy animation for 0..0.
    progressBar->setRange(0, std::max(m_range, 1));
    progressBar->setValue(m_position);
}

void CProgressDialog::ReassertWaitCursor() const {
    if (!m_holdsWaitCursor) return;
    const Qt::CursorShape shape = m_pointerOnCancel ? Qt::ArrowCursor : Qt::WaitCursor;
    const QCursor* current = QGuiApplication::overrideCursor();
    if (current && current->shape() != shape) QGuiApplication::changeOverrideCursor(QCursor(shape));
}
