// Converts the dialog units in which our dialogs are laid out into pixels of a widget's font.
#pragma once

#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <QWidget>

// One horizontal dialog unit is a quarter of the font's average letter width, one vertical
// unit an eighth of its height, so the dialogs keep their proportions with any font.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget& widget) {
        const QFontMetrics metrics(widget.font());
        static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        m_baseY = metrics.height();
        if (m_baseX < 1) m_baseX = 1;
        if (m_baseY < 1) m_baseY = 1;
    }

    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

private:
    int m_baseX = 1;
    int m_baseY = 1;
};
