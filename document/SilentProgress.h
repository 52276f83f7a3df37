// A progress sink that shows nothing, for work that runs without a progress window: a drag's
// export (under the wait cursor) and the benchmarks.
#pragma once

#include "document/ProgressSink.h"

#include <string>

class SilentProgress final : public ProgressSink {
public:
    // `windowMade` is what Create answers: whether the work should behave as with a window.
    explicit SilentProgress(bool windowMade) : m_windowMade(windowMade) {}

    bool Create() override { return m_windowMade; }
    void Start(const std::string&, int) override {}
    void SetTitleText(const std::string&) override {}
    void SetActionText(const std::string&) override {}
    void Step() override {}
    int Pump() override { return 0; }
    void Finish() override {}

private:
    bool m_windowMade;
};
