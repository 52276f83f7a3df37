// Answers the desktop program's message boxes for a run without a window, and keeps what they said.
#pragma once

#include "document/Prompter.h"

#include <string>
#include <vector>

class BatchPrompter : public Prompter {
public:
    // With `continueAfterFailure`, an OK/Cancel question after a failed item is answered OK (skip
    // it and go on); otherwise Cancel (stop). Yes/No questions are answered No, three-way ones
    // Cancel: a batch run never agrees to something it was not told to do.
    explicit BatchPrompter(bool continueAfterFailure) : m_continueAfterFailure(continueAfterFailure) {}

    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon) override {
        m_messages.push_back(text);
        switch (buttons) {
            case PromptButtons::Ok:
                return PromptAnswer::Ok;
            case PromptButtons::OkCancel:
                return m_continueAfterFailure ? PromptAnswer::Ok : PromptAnswer::Cancel;
            case PromptButtons::YesNo:
                return PromptAnswer::No;
            case PromptButtons::YesNoCancel:
                return PromptAnswer::Cancel;
        }
        return PromptAnswer::Cancel;
    }
    void Beep() override {}

    // Every text asked, in order.
    const std::vector<std::string>& GetMessages() const { return m_messages; }

private:
    bool m_continueAfterFailure;
    std::vector<std::string> m_messages;
};
