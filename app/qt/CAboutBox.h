// The About box: the program's name, version, credits and a link to the project site.
#pragma once

#include <QDialog>

class CLinkButton;

class CAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit CAboutBox(QWidget* parent = nullptr);

    CLinkButton* GetLink() const { return m_link; }

private:
    CLinkButton* m_link = nullptr;
};
