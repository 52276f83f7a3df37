// The Tip of the Day dialog: a white panel with the bulb and heading, the tip, and its buttons.
#include "app/qt/CTipOfDayDlg.h"

#include "app/qt/ShellResources.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "document/qt/DialogUnits.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Shared by the painting and by the panel's top margin, so the tip text stays below the bulb if
// this size changes.
constexpr QSize kBulbSize(40, 53);

// The white panel: the bulb in its top-left corner and the heading beside it, painted rather
// than placed as controls so neither can be selected or focused.
class TipPanel : public QFrame {
public:
    // The colours are fixed, whatever the desktop theme. The tip label is a child of the panel and
    // inherits them, so its text is black on white too. Without the auto-fill the white would not
    // be painted.
    explicit TipPanel(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("1000"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        white.setColor(QPalette::WindowText, Qt::black);
        setPalette(white);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        // The bulb is drawn at (3, 3). The box then starts 40 further right, at x = 43, and is cut
        // to the bulb's height of 53, so that the heading is centred vertically against the bulb.
        QRect box = rect().adjusted(3, 3, -3, -3);
        const QPixmap bulb =
            ShellResources::RenderPicture(QStringLiteral("bulb.svg"), kBulbSize, devicePixelRatioF());
        painter.drawPixmap(box.topLeft(), bulb);
        box.setLeft(box.left() + kBulbSize.width());
        box.setHeight(kBulbSize.height());
        painter.setPen(palette().color(QPalette::WindowText));
        // The heading stands out as the system font of a plain paint context would make it.
        QFont heading = font();
        heading.setBold(true);
        // Scaled from the panel's own font: 10 points become 12.5.
        heading.setPointSizeF(heading.pointSizeF() * 1.25);
        painter.setFont(heading);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromUtf8(TipOfDayModel::kHeading));
    }
};

}  // namespace

// The store is used again in the destructor, so it must outlive the dialog.
CTipOfDayDlg::CTipOfDayDlg(SettingsStore& settings, const std::filesystem::path& tipFile, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    // Lasts to the end of the constructor, so it also covers the opening of the tip file.
    ScopedWaitCursor wait(ApplicationWaitCursor());
    setObjectName(QStringLiteral("104"));
    setWindowTitle(QStringLiteral("Tip of the Day"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits units(*this);

    m_panel = new TipPanel(this);
    m_panel->setMinimumSize(units.Size(217, 106));
    m_tipText = new QLabel(m_panel);
    m_tipText->setObjectName(QStringLiteral("1004"));
    // Tips are shown as written: a "<" in one does not start markup.
    m_tipText->setTextFormat(Qt::PlainText);
    m_tipText->setWordWrap(true);
    m_tipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tipText->setMinimumSize(units.Size(177, 48));
    auto* panelLayout = new QVBoxLayout(m_panel);
    // The bulb ends 3 + 53 = 56 pixels down. The margin is at least 53 + 6 = 59, which leaves a
    // gap of 3 or more even where 49 dialog units come out smaller.
    panelLayout->setContentsMargins(units.X(29), std::max(units.Y(49), kBulbSize.height() + 6), units.X(11),
                                    units.Y(9));
    panelLayout->addWidget(m_tipText);

    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    close->setFixedSize(units.Size(50, 14));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    m_showAtStartUp = new QCheckBox(QStringLiteral(" &Show Tips on StartUp "), this);
    m_showAtStartUp->setObjectName(QStringLiteral("1001"));
    m_nextTip = new QPushButton(QStringLiteral("&Next Tip"), this);
    m_nextTip->setObjectName(QStringLiteral("1002"));
    // An auto-default button becomes the default while it has the focus. With that off, Enter does
    // not move from Close to Next Tip.
    m_nextTip->setAutoDefault(false);
    m_nextTip->setFixedSize(units.Size(50, 14));
    connect(m_nextTip, &QPushButton::clicked, this, &CTipOfDayDlg::OnNextTip);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(units.X(4));
    buttons->addWidget(m_showAtStartUp);
    buttons->addStretch(1);
    buttons->addWidget(m_nextTip);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.X(7), units.Y(7), units.X(7), units.Y(7));
    layout->setSpacing(units.Y(6));
    layout->addWidget(m_panel, 1);
    layout->addLayout(buttons);
    setTabOrder(close, m_showAtStartUp);
    setTabOrder(m_showAtStartUp, m_nextTip);

    // The model must be opened before the next two lines, which take the button state, the tick
    // and the tip text from it.
    m_model.Open(m_settings, tipFile);
    m_nextTip->setEnabled(m_model.IsNextTipEnabled());
    FillControls();
    close->setFocus();
}

// Stores what the model holds, not what the check box shows. The tick reaches the model only
// through accept, so a tick changed before Esc is not carried over.
CTipOfDayDlg::~CTipOfDayDlg() { m_model.Store(m_settings); }

// Moves the model on first, then shows its new text; the check box is left alone.
void CTipOfDayDlg::PickNextTip() {
    m_model.PickNextTip();
    m_tipText->setText(QString::fromStdString(m_model.GetTipText()));
}

// Sets the check box from the model as well as the tip, so calling it later would undo a tick the
// user has not yet confirmed.
void CTipOfDayDlg::FillControls() {
    m_showAtStartUp->setChecked(m_model.GetShowAtStartup());
    m_tipText->setText(QString::fromStdString(m_model.GetTipText()));
}

void CTipOfDayDlg::OnNextTip() {
    // Only the tip changes: a tick the user just changed in the check box is kept.
    PickNextTip();
}

// The tick is handed over here because the destructor stores only the model.
void CTipOfDayDlg::accept() {
    m_model.AcceptShowAtStartup(m_showAtStartUp->isChecked());
    QDialog::accept();
}

// The filter goes on the parent's top-level window, since that is what the user moves. Removing it
// first leaves a single filter however often the dialog is shown.
void CTipOfDayDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        owner->removeEventFilter(this);
        owner->installEventFilter(this);
    }
    CentreOverParent();
}

// Only watches: the event is passed to the base class in every case, so the owner still handles
// its own move or resize. While the dialog is hidden nothing is moved, as showEvent centres it
// anyway.
bool CTipOfDayDlg::eventFilter(QObject* watched, QEvent* event) {
    if (isVisible() && parentWidget() && watched == parentWidget()->window() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        CentreOverParent();
    }
    return QDialog::eventFilter(watched, event);
}

// Works with frame rectangles, title bar included, because move also places the frame. With an
// owner frame of 800 by 600 at (100, 100), a dialog frame of 400 by 300 goes to (300, 250). A
// hidden or minimised owner gives no useful position, so the dialog stays where it is.
void CTipOfDayDlg::CentreOverParent() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible() || owner->isMinimized()) return;
    QRect placed = frameGeometry();
    placed.moveCenter(owner->frameGeometry().center());
    // No move is asked for when the dialog is already in place.
    if (placed.topLeft() != frameGeometry().topLeft()) move(placed.topLeft());
}
