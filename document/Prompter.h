// The message boxes the program shows, with their exact texts; answers come back as enums.
#pragma once

#include <string>

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Exclamation, Question, Information, Stop };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) = 0;
    // The desktop's default beep.
    virtual void Beep() = 0;
};
