// The common frame of the import and export dialogs: built in code, initialised when first shown.
#pragma once

#include "document/qt/DialogUnits.h"

#include <QDialog>
#include <QString>

#include <initializer_list>

class QLayout;
class QPushButton;
class QShowEvent;

// Controls keep their resource ids as object names. The layout is the one both dialogs share:
// the controls in a column on the left, the push buttons stacked at the top right.
class CModalDialog : public QDialog {
    Q_OBJECT

public:
    // QDialog::Accepted or QDialog::Rejected.
    int DoModal() { return exec(); }

protected:
    CModalDialog(QWidget* parent, const char* dialogId, const char* title);

    // Runs once, when the dialog is first shown: the caller's presets are in place by then.
    virtual void OnInitDialog() = 0;
    void showEvent(QShowEvent* event) override;

    const DialogUnits& Units() const { return m_units; }
    // A push button of the dialog's standard size.
    QPushButton* MakeButton(const QString& text, const char* id);
    // Lays the dialog out; widths and heights are in dialog units.
    void ArrangeColumns(QLayout* controls, int controlsWidth, std::initializer_list<QPushButton*> buttons,
                        int minimumWidth, int minimumHeight);
    // Tab visits the widgets in the order given.
    static void SetTabOrder(std::initializer_list<QWidget*> order);

    template <typename Widget>
    static Widget* Named(Widget* widget, const char* id) {
        widget->setObjectName(QString::fromLatin1(id));
        return widget;
    }

private:
    DialogUnits m_units;
    bool m_initialised = false;
};
