// The hyperlink button: colours from LinkButtonState, clicks only on the caption.
#include "app/qt/CLinkButton.h"

#include "document/qt/ApplicationWaitCursor.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

QColor ToQColor(LinkColour colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

CLinkButton::CLinkButton(const QString& target, const QString& parameters, QWidget* parent)
    : QAbstractButton(parent),
      m_target(target),
      m_parameters(parameters),
      m_background(palette().color(QPalette::Button)),
      m_colour(ToQColor(LinkButtonState::LinkColor)) {
    setMouseTracking(true);
    // A click takes the focus only where it counts: on the caption (see mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
    // Space presses and releases come through the same signals as the mouse.
    connect(this, &QAbstractButton::pressed, this, &CLinkButton::OnSelect);
    connect(this, &QAbstractButton::released, this, &CLinkButton::OnSelect);
    connect(this, &QAbstractButton::clicked, this, &CLinkButton::OpenTarget);
}

QRect CLinkButton::GetTextBox() const {
    const QFontMetrics metrics(font());
    return QRect(0, 0, metrics.horizontalAdvance(text()) + 2, metrics.height());
}

QSize CLinkButton::sizeHint() const {
    const QRect box = GetTextBox();
    return QSize(box.width() + 2, box.height());
}

void CLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = GetTextBox();
    painter.fillRect(QRect(box.left(), box.top(), box.width() + 2, box.height()), m_background);
    painter.setPen(QPen(m_colour, 1));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text());
    painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
    if (hasFocus()) {
        QPen dotted(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

void CLinkButton::UpdateHovering(bool hovering) {
    if (!m_state.SetHovering(hovering)) return;
    if (hovering) {
        setCursor(*m_cursor);
        m_colour = ToQColor(LinkButtonState::HoverColor);
    } else {
        unsetCursor();
        // A press that slides off the caption ends there, as a release would.
        if (isDown()) {
            setDown(false);
            OnSelect();
        }
        m_colour = ToQColor(m_state.GetLinkColor(LinkDrawAction::DrawEntire));
    }
    update();
}

void CLinkButton::mouseMoveEvent(QMouseEvent* event) {
    if (m_cursor) UpdateHovering(HitTestText(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void CLinkButton::leaveEvent(QEvent* event) {
    if (m_cursor) UpdateHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CLinkButton::mousePressEvent(QMouseEvent* event) {
    if (m_cursor) UpdateHovering(HitTestText(event->position().toPoint()));
    if (!m_state.IsHovering()) {
        event->accept();  // dropped: a press beside the caption does nothing
        return;
    }
    if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(event);
}

void CLinkButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_state.IsHovering()) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

bool CLinkButton::hitButton(const QPoint& pos) const { return m_cursor && HitTestText(pos); }

void CLinkButton::focusInEvent(QFocusEvent* event) {
    m_state.SetFocus(true);
    QAbstractButton::focusInEvent(event);
}

void CLinkButton::focusOutEvent(QFocusEvent* event) {
    m_state.SetFocus(false);
    QAbstractButton::focusOutEvent(event);
}

void CLinkButton::OnSelect() {
    m_colour = ToQColor(m_state.Select());
    repaint();
}

void CLinkButton::OpenTarget() {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    // The browser's answer is not looked at: a link that cannot open simply does nothing.
    QDesktopServices::openUrl(QUrl::fromUserInput(m_target));
}
