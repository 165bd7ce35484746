// Stopping the monitor worker: a stop is honoured between printers and between record requests, a stop or a
// restart asked for by a handler that runs while StopWatching waits is safe, and a stop ends the worker's
// wait for its database error report.
#include "MonitorFixture.h"

#include "app/MessageBoxes.h"
#include "platform/messages/MessageQueue.h"
#include "store/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using testing::ElementsAre;

namespace tallywick::test
{

namespace
{

std::string Tcp(const PrinterSimulator& sim)
{
    return "socket://127.0.0.1:" + std::to_string(sim.TcpPort());
}

// Ends the test program with a message when the test has not finished in time: a stop that waits for ever
// fails here instead of holding the test run.
class Watchdog
{
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : m_thread([this, what, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "HANG: %s\n", what);
                  _exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Waits on the worker's thread until the main thread's StopWatching has asked for the stop.
void WaitForStop(const comm::CMonitorThread& monitor)
{
    for (int i = 0; i < 20000 && !monitor.IsStopping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// A stop asked for in the middle of a collection ends it after the request under way; the records that
// arrived are stored, the rest wait for the next start.
TEST_F(MonitorTest, StopIsHonouredBetweenRecordRequests)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-STOP", {{0x31, 0}, {0x32, 0}, {0x33, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Lusen");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    std::atomic<bool> reached{false};
    SetRequestHook([&](int index) {
        if (index == 1) {
            reached = true;
            WaitForStop(monitor);
        }
    });

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return reached.load(); }));
    monitor.StopWatching();
    EXPECT_THAT(RecordRequests(), ElementsAre(0, 1));
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-STOP"), ElementsAre(0x32, 0x31));
}

// A stop asked for while the worker waits for a printer that does not answer is honoured before the next
// printer: the second printer, which does not answer either, is not visited. One lane, so that the second
// printer waits for the first (lanes that take no printer after a stop: VisitLanesTest).
TEST_F(MonitorTest, StopIsHonouredBetweenPrinters)
{
    monitor.SetLanes(1);
    auto first =
        StartPrinter("Lusen", "Lusen 24", "LS-OFF1", {{0x1, 0}}, {"--tcp", "127.0.0.1:0", "--silent"});
    auto second =
        StartPrinter("Lusen", "Lusen 24", "LS-OFF2", {{0x1, 0}}, {"--tcp", "127.0.0.1:0", "--silent"});
    WritePrinterTable({{"First", "Lusen 24", Tcp(*first)}, {"Second", "Lusen 24", Tcp(*second)}});
    ASSERT_NE(Watch("First"), nullptr);
    ASSERT_NE(Watch("Second"), nullptr);

    monitor.StartWatching(window.Id());
    // The worker is connecting to the first printer, which takes the library's time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    monitor.StopWatching();
    EXPECT_TRUE(window.NoticesFor("Second").empty());
}

// A handler run while StopWatching waits stops again (a dialog's loop that got the Exit command): both
// calls return, the worker is stopped once and the watch list is gone.
TEST_F(MonitorTest, StopAskedForWhileStopping)
{
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:1"}});
    ASSERT_NE(Watch("A"), nullptr);
    struct Nested : platform::MessageTarget {
        comm::CMonitorThread* monitor = nullptr;
        int stops = 0;
        platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam, platform::LParam) override
        {
            if (id == 0x441) {
                ++stops;
                monitor->StopWatching();
            }
            return 0;
        }
    } nested;
    nested.monitor = &monitor;
    Watchdog watchdog("a stop asked for while stopping", std::chrono::seconds(30));

    monitor.StartWatching(window.Id());
    platform::PostMessage(nested.Id(), 0x441);
    monitor.StopWatching();
    EXPECT_EQ(nested.stops, 1);
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(monitor.GetWatchCount(), 0);
}

// A handler run while StopWatching waits restarts monitoring (stop, add, start): the start is refused, so
// the first stop does not wait for a worker that nobody stops.
TEST_F(MonitorTest, RestartAskedForWhileStopping)
{
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:1"}});
    comm::PrinterEntry* entry = Watch("A");
    ASSERT_NE(entry, nullptr);
    struct Restart : platform::MessageTarget {
        comm::CMonitorThread* monitor = nullptr;
        comm::PrinterEntry* entry = nullptr;
        std::uint64_t window = 0;
        platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam, platform::LParam) override
        {
            if (id == 0x441) {
                monitor->StopWatching();
                monitor->AddPrinter("A", entry);
                monitor->StartWatching(window);
            }
            return 0;
        }
    } restart;
    restart.monitor = &monitor;
    restart.entry = entry;
    restart.window = window.Id();
    Watchdog watchdog("a restart asked for while stopping", std::chrono::seconds(30));

    monitor.StartWatching(window.Id());
    platform::PostMessage(restart.Id(), 0x441);
    monitor.StopWatching();
    EXPECT_FALSE(monitor.IsRunning());
    // Started normally once the stop is over.
    monitor.AddPrinter("A", entry);
    monitor.StartWatching(window.Id());
    EXPECT_TRUE(monitor.IsRunning());
    monitor.StopWatching();
}

// The worker's database error report (90013) is on screen - its box waits for the user inside the box's own
// loop - when the program has to end: the stop run from that loop ends the worker's wait, closes the box
// and returns, instead of waiting for a worker that waits for the box.
TEST_F(MonitorTest, StopEndsTheWaitForTheDatabaseErrorReport)
{
    bool closed = false;
    int shown = 0;
    app->Messages().SetOpenBoxesCloser([&] { closed = true; });
    app->Messages().SetMessageHandler(
        [&](int number, const std::string&, const std::string&, app::MessageBoxes::MessageStyle, void*) {
            ++shown;
            EXPECT_EQ(number, 90013);
            // The session ends while the box is open.
            monitor.StopWatching();
            EXPECT_TRUE(closed);
            return 1;
        });
    ScopedEnv temp{"TMPDIR", dir.file("")};
    ASSERT_TRUE(app->InitInstance({}));
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-DB2", {{0xB1, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);
    store::DatabaseErrors::Add();
    store::DatabaseErrors::Add();
    Watchdog watchdog("the stop while the database error report is open", std::chrono::seconds(60));

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return shown > 0 && !monitor.IsRunning(); }));
    EXPECT_EQ(shown, 1);
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-DB2"), ElementsAre(0xB1));
    // Boxes of other threads are shown again after the stop.
    EXPECT_FALSE(app->Messages().AreOtherThreadMessagesAbandoned());
    app->ExitInstance();
}

} // namespace tallywick::test
