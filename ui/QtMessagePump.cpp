// The wake handler that hands queue deliveries to the Qt loop.
#include "ui/QtMessagePump.h"

#include "platform/messages/MessageQueue.h"

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <mutex>

namespace tallywick::ui
{

// What the wake handler, running on any thread, may touch. receiver lives on the user-interface thread;
// the mutex keeps it from going away while another thread queues a call to it.
struct QtMessagePump::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::shared_ptr<platform::MessageQueue> queue;
    // Set while a dispatch is queued, so a burst of messages queues one call, not one each.
    std::atomic<bool> queued{false};
    // User-interface thread only.
    bool held = false;
    bool deferred = false;
};

QtMessagePump::QtMessagePump()
    : m_shared(std::make_shared<Shared>()), m_queue(platform::MessageQueue::ForCurrentThread())
{
    m_shared->receiver = new QObject();
    m_shared->queue = m_queue;
    std::weak_ptr<Shared> weak = m_shared;
    m_queue->SetWakeHandler([weak] {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared || shared->queued.exchange(true))
            return;
        std::lock_guard lock(shared->mutex);
        if (!shared->receiver)
            return;
        QMetaObject::invokeMethod(
            shared->receiver,
            [weak] {
                if (const std::shared_ptr<Shared> self = weak.lock()) {
                    self->queued = false;
                    if (self->held)
                        self->deferred = true;
                    else
                        self->queue->DispatchPending();
                }
            },
            Qt::QueuedConnection);
    });
}

QtMessagePump::~QtMessagePump()
{
    m_queue->SetWakeHandler(nullptr);
    std::lock_guard lock(m_shared->mutex);
    delete m_shared->receiver;
    m_shared->receiver = nullptr;
}

int QtMessagePump::DispatchPending()
{
    return m_queue->DispatchPending();
}

void QtMessagePump::SetHeld(bool held)
{
    m_shared->held = held;
    if (!held && m_shared->deferred) {
        m_shared->deferred = false;
        std::weak_ptr<Shared> weak = m_shared;
        QMetaObject::invokeMethod(
            m_shared->receiver,
            [weak] {
                if (const std::shared_ptr<Shared> self = weak.lock(); self && !self->held)
                    self->queue->DispatchPending();
            },
            Qt::QueuedConnection);
    }
}

} // namespace tallywick::ui
