// Per-thread message queues and the delivery of posted and sent messages.
#include "platform/messages/MessageQueue.h"

#include "platform/messages/MessageTarget.h"
#include "platform/messages/TargetRegistry.h"

namespace tallywick::platform {

// A sent message waiting for its handler; the sender sleeps on its own queue until done is set.
struct MessageQueue::SentCall {
    Message message;
    std::shared_ptr<MessageQueue> sender;
    bool done = false; // guarded by sender->m_mutex
    MessageResult result = 0;
};

namespace {

constexpr int kAbandonPollMs = 20;

// Owns the calling thread's queue; at thread end the queue closes and releases every sender still waiting.
struct ThreadQueueHolder {
    std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
    ~ThreadQueueHolder() { queue->Close(); }
};

} // namespace

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread()
{
    thread_local ThreadQueueHolder holder;
    return holder.queue;
}

void MessageQueue::SetWakeHandler(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void MessageQueue::Wake()
{
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        wake = m_wake;
    }
    m_arrived.notify_all();
    if (wake)
        wake();
}

void MessageQueue::Post(const Message& message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_posted.push_back(message);
    }
    Wake();
}

bool MessageQueue::Send(const std::shared_ptr<SentCall>& call)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_sent.push_back(call);
    }
    Wake();
    return true;
}

void MessageQueue::Close()
{
    std::deque<std::shared_ptr<SentCall>> unanswered;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_posted.clear();
        m_wake = nullptr;
        unanswered.swap(m_sent);
    }
    // Whoever still waits for this thread is released with 0: nobody is left to handle the message.
    for (const auto& call : unanswered) {
        {
            std::lock_guard lock(call->sender->m_mutex);
            call->done = true;
        }
        call->sender->m_arrived.notify_all();
    }
}

MessageResult MessageQueue::Dispatch(const Message& message)
{
    MessageTarget* target = TargetRegistry::Find(message.target);
    return target ? target->HandleMessage(message.id, message.wParam, message.lParam) : 0;
}

int MessageQueue::DispatchSent()
{
    int handled = 0;
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard lock(m_mutex);
            if (m_sent.empty())
                return handled;
            call = m_sent.front();
            m_sent.pop_front();
        }
        const MessageResult result = Dispatch(call->message);
        {
            std::lock_guard lock(call->sender->m_mutex);
            call->result = result;
            call->done = true;
        }
        call->sender->m_arrived.notify_all();
        ++handled;
    }
}

int MessageQueue::DispatchPending()
{
    int handled = DispatchSent();
    // Only what waits now: a handler that posts again must not keep this loop going for ever.
    std::deque<Message> posted;
    {
        std::lock_guard lock(m_mutex);
        posted.swap(m_posted);
    }
    for (const Message& message : posted) {
        handled += DispatchSent();
        Dispatch(message);
        ++handled;
    }
    return handled;
}

bool MessageQueue::PeekMessage(std::uint32_t first, std::uint32_t last, Message* message)
{
    DispatchSent();
    std::lock_guard lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (it->id >= first && it->id <= last) {
            if (message)
                *message = *it;
            m_posted.erase(it);
            return true;
        }
    }
    return false;
}

bool MessageQueue::WaitForMessage(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [this] { return !m_posted.empty() || !m_sent.empty(); });
}

bool PostMessage(std::uint64_t target, std::uint32_t id, WParam wParam, LParam lParam)
{
    std::shared_ptr<MessageQueue> queue = TargetRegistry::QueueOf(target);
    if (!queue)
        return false;
    queue->Post(Message{target, id, wParam, lParam});
    return true;
}

MessageResult SendMessage(std::uint64_t target, std::uint32_t id, WParam wParam, LParam lParam,
                          const std::atomic<bool>* abandon)
{
    std::shared_ptr<MessageQueue> queue = TargetRegistry::QueueOf(target);
    if (!queue)
        return 0;
    std::shared_ptr<MessageQueue> self = MessageQueue::ForCurrentThread();
    const Message message{target, id, wParam, lParam};
    if (queue == self)
        return MessageQueue::Dispatch(message);

    auto call = std::make_shared<MessageQueue::SentCall>();
    call->message = message;
    call->sender = self;
    if (!queue->Send(call))
        return 0;
    std::unique_lock lock(self->m_mutex);
    while (!call->done) {
        if (!self->m_sent.empty()) {
            lock.unlock();
            self->DispatchSent();
            lock.lock();
            continue;
        }
        if (!abandon) {
            self->m_arrived.wait(lock);
        } else {
            // Whoever gives up the wait sets the flag without a way to wake this thread: look every so often.
            if (abandon->load())
                return 0;
            self->m_arrived.wait_for(lock, std::chrono::milliseconds(kAbandonPollMs));
        }
    }
    return call->result;
}

} // namespace tallywick::platform
