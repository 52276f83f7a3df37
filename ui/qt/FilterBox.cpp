/*
 * A line edit that clears itself on Escape and derives its placeholder colour from the current
 * text and background colours. The colour is worked out at construction and again after each
 * palette or style change.
 */
#include "ui/qt/FilterBox.h"

#include "ui/ViewStyle.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPalette>

FilterBox::FilterBox(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("FilterBox"));
    setPlaceholderText(QStringLiteral("Filter files: part of a name, or a pattern such as *.tga (Ctrl+F)"));
    setClearButtonEnabled(true);
    ShowPlaceholderDimmed();
}

void FilterBox::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ShowPlaceholderDimmed();
}

void FilterBox::ShowPlaceholderDimmed() {
    // Setting the palette sends a palette change of its own.
    if (m_settingPalette) return;
    // The flag stays set across setPalette(), whose change event leads straight back here and
    // would otherwise recurse.
    m_settingPalette = true;
    QPalette colours = palette();
    // Each group has its own text and base colours, so the hint is worked out for each one
    // separately.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = colours.color(group, QPalette::Text);
        const QColor base = colours.color(group, QPalette::Base);
        const Rgb hint = GetPlaceholderColor({text.red(), text.green(), text.blue()},
                                             {base.red(), base.green(), base.blue()});
        colours.setColor(group, QPalette::PlaceholderText, QColor(hint.red, hint.green, hint.blue));
    }
    setPalette(colours);
    m_settingPalette = false;
}

void FilterBox::keyPressEvent(QKeyEvent* event) {
    // With the box already empty, Escape goes on to QLineEdit's own handling instead of being used
    // up here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
