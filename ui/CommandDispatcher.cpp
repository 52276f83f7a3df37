/*
 * Gates handlers behind the command table's rules and queues ids for later. State is read afresh
 * at each check, so a queued command is judged when it runs, not when it was posted.
 */
#include "ui/CommandDispatcher.h"

#include <utility>

CommandDispatcher::CommandDispatcher(StateSource stateSource) : m_stateSource(std::move(stateSource)) {}

void CommandDispatcher::SetHandler(int id, Handler handler) {
    if (handler) {
        m_handlers[id] = std::move(handler);
    } else {
        // An empty handler removes the entry; stored, it would make HasHandler true and throw when
        // called.
        m_handlers.erase(id);
    }
}

bool CommandDispatcher::HasHandler(int id) const { return m_handlers.count(id) != 0; }

bool CommandDispatcher::IsEnabled(int id) const {
    return HasHandler(id) && IsCommandEnabled(id, m_stateSource ? m_stateSource() : CommandState{});
}

CommandCheck CommandDispatcher::GetCheck(int id) const {
    return GetCommandCheck(id, m_stateSource ? m_stateSource() : CommandState{});
}

bool CommandDispatcher::Dispatch(int id) {
    if (!IsEnabled(id)) return false;
    // A copy: the handler may replace its own entry while it runs.
    Handler handler = m_handlers[id];
    handler();
    return true;
}

void CommandQueue::PostCommand(int commandId) { m_pending.push_back(commandId); }

int CommandQueue::DispatchPending(CommandDispatcher& dispatcher) {
    int ran = 0;
    while (!m_pending.empty()) {
        int id = m_pending.front();
        // Removed before dispatch, so a handler that calls DispatchPending itself does not meet
        // its own id again.
        m_pending.pop_front();
        if (dispatcher.Dispatch(id)) ++ran;
    }
    return ran;
}
