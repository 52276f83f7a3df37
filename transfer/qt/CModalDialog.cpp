// The two-column layout and the first-show initialisation of the transfer dialogs.
#include "transfer/qt/CModalDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

CModalDialog::CModalDialog(QWidget* parent, const char* dialogId, const char* title)
    : QDialog(parent), m_units(*this) {
    setObjectName(QString::fromLatin1(dialogId));
    setWindowTitle(QString::fromLatin1(title));
}

void CModalDialog::showEvent(QShowEvent* event) {
    // The flag is set before the call, so a show event arriving while OnInitDialog runs cannot
    // start it a second time. Hiding and showing the same object again skips it too.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

QPushButton* CModalDialog::MakeButton(const QString& text, const char* id) {
    auto* button = Named(new QPushButton(text, this), id);
    button->setFixedSize(m_units.Size(50, 14));
    return button;
}

void CModalDialog::ArrangeColumns(QLayout* controls, int controlsWidth,
                                  std::initializer_list<QPushButton*> buttons, int minimumWidth,
                                  int minimumHeight) {
    auto* controlsColumn = new QWidget(this);
    // The outer layout already supplies the margins; the column's own would be added to them and
    // push the controls out of line with the buttons.
    controls->setContentsMargins(0, 0, 0, 0);
    controlsColumn->setLayout(controls);
    controlsColumn->setMinimumWidth(m_units.X(controlsWidth));

    auto* buttonsColumn = new QVBoxLayout;
    buttonsColumn->setSpacing(m_units.Y(3));
    for (QPushButton* button : buttons) buttonsColumn->addWidget(button);
    // The stretch takes the spare height, which keeps the buttons together at the top.
    buttonsColumn->addStretch();

    // Installs itself as the dialog's layout. Qt refuses a second one, so ArrangeColumns can be
    // called once per dialog.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_units.X(7), m_units.Y(7), m_units.X(7), m_units.Y(7));
    layout->setSpacing(m_units.X(15));
    // With stretch 1 here and 0 for the buttons, extra width goes to the controls.
    layout->addWidget(controlsColumn, 1);
    layout->addLayout(buttonsColumn);
    setMinimumSize(m_units.Size(minimumWidth, minimumHeight));
}

void CModalDialog::SetTabOrder(std::initializer_list<QWidget*> order) {
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        // Links neighbours pairwise: a, b, c gives (a, b), then (b, c).
        if (previous) setTabOrder(previous, widget);
        previous = widget;
    }
}
