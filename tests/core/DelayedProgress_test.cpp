// The progress display that waits before it shows a window.
#include "document/DelayedProgress.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Tells the fixture when the delayed display finishes it (it is gone afterwards).
class FinishRecordingSink : public FakeProgressSink {
public:
    // The flag belongs to the fixture and is held by reference, so a test can still read it when
    // the sink itself no longer exists.
    explicit FinishRecordingSink(bool& finished) : m_finished(finished) {}
    void Finish() override {
        m_finished = true;
        FakeProgressSink::Finish();
    }

private:
    bool& m_finished;
};

// Time stands still unless a test moves now, so the delay is checked without sleeping. The lambdas
// capture this, so the fixture must stay where it was built, and progress comes last because they
// use the members above it.
struct DelayedFixture {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // This is a borrowed pointer to the sink that progress owns. It must not be used after Finish,
    // which is why the tests then look at windowFinished.
    FakeProgressSink* window = nullptr;
    bool windowFinished = false;
    int made = 0;
    bool makeNone = false;
    DelayedProgress progress{[this]() -> std::unique_ptr<ProgressSink> {
                                 ++made;
                                 if (makeNone) return nullptr;
                                 auto sink = std::make_unique<FinishRecordingSink>(windowFinished);
                                 window = sink.get();
                                 return sink;
                             },
                             300ms, [this] { return now; }};
};

TEST(DelayedProgress, ShortWorkShowsNoWindow) {
    DelayedFixture f;
    EXPECT_TRUE(f.progress.Create());
    f.progress.Start("Exporting", 3);
    // Three rounds of 50 ms end at 150 ms, half of the 300 ms delay, so no Pump may ask for a
    // window.
    for (int i = 0; i < 3; ++i) {
        f.progress.SetActionText("file" + std::to_string(i));
        EXPECT_EQ(f.progress.Pump(), 0);
        f.now += 50ms;
        f.progress.Step();
        EXPECT_EQ(f.progress.Pump(), 0);
    }
    f.progress.Finish();
    EXPECT_EQ(f.made, 0);
}

TEST(DelayedProgress, LongWorkShowsTheWindowWithWhatWasSetAndItsCancel) {
    DelayedFixture f;
    f.progress.Create();
    f.progress.Start("Exporting", 10);
    f.progress.SetTitleText("Creating directory structure");
    f.progress.Step();
    f.progress.Step();
    f.progress.SetActionText("tank.odf");
    f.now += 299ms;
    EXPECT_EQ(f.progress.Pump(), 0);
    EXPECT_FALSE(f.progress.IsWindowShown());
    // This reaches exactly 300 ms, which already counts as late enough, while 299 ms did not.
    f.now += 1ms;
    EXPECT_EQ(f.progress.Pump(), 0);
    ASSERT_TRUE(f.progress.IsWindowShown());
    ASSERT_NE(f.window, nullptr);
    // The new window gets the earlier calls replayed in their order, both steps included, and then
    // the Pump that caused it to be made.
    EXPECT_EQ(f.window->calls,
              (std::vector<std::string>{"Create", "Start Exporting 10", "Title Creating directory structure",
                                        "Step", "Step", "Action tank.odf", "Pump"}));
    // From then on every call goes through, and the window's cancel reaches the work.
    f.progress.Step();
    // Two replayed steps and one passed straight through make position 3.
    EXPECT_EQ(f.window->position, 3);
    // One more than the pumps so far makes the very next Pump report the cancel.
    f.window->cancelFromPump = f.window->pumps + 1;
    EXPECT_NE(f.progress.Pump(), 0);
    f.progress.Finish();
    EXPECT_TRUE(f.windowFinished);
    EXPECT_FALSE(f.progress.IsWindowShown());
    EXPECT_EQ(f.made, 1);
}

TEST(DelayedProgress, AWindowThatCannotBeMadeIsAskedForOnce) {
    DelayedFixture f;
    f.makeNone = true;
    f.progress.Create();
    f.progress.Start("Exporting", 2);
    f.now += 1s;
    // Both pumps come after the delay has passed. The first gets null from the factory, and the
    // second must not ask again, so made stays at 1 and the work goes on without a window.
    EXPECT_EQ(f.progress.Pump(), 0);
    EXPECT_EQ(f.progress.Pump(), 0);
    EXPECT_FALSE(f.progress.IsWindowShown());
    EXPECT_EQ(f.made, 1);
}

}  // namespace
