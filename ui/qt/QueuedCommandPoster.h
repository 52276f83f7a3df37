// Posts a command id to the main window's event queue; it runs after the posting handler returns.
#pragma once

#include "document/CommandPoster.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QueuedCommandPoster : public CommandPoster {
public:
    // run is called later with each posted id (the frame passes its dispatcher, which checks the
    // command's rule at that moment); nothing runs once context is gone.
    QueuedCommandPoster(QObject* context, std::function<void(int)> run)
        : m_context(context), m_run(std::move(run)) {}

    void PostCommand(int commandId) override {
        if (!m_context) return;
        QMetaObject::invokeMethod(
            m_context.data(), [run = m_run, commandId] { run(commandId); }, Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_context;
    std::function<void(int)> m_run;
};
