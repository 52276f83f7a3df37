// A button drawn as an underlined hyperlink that opens its target with the desktop's browser.
#pragma once

#include "app/LinkButtonState.h"

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QString>

#include <optional>

class CLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CLinkButton(const QString& target = {}, const QString& parameters = {},
                         QWidget* parent = nullptr);

    void SetTarget(const QString& target) { m_target = target; }
    const QString& GetTarget() const { return m_target; }
    // Without a cursor the link has no hover behaviour and ignores the mouse; Space still clicks it.
    void SetLinkCursor(const QCursor& cursor) { m_cursor = cursor; }

    // The box of the caption at the top-left corner, measured in the button's font.
    QRect GetTextBox() const;
    bool HitTestText(const QPoint& point) const { return GetTextBox().contains(point); }
    // The colour the caption and underline are drawn in now.
    QColor GetCurrentColor() const { return m_colour; }
    const LinkButtonState& GetState() const { return m_state; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void UpdateHovering(bool hovering);
    void OnSelect();
    void OpenTarget();

    QString m_target;
    // Kept with the target as given; the browser takes an address only, so it is not passed on.
    QString m_parameters;
    QColor m_background;
    QColor m_colour;
    LinkButtonState m_state;
    std::optional<QCursor> m_cursor;
};
