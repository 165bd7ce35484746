// Posted and sent messages between threads, selective taking, and targets or threads that go away.
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tallywick::platform::LParam;
using tallywick::platform::Message;
using tallywick::platform::MessageQueue;
using tallywick::platform::MessageResult;
using tallywick::platform::MessageTarget;
using tallywick::platform::PostMessage;
using tallywick::platform::SendMessage;
using tallywick::platform::WParam;

namespace {

// Records what it handled and on which thread; answers id + wParam.
class RecordingTarget : public MessageTarget {
public:
    // Runs on whichever thread dispatches the message and records the id and that thread, so tests
    // can check where handling happened; the answer id + wParam lets a send check its result, e.g.
    // 0x411 with wParam 5 gives 0x416.
    MessageResult HandleMessage(std::uint32_t id, WParam wParam, LParam) override
    {
        std::lock_guard lock(mutex);
        handled.push_back(id);
        threads.push_back(std::this_thread::get_id());
        return static_cast<MessageResult>(id + wParam);
    }
    std::vector<std::uint32_t> Handled()
    {
        std::lock_guard lock(mutex);
        return handled;
    }
    // Guards both vectors in HandleMessage and Handled, since handling and reading can happen on
    // different threads.
    std::mutex mutex;
    std::vector<std::uint32_t> handled;
    std::vector<std::thread::id> threads;
};

// Pumps the calling thread's queue until done() holds; bounded to five seconds.
template <typename Done> bool PumpUntil(Done done)
{
    // Each round waits at most 20 ms before dispatching, so done() is rechecked even when nothing
    // arrives; after five seconds it gives up and returns false, so a stuck queue fails the ASSERT
    // instead of hanging the run.
    auto queue = MessageQueue::ForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        queue->WaitForMessage(20ms);
        queue->DispatchPending();
    }
    return true;
}

} // namespace

TEST(MessageQueue, PostedMessagesArriveInOrderOnTheTargetsThread)
{
    RecordingTarget target;
    std::thread poster([&] {
        for (std::uint32_t id = 0x401; id <= 0x405; ++id)
            EXPECT_TRUE(PostMessage(target.Id(), id));
    });
    // Joining first means all five posts are queued before this thread dispatches anything, so
    // order depends only on the queue.
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return target.Handled().size() == 5; }));
    EXPECT_EQ(target.Handled(), (std::vector<std::uint32_t>{0x401, 0x402, 0x403, 0x404, 0x405}));
    for (auto id : target.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MessageQueue, SendRunsTheHandlerOnTheTargetsThreadAndReturnsItsResult)
{
    RecordingTarget target;
    // The async send blocks until this thread pumps its queue, so the future turns ready only
    // after the handler has run here.
    auto result = std::async(std::launch::async, [&] { return SendMessage(target.Id(), 0x411, 5); });
    ASSERT_TRUE(PumpUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), 0x411 + 5);
    ASSERT_EQ(target.threads.size(), 1u);
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());

    // On the target's own thread a send is a plain call.
    EXPECT_EQ(SendMessage(target.Id(), 0x420, 1), 0x421);
}

TEST(MessageQueue, TwoThreadsSendingToEachOtherDoNotLockUp)
{
    RecordingTarget here;
    std::promise<std::uint64_t> thereId;
    std::atomic<bool> finish{false};
    // -1 means "no answer yet"; the only answer expected here is 0x411 + 1 = 0x412.
    std::atomic<MessageResult> fromThere{-1};
    std::thread other([&] {
        RecordingTarget there;
        thereId.set_value(there.Id());
        // While this send waits for the main thread, the main thread sends back to us.
        fromThere = SendMessage(here.Id(), 0x411, 1);
        // The other thread only handles sent messages while waiting for finish, so nothing posted
        // is involved.
        while (!finish)
            MessageQueue::ForCurrentThread()->WaitForMessage(10ms), MessageQueue::ForCurrentThread()->DispatchSent();
    });
    // Waiting on the promise makes sure the other thread's target exists before anything is sent
    // to it.
    const std::uint64_t there = thereId.get_future().get();
    // Send to the other thread first (it is blocked in its own send to us), then let our handler answer it.
    MessageResult toThere = SendMessage(there, 0x430, 2);
    ASSERT_TRUE(PumpUntil([&] { return fromThere.load() != -1; }));
    finish = true;
    other.join();
    EXPECT_EQ(toThere, 0x432);
    EXPECT_EQ(fromThere.load(), 0x412);
}

