// Runs a command's handler only while its enabling rule holds; the one path for every command source.
#pragma once

#include "document/CommandPoster.h"
#include "ui/CommandTable.h"

#include <deque>
#include <functional>
#include <unordered_map>

class CommandDispatcher {
public:
    using Handler = std::function<void()>;
    // Reads the window's state at the moment a rule is checked.
    using StateSource = std::function<CommandState()>;

    explicit CommandDispatcher(StateSource stateSource);

    // One handler per id; a later call replaces it. A command without a handler is disabled.
    void SetHandler(int id, Handler handler);
    bool HasHandler(int id) const;

    // The command has a handler and its rule holds now (what menus and buttons show).
    bool IsEnabled(int id) const;
    CommandCheck GetCheck(int id) const;

    // Menus, toolbar, accelerators and posted commands all come here: the handler runs only if
    // the command is enabled at this moment; otherwise the command is dropped without a message.
    // True when the handler ran.
    bool Dispatch(int id);

private:
    StateSource m_stateSource;
    std::unordered_map<int, Handler> m_handlers;
};

// A CommandPoster that keeps posted ids in order until DispatchPending runs them. Ids posted by
// a handler while pending ones run are run in the same call, after those posted before them.
class CommandQueue : public CommandPoster {
public:
    void PostCommand(int commandId) override;
    // Gives each queued id to the dispatcher, in posting order; returns how many ran.
    int DispatchPending(CommandDispatcher& dispatcher);
    bool IsEmpty() const { return m_pending.empty(); }

private:
    std::deque<int> m_pending;
};
