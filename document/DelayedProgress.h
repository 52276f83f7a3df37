// A progress display that appears only once the work has gone on for a while: short work (most
// drags out of the window) shows no window at all, long work the real one with its Cancel.
#pragma once

#include "document/ProgressSink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class DelayedProgress final : public ProgressSink {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WindowMaker = std::function<std::unique_ptr<ProgressSink>()>;

    // makeWindow gives the real display when it is due (none: the work stays silent).
    DelayedProgress(WindowMaker makeWindow, std::chrono::milliseconds delay, Clock clock = nullptr);
    ~DelayedProgress() override;

    // The work runs as with a window from the start; the window itself waits for its delay.
    bool Create() override;
    void Start(const std::string& title, int range) override;
    void SetTitleText(const std::string& text) override;
    void SetActionText(const std::string& text) override;
    void Step() override;
    // Makes the real window at the first Pump after the delay, showing what was set so far.
    int Pump() override;
    void Finish() override;

    bool IsWindowShown() const { return m_window != nullptr; }

private:
    void ShowWindow();

    WindowMaker m_makeWindow;
    std::chrono::milliseconds m_delay;
    Clock m_clock;
    std::unique_ptr<ProgressSink> m_window;
    std::chrono::steady_clock::time_point m_createdAt{};
    bool m_created = false;
    // What the window shows once it appears.
    bool m_started = false;
    std::string m_startTitle;
    std::string m_title;
    std::string m_action;
    int m_range = 0;
    int m_position = 0;
};
