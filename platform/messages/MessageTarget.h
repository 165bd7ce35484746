// Something that receives window messages (a window, or a test's stand-in for one). A target belongs to the
// thread that made it: its handler always runs there.
#pragma once

#include "platform/messages/Message.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tallywick::platform {

class MessageQueue;

class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Handles one message on the owning thread; the result goes back to a sender.
    virtual MessageResult HandleMessage(std::uint32_t id, WParam wParam, LParam lParam) = 0;

    std::uint64_t Id() const { return m_id; }
    // The queue of the thread that made this target.
    const std::shared_ptr<MessageQueue>& Queue() const { return m_queue; }

private:
    std::uint64_t m_id;
    std::shared_ptr<MessageQueue> m_queue;
};

// Queues a message for target on its thread and returns at once. False when the target no longer exists.
bool PostMessage(std::uint64_t target, std::uint32_t id, WParam wParam = 0, LParam lParam = 0);

// Runs target's handler on its thread and waits for the result. On the target's own thread this is a direct
// call. While waiting, messages sent to the calling thread are handled, so two threads sending to each other
// cannot lock up. Gives 0 when the target does not exist or goes away before handling the message, and when
// abandon (if given) becomes true while waiting: the message may still be handled later, its result unseen.
MessageResult SendMessage(std::uint64_t target, std::uint32_t id, WParam wParam = 0, LParam lParam = 0,
                          const std::atomic<bool>* abandon = nullptr);

} // namespace tallywick::platform
