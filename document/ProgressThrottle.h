// Decides when a progress display paints: at most once per interval, and at once after a
// stage change or when the work reaches its end. The clock is injectable so that tests can
// count paints against simulated time.
#pragma once

#include <chrono>
#include <functional>

class ProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kDefaultInterval{50};

    // Without a clock the steady clock is used.
    explicit ProgressThrottle(Clock clock = {}, std::chrono::milliseconds interval = kDefaultInterval);

    void SetClock(Clock clock);
    // The next IsDue answers true whatever the time (a new stage, a new title, the end).
    void Force() { m_forced = true; }
    // True when a paint is due; a true answer counts as a paint and starts a new interval.
    bool IsDue();

private:
    std::chrono::steady_clock::time_point Now() const;

    Clock m_clock;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_lastPaint{};
    bool m_forced = true;
};
