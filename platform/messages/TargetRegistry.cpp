// The registry of live message targets.
#include "platform/messages/TargetRegistry.h"

#include <mutex>
#include <unordered_map>

namespace tallywick::platform {

namespace {

// Pairs a target with the queue of its thread. The map holds only the raw target pointer and never
// deletes it, so an entry must be removed before its target is freed.
struct Registered {
    MessageTarget* target;
    std::shared_ptr<MessageQueue> queue;
};

// A function-local static, so the mutex is built on first use whatever order other files' statics
// start in.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use like the mutex; every access below happens with registryMutex() held.
std::unordered_map<std::uint64_t, Registered>& registry()
{
    static std::unordered_map<std::uint64_t, Registered> targets;
    return targets;
}

} // namespace

std::uint64_t TargetRegistry::Add(MessageTarget* target, std::shared_ptr<MessageQueue> queue)
{
    // Read and incremented only under the lock below. The pre-increment makes the first id 1, so 0
    // never names a target, and ids are not handed out twice.
    static std::uint64_t nextId = 0;
    std::lock_guard lock(registryMutex());
    const std::uint64_t id = ++nextId;
    registry().emplace(id, Registered{target, std::move(queue)});
    return id;
}

void TargetRegistry::Remove(std::uint64_t id)
{
    std::lock_guard lock(registryMutex());
    // Erasing an id that is unknown or already removed does nothing.
    registry().erase(id);
}

MessageTarget* TargetRegistry::Find(std::uint64_t id)
{
    std::lock_guard lock(registryMutex());
    auto it = registry().find(id);
    // Only the pointer is returned, and the lock ends on return.
    return it == registry().end() ? nullptr : it->second.target;
}

std::shared_ptr<MessageQueue> TargetRegistry::QueueOf(std::uint64_t id)
{
    std::lock_guard lock(registryMutex());
    auto it = registry().find(id);
    // The caller gets its own share of the queue, so the queue stays alive for it even if the
    // target is removed right after.
    return it == registry().end() ? nullptr : it->second.queue;
}

} // namespace tallywick::platform
