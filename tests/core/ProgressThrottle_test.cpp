/*
 * Checks when a throttle lets progress be painted, mostly with a clock that moves only when the
 * test moves it. IsDue is more than a query: a true answer also starts the next interval, so the
 * order of calls and clock steps matters.
 */
#include "document/ProgressThrottle.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The function from Get refers to this object, so the clock must outlive the throttle; each test
// declares it first.
struct SimulatedClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    ProgressThrottle::Clock Get() {
        return [this] { return now; };
    }
};

TEST(ProgressThrottleTest, PaintsOncePerIntervalOfSimulatedTime) {
    SimulatedClock clock;
    ProgressThrottle throttle(clock.Get(), 50ms);
    int paints = 0;
    // 2,000 units of one millisecond each: the first call paints, then one every 50 ms.
    for (int i = 0; i < 2000; ++i) {
        if (throttle.IsDue()) ++paints;
        clock.now += 1ms;
    }
    // Paints fall at 0, 50, 100 and so on up to 1950 ms.
    EXPECT_EQ(paints, 40);
}

TEST(ProgressThrottleTest, SlowUnitsPaintEveryTime) {
    SimulatedClock clock;
    ProgressThrottle throttle(clock.Get(), 50ms);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(throttle.IsDue()) << i;
        clock.now += 80ms;
    }
}

TEST(ProgressThrottleTest, ForcedPaintsComeAtOnceAndRestartTheInterval) {
    SimulatedClock clock;
    ProgressThrottle throttle(clock.Get(), 50ms);
    EXPECT_TRUE(throttle.IsDue());
    clock.now += 10ms;
    EXPECT_FALSE(throttle.IsDue());
    throttle.Force();
    EXPECT_TRUE(throttle.IsDue());
    // Forcing is good for one paint only.
    EXPECT_FALSE(throttle.IsDue());
    // The forced paint came at 10 ms, so the next is due at 60 ms, not 50.
    clock.now += 49ms;
    EXPECT_FALSE(throttle.IsDue());
    clock.now += 1ms;
    EXPECT_TRUE(throttle.IsDue());
}

TEST(ProgressThrottleTest, AClockThatGoesBackDoesNotStopThePainting) {
    SimulatedClock clock;
    ProgressThrottle throttle(clock.Get(), 50ms);
    EXPECT_TRUE(throttle.IsDue());
    // Now lies before the last paint; the next interval is counted from this earlier time.
    clock.now -= 1h;
    EXPECT_TRUE(throttle.IsDue());
    clock.now += 1ms;
    EXPECT_FALSE(throttle.IsDue());
}

TEST(ProgressThrottleTest, TheSteadyClockIsTheDefault) {
    // An empty function selects the steady clock.
    ProgressThrottle throttle({}, 1h);
    EXPECT_TRUE(throttle.IsDue());
    EXPECT_FALSE(throttle.IsDue());
}

}  // namespace
