// The progress window as the long operations see it: a title line, an action line, a bar.
#pragma once

#include <string>

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Shows the window and disables the main window; false when no window could be made,
    // after which the other calls do nothing.
    virtual bool Create() = 0;
    // Sets the title line and resets the bar to 0..range with step 1.
    virtual void Start(const std::string& title, int range) = 0;
    // The lines shown at the next Pump.
    virtual void SetTitleText(const std::string& text) = 0;
    virtual void SetActionText(const std::string& text) = 0;
    virtual void Step() = 0;
    // Shows the current texts and delivers pending window events. A display may skip the
    // painting when it painted a moment ago; it always paints after Start, SetTitleText and the
    // Step that fills the bar. Gives 0 while the work may go on, and nonzero from the moment
    // the user asked to cancel it (the answer stays nonzero until Finish); an operation that
    // cannot stop where it is may finish its current unit first.
    virtual int Pump() = 0;
    // Enables the main window again and removes the progress window; harmless without Create.
    virtual void Finish() = 0;
};
