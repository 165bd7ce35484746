// What the monitoring tests share: an installation copy with the real plug-ins and job log store, printer
// simulators on loopback with a printer table naming them, a stand-in for the main window that records the
// status notices, a clock the test moves by hand and a wrapper that counts the record requests.
#pragma once

#include "PrinterSimulator.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include "app/CTallywickApp.h"
#include "comm/CMonitorThread.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/MonitorClock.h"
#include "comm/PrinterEntry.h"
#include "platform/messages/MessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tallywick::test
{

// A clock that stands still unless the worker pauses (its pauses pass at once and move it on) or the test
// moves it. A wait between cycles takes a millisecond of real time and of this clock, so the worker does
// not spin.
class TestClock : public comm::MonitorClock
{
public:
    explicit TestClock(uint32_t start) : m_tick(start) {}
    uint32_t Now() override { return m_tick.load(); }
    void Sleep(int milliseconds) override;
    bool WaitForStop(comm::ManualResetEvent& stop, int milliseconds) override;
    void Advance(uint32_t milliseconds) { m_tick += milliseconds; }
    // Every pause the worker asked for, in order.
    std::vector<int> Sleeps() const;

private:
    std::atomic<uint32_t> m_tick;
    mutable std::mutex m_lock;
    std::vector<int> m_sleeps;
};

struct RecordedNotice {
    std::string printer;
    std::string serial;
    int statusCode;
    int valid;
};

// Stands in for the main window: records every 0x411 and counts 0x4FF.
class FakeMainWindow : public platform::MessageTarget
{
public:
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;
    std::vector<RecordedNotice> Notices() const;
    std::vector<RecordedNotice> NoticesFor(const std::string& printer) const;
    int EndMessages() const { return m_ends; }

private:
    mutable std::mutex m_lock;
    std::vector<RecordedNotice> m_notices;
    std::atomic<int> m_ends{0};
};

// A job record of the family with the given job number and code B (byte 0 is filled in by the printer).
std::string MakeRecord(int inkCount, int jobNumber, int codeB);

// Handles the calling thread's messages until done() or the time is up; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// The record indexes asked for through CountingAddJobInfo, and a hook run on each request (worker thread).
std::vector<int> RecordRequests();
void ClearRecordRequests();
void SetRequestHook(std::function<void(int index)> hook);
// Put in place of an entry's AddJobInfo: notes the index, runs the hook, then asks the real plug-in. With an
// index modulus the printer is asked for index % modulus instead, so a printer holding that many records
// answers every request with a record.
void CountRequests(comm::PrinterEntry& entry, int indexModulus = 0);

class MonitorTest : public testing::Test
{
protected:
    struct Queue {
        std::string name;
        std::string model;
        std::string device; // socket://127.0.0.1:PORT or snmp://127.0.0.1:PORT
    };

    MonitorTest();
    ~MonitorTest() override;

    // A simulator with the family's records (job numbers and codes B); fails the test when it does not start.
    std::unique_ptr<PrinterSimulator> StartPrinter(const std::string& family, const std::string& model,
                                                   const std::string& serial,
                                                   const std::vector<std::pair<int, int>>& jobs,
                                                   std::vector<std::string> extra = {});
    void WritePrinterTable(const std::vector<Queue>& queues);
    // A printer entry for the queue, added to the list (its plug-in loaded) and to the monitor.
    comm::PrinterEntry* Watch(const std::string& queue);
    // Job numbers in the job log of the model and serial, in the order they were stored; none when the file
    // is missing.
    std::vector<int> StoredJobs(const std::string& model, const std::string& serial) const;
    std::string JobLogPath(const std::string& model, const std::string& serial) const;
    void WriteSetting(const std::string& relativePath, const std::string& text);
    // Moves the clock on once the worker has finished the cycle under way: a visit seen to end (its records
    // stored, its notice sent) has then also set its next due time, which a move made earlier would push
    // back by the whole move.
    void AdvanceAfterVisit(uint32_t milliseconds);

    TempDir dir;
    std::filesystem::path install;
    ScopedEnv printers{"TALLYWICK_PRINTERS", dir.file("printers.ini")};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.file("")};
    std::unique_ptr<app::CTallywickApp> app;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(100000);
    FakeMainWindow window;
    comm::CPtrListDLLFunc entries;
    comm::CMonitorThread monitor;
};

} // namespace tallywick::test
