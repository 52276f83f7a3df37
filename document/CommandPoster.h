// Queues a command id for the main window, which runs it later only if its rule then holds.
#pragma once

class CommandPoster {
public:
    virtual ~CommandPoster() = default;
    virtual void PostCommand(int commandId) = 0;
};
