// The box above the file list whose text narrows the list to the matching names.
#pragma once

#include <QLineEdit>

class FilterBox : public QLineEdit {
    Q_OBJECT
public:
    explicit FilterBox(QWidget* parent = nullptr);

protected:
    // Escape clears the box (and so shows every file again).
    void keyPressEvent(QKeyEvent* event) override;
    // A new palette or style gets its hint colour again.
    void changeEvent(QEvent* event) override;

private:
    void ShowPlaceholderDimmed();
    bool m_settingPalette = false;
};
