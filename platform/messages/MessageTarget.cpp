// Message targets: each registers itself, with its thread's queue, for its lifetime.
#include "platform/messages/MessageTarget.h"

#include "platform/messages/MessageQueue.h"
#include "platform/messages/TargetRegistry.h"

namespace tallywick::platform {

MessageTarget::MessageTarget() : m_queue(MessageQueue::ForCurrentThread())
{
    m_id = TargetRegistry::Add(this, m_queue);
}

MessageTarget::~MessageTarget() { TargetRegistry::Remove(m_id); }

} // namespace tallywick::platform
