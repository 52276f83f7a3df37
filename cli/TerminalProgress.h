// A one-line progress bar on standard error for the long pak commands; silent off a terminal.
#pragma once

#include "document/ProgressSink.h"

#include <chrono>
#include <string>

class TerminalProgress final : public ProgressSink {
public:
    // Draws only when `wanted` and standard error is a terminal; otherwise every call is silent.
    // Escape sequences are used only when TERM names a terminal that has them.
    explicit TerminalProgress(bool wanted);
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    ~TerminalProgress() override;

    // Always true: a run without a terminal behaves exactly like one with it.
    bool Create() override;
    void Start(const std::string& title, int range) override;
    void SetTitleText(const std::string& text) override;
    void SetActionText(const std::string& text) override;
    void Step() override;
    int Pump() override;
    void Finish() override;

private:
    void Draw();

    bool m_drawing;
    // TERM is "dumb" or unset: the line is redrawn with a carriage return and blanks alone.
    bool m_plain;
    bool m_lineShown = false;
    int m_shownColumns = 0;
    std::string m_title;
    std::string m_action;
    int m_range = 0;
    int m_position = 0;
    std::chrono::steady_clock::time_point m_lastDraw{};
};
