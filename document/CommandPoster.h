// Queues a command id for the main window, which runs it later only if its rule then holds.
#pragma once

// Posted after anything changes the number or sizes of entries: recomputes the status bar.
inline constexpr int kStatusRefreshCommand = 32778;

class CommandPoster {
public:
    virtual ~CommandPoster() = default;
    virtual void PostCommand(int commandId) = 0;
};