TEST(MessageQueue, PeekTakesOnlyTheAskedRangeAndKeepsTheRest)
{
    RecordingTarget target;
    for (std::uint32_t id : {0x300u, 0x430u, 0x411u, 0x600u, 0x433u})
        PostMessage(target.Id(), id);
    auto queue = MessageQueue::ForCurrentThread();
    std::vector<std::uint32_t> taken;
    Message message;
    // Only 0x430, 0x411 and 0x433 lie between 0x400 and 0x500; they come back in posting order and
    // their handler is not called.
    while (queue->PeekMessage(0x400, 0x500, &message))
        taken.push_back(message.id);
    EXPECT_EQ(taken, (std::vector<std::uint32_t>{0x430, 0x411, 0x433}));
    EXPECT_TRUE(target.Handled().empty());
    // The out-of-range messages are still queued and reach the handler normally.
    queue->DispatchPending();
    EXPECT_EQ(target.Handled(), (std::vector<std::uint32_t>{0x300, 0x600}));
}

TEST(MessageQueue, PeekHandlesWaitingSentMessagesFirst)
{
    RecordingTarget target;
    auto result = std::async(std::launch::async, [&] { return SendMessage(target.Id(), 0x411); });
    auto queue = MessageQueue::ForCurrentThread();
    // Waits until the send has arrived, so the Peek below finds it waiting.
    ASSERT_TRUE(queue->WaitForMessage(5s));
    // The sent 0x411 is in range but is handled and answered rather than returned, so Peek reports
    // nothing taken.
    EXPECT_FALSE(queue->PeekMessage(0x400, 0x500, nullptr));
    EXPECT_EQ(result.get(), 0x411);
}

TEST(MessageQueue, MessagesForATargetThatIsGoneAreDropped)
{
    auto target = std::make_unique<RecordingTarget>();
    const auto id = target->Id();
    PostMessage(id, 0x401);
    target.reset();
    EXPECT_EQ(MessageQueue::ForCurrentThread()->DispatchPending(), 1); // taken off, handled by nobody
    // Once the target is destroyed its id is refused: posting returns false and sending returns 0.
    EXPECT_FALSE(PostMessage(id, 0x401));
    EXPECT_EQ(SendMessage(id, 0x411), 0);
}

TEST(MessageQueue, ASenderIsReleasedWhenTheTargetsThreadEnds)
{
    std::promise<std::uint64_t> idPromise;
    std::promise<void> sendStarted;
    RecordingTarget* leaked = nullptr;
    std::thread owner([&] {
        leaked = new RecordingTarget; // outlives its thread on purpose
        idPromise.set_value(leaked->Id());
        // The owner waits until the send is about to start, and the sleep gives it time to be
        // queued before the thread ends without dispatching.
        sendStarted.get_future().wait();
        std::this_thread::sleep_for(50ms);
    });
    const auto id = idPromise.get_future().get();
    auto result = std::async(std::launch::async, [&] {
        sendStarted.set_value();
        return SendMessage(id, 0x411);
    });
    owner.join();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    // The sender gets 0 and the handler never ran, even though the target object itself still
    // exists.
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(leaked->Handled().empty());
    delete leaked;
}

TEST(MessageQueue, TheWakeHandlerHearsOfEveryArrival)
{
    RecordingTarget target;
    auto queue = MessageQueue::ForCurrentThread();
    std::atomic<int> wakes{0};
    queue->SetWakeHandler([&] { ++wakes; });
    std::thread([&] { PostMessage(target.Id(), 0x421); }).join();
    EXPECT_EQ(wakes.load(), 1);
    // The handler captures a local by reference, so it is cleared before this test's locals go
    // while the thread's queue stays.
    queue->SetWakeHandler({});
    queue->DispatchPending();
    EXPECT_EQ(target.Handled(), (std::vector<std::uint32_t>{0x421}));
}
