// The live message targets by id, so that a message for a target that has gone is dropped, never delivered
// to freed memory.
#pragma once

#include <cstdint>
#include <memory>

namespace tallywick::platform {

class MessageQueue;
class MessageTarget;

class TargetRegistry {
public:
    static std::uint64_t Add(MessageTarget* target, std::shared_ptr<MessageQueue> queue);
    static void Remove(std::uint64_t id);
    // The target, or null when it is gone. Only its own thread may call into it.
    static MessageTarget* Find(std::uint64_t id);
    // The queue of the target's thread, or null when the target is gone.
    static std::shared_ptr<MessageQueue> QueueOf(std::uint64_t id);
};

} // namespace tallywick::platform
