/*
 * Shows a question or notice as a modal message box and returns the answer as the program's own
 * enum. Ask translates the icon and the button set to Qt's values, picks the default button, runs
 * the box and maps the pressed button back. Any other result goes through EscapeAnswer, so the
 * caller gets an answer in every case.
 */
#include "ui/qt/MessageBoxPrompter.h"

#include "document/qt/ApplicationWaitCursor.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace {

QMessageBox::Icon ToQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Exclamation:
            return QMessageBox::Warning;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Stop:
            return QMessageBox::Critical;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case PromptButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

// Closing the box with Escape or the window's close button gives the answer that stops.
PromptAnswer EscapeAnswer(PromptButtons buttons) {
    // An Ok-only box has nothing to refuse with, so closing it counts as Ok, while a YesNo box
    // gives No.
    switch (buttons) {
        case PromptButtons::OkCancel:
        case PromptButtons::YesNoCancel:
            return PromptAnswer::Cancel;
        case PromptButtons::YesNo:
            return PromptAnswer::No;
        case PromptButtons::Ok:
            break;
    }
    return PromptAnswer::Ok;
}

}  // namespace

PromptAnswer MessageBoxPrompter::Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) {
    QWidget* parent = m_parent ? m_parent : QApplication::activeWindow();
    QMessageBox box(ToQtIcon(icon), QStringLiteral("Tolvane"), QString::fromStdString(text),
                    ToQtButtons(buttons), parent);
    // The first button is the default, as in the desktop's own boxes.
    switch (buttons) {
        // Each case must name a button that ToQtButtons puts in the same set, since QMessageBox
        // ignores a default button it does not contain.
        case PromptButtons::Ok:
        case PromptButtons::OkCancel:
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel:
            box.setDefaultButton(QMessageBox::Yes);
            break;
    }
    // Declared before exec and held until the return, so it covers the whole time the box is open.
    const ScopedInputCursor normalCursor;
    switch (box.exec()) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Cancel:
            return PromptAnswer::Cancel;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        default:
            return EscapeAnswer(buttons);
    }
}

void MessageBoxPrompter::Beep() { QApplication::beep(); }
