// The message queue of one thread: posted messages wait in order until the thread takes them; sent messages
// are handled whenever the thread takes or waits for messages. A thread that runs an event loop of another
// kind (the Qt loop of the user-interface thread) installs a wake handler and calls DispatchPending from it.
#pragma once

#include "platform/messages/Message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tallywick::platform {

class MessageTarget;

class MessageQueue {
public:
    // The calling thread's queue, made on first use.
    static std::shared_ptr<MessageQueue> ForCurrentThread();

    // Called (from any thread) whenever something arrives; it must not block. Replaces any earlier handler;
    // an empty function removes it.
    void SetWakeHandler(std::function<void()> wake);

    // Handles every waiting sent message, then every posted message that is waiting now. Returns the number
    // handled. Must be called on the queue's own thread.
    int DispatchPending();

    // Takes the oldest posted message whose number lies in [first, last] off the queue, after handling the
    // waiting sent messages. False when none waits. Own thread only.
    bool PeekMessage(std::uint32_t first, std::uint32_t last, Message* message);

    // Handles waiting sent messages only. Own thread only.
    int DispatchSent();

    // Blocks until a message arrives or the time is up; true when something is waiting. Own thread only.
    bool WaitForMessage(std::chrono::milliseconds timeout);

    // Hands a message to its target's handler, when the target still exists. Own thread only.
    static MessageResult Dispatch(const Message& message);

    // Ends the queue when its thread ends: waiting posts are dropped, later posts too, and senders get 0.
    void Close();

private:
    friend bool PostMessage(std::uint64_t, std::uint32_t, WParam, LParam);
    friend MessageResult SendMessage(std::uint64_t, std::uint32_t, WParam, LParam, const std::atomic<bool>*);

    struct SentCall;

    void Post(const Message& message);
    bool Send(const std::shared_ptr<SentCall>& call);
    void Wake();

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Message> m_posted;
    std::deque<std::shared_ptr<SentCall>> m_sent;
    std::function<void()> m_wake;
    bool m_closed = false;
};

} // namespace tallywick::platform
