/*
 * Records what the work reports, so that the real window can be made late and still show the
 * current state. Create only notes the time; Pump measures the delay from it and makes the window
 * when due. From then on titles, steps and pumps go through to it.
 */
#include "document/DelayedProgress.h"

#include <utility>

DelayedProgress::DelayedProgress(WindowMaker makeWindow, std::chrono::milliseconds delay, Clock clock)
    : m_makeWindow(std::move(makeWindow)), m_delay(delay), m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return std::chrono::steady_clock::now(); };
}

DelayedProgress::~DelayedProgress() { Finish(); }

bool DelayedProgress::Create() {
    m_created = true;
    m_createdAt = m_clock();
    return true;
}

void DelayedProgress::Start(const std::string& title, int range) {
    m_started = true;
    m_startTitle = title;
    m_title = title;
    m_range = range;
    m_position = 0;
    if (m_window) m_window->Start(title, range);
}

void DelayedProgress::SetTitleText(const std::string& text) {
    m_title = text;
    if (m_window) m_window->SetTitleText(text);
}

void DelayedProgress::SetActionText(const std::string& text) {
    m_action = text;
    if (m_window) m_window->SetActionText(text);
}

void DelayedProgress::Step() {
    if (m_position < m_range) ++m_position;
    if (m_window) m_window->Step();
}

int DelayedProgress::Pump() {
    // With a delay of 300 ms, a Pump at 299 shows nothing and one at 300 makes the window.
    if (!m_window && m_created && m_makeWindow && m_clock() - m_createdAt >= m_delay) ShowWindow();
    return m_window ? m_window->Pump() : 0;
}

void DelayedProgress::Finish() {
    if (m_window) m_window->Finish();
    m_window.reset();
    m_created = false;
}

void DelayedProgress::ShowWindow() {
    std::unique_ptr<ProgressSink> window = m_makeWindow();
    // One try: a display that cannot be made is not asked for again at every Pump.
    m_makeWindow = nullptr;
    // m_window stays null, so Pump goes on giving 0 and the work cannot be cancelled.
    if (!window || !window->Create()) return;
    if (m_started) {
        window->Start(m_startTitle, m_range);
        if (m_title != m_startTitle) window->SetTitleText(m_title);
        // Catches the bar up: after 4 steps of 10, Start gets 10 and Step runs 4 times.
        for (int i = 0; i < m_position; ++i) window->Step();
    }
    window->SetActionText(m_action);
    m_window = std::move(window);
}
