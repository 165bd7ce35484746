// Drives the user-interface thread's window-message queue from the Qt event loop: whenever a message is
// posted or sent to the thread (from any thread), a queued call runs DispatchPending on it. Modal dialogs'
// loops and the main loop alike deliver the program's messages this way.
#pragma once

#include <memory>

class QObject;

namespace tallywick::platform
{
class MessageQueue;
}

namespace tallywick::ui
{

class QtMessagePump
{
public:
    // Installs the wake handler on the calling thread's queue; make it on the user-interface thread, after
    // the QApplication exists.
    QtMessagePump();
    // Removes the handler; a wake already under way finds the pump gone and does nothing.
    ~QtMessagePump();
    QtMessagePump(const QtMessagePump&) = delete;
    QtMessagePump& operator=(const QtMessagePump&) = delete;

    // Dispatches what waits now (sent messages, then posted ones). Returns the number handled.
    int DispatchPending();
    // While held, the Qt loop delivers none of the program's messages (a stop that takes them itself, by
    // its own rules, lets the loop paint meanwhile); what arrived is delivered once released.
    void SetHeld(bool held);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<platform::MessageQueue> m_queue;
};

} // namespace tallywick::ui
