#include "document/ProgressThrottle.h"

#include <utility>

ProgressThrottle::ProgressThrottle(Clock clock, std::chrono::milliseconds interval)
    : m_clock(std::move(clock)), m_interval(interval) {}

void ProgressThrottle::SetClock(Clock clock) {
    m_clock = std::move(clock);
    m_forced = true;
}

bool ProgressThrottle::IsDue() {
    const auto now = Now();
    // A clock that goes back (a test's, or a replaced one) must not stop the painting.
    if (!m_forced && now >= m_lastPaint && now - m_lastPaint < m_interval) return false;
    m_forced = false;
    m_lastPaint = now;
    return true;
}

std::chrono::steady_clock::time_point ProgressThrottle::Now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}
