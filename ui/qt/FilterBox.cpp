/*
 * A line edit in which plain Escape empties the box. When it is already empty, or a modifier is
 * held, the key gets QLineEdit's usual handling.
 */
#include "ui/qt/FilterBox.h"

#include <QKeyEvent>

FilterBox::FilterBox(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("FilterBox"));
    setPlaceholderText(QStringLiteral("Filter files: part of a name, or a pattern such as *.tga (Ctrl+F)"));
    setClearButtonEnabled(true);
}

void FilterBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
