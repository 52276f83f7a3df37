// The program's message boxes: the Prompter seam shown with QMessageBox under the caption "Tolvane".
#pragma once

#include "document/Prompter.h"

class QWidget;

class MessageBoxPrompter : public Prompter {
public:
    // The boxes are modal over parent (none: over the active window).
    explicit MessageBoxPrompter(QWidget* parent = nullptr) : m_parent(parent) {}

    void SetParent(QWidget* parent) { m_parent = parent; }
    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override;
    void Beep() override;

private:
    QWidget* m_parent;
};
