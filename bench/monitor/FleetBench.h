// What the benchmarks of the monitor worker over a fleet of simulated printers share: the installation of
// the process, the models the fleet cycles through, a clock that notes the end of the first round, a window
// that counts the status notices, the process's processor time and a message pump.
#pragma once

#include "TempDir.h"
#include "TestFiles.h"

#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/OdbcDriverSetup.h"
#include "comm/CMonitorThread.h"
#include "comm/MonitorClock.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "store/DatabaseErrors.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tallywick::bench
{

using FleetClock = std::chrono::steady_clock;

inline const char* const kFleetModels[][2] = {{"Kavra", "Kavra 640"}, {"Kavra", "Kavra 1100"},
                                              {"Lusen", "Lusen 24"},  {"Morvi", "Morvi 44"},
                                              {"Nesto", "Nesto 64"},  {"Pirra", "Pirra 36"}};

// One installation for every run of the process: the ODBC driver manager keeps the drivers it found first,
// so a second installation's job logs could not be made. Each run gives its fleet serials of its own.
inline void UseFleetInstallation()
{
    struct Installation {
        test::TempDir dir;
        std::filesystem::path install;
        std::unique_ptr<app::CTallywickApp> app;
    };
    [[maybe_unused]] static Installation* shared = [] {
        auto* made = new Installation();
        made->install = test::copyInstallation(made->dir.path() / "Tallywick");
        app::Installation::SetInstallFolder(made->install.string());
        setenv("ODBCINI", made->dir.file("odbc.ini").c_str(), 1);
        unsetenv("ODBCSYSINI");
        app::OdbcDriverSetup::UseInstallationDrivers(made->install.string());
        made->app = std::make_unique<app::CTallywickApp>();
        made->app->LoadIgnoredStates();
        store::DatabaseErrors::SetIgnoredStates(made->app->GetIgnoredStates());
        return made;
    }();
}

// The printer table's section of one queue of our driver package.
inline std::string FleetQueueSection(const std::string& name, const std::string& model,
                                     const std::string& device)
{
    const std::string driver = TALLYWICK_DRIVER_DIR;
    return "[" + name + "]\nDriver=ORVAN " + model + "\nDriverPath=" + driver +
           "/orvan-lf.drv\nDataFile=" + driver + "/orvan-lf.ini\nDevice=" + device + "\n";
}

// The system clock, noting when the worker first waits between cycles (the end of the first round) and the
// longest span between two waits (the longest cycle).
class RoundClock : public comm::MonitorClock
{
public:
    bool WaitForStop(comm::ManualResetEvent& stop, int milliseconds) override
    {
        const FleetClock::rep now = FleetClock::now().time_since_epoch().count();
        if (!m_firstWait.load())
            m_firstWait = now;
        // The longest span between two waits since the last TakeLongestSeconds().
        const FleetClock::rep last = m_lastWait.exchange(now);
        if (last != 0 && now - last > m_longest.load())
            m_longest = now - last;
        return comm::MonitorClock::WaitForStop(stop, milliseconds);
    }
    double TakeLongestSeconds()
    {
        return std::chrono::duration<double>(FleetClock::duration(m_longest.exchange(0))).count();
    }
    bool RoundEnded() const { return m_firstWait.load() != 0; }
    FleetClock::time_point RoundEnd() const
    {
        return FleetClock::time_point(FleetClock::duration(m_firstWait.load()));
    }

private:
    std::atomic<FleetClock::rep> m_firstWait{0};
    std::atomic<FleetClock::rep> m_lastWait{0};
    std::atomic<FleetClock::rep> m_longest{0};
};

// Stands in for the main window: counts the status notices, and those of printers that answered.
class NoticeCounter : public platform::MessageTarget
{
public:
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam,
                                          platform::LParam lParam) override
    {
        if (id == comm::CMonitorThread::kStatusMessage) {
            ++notices;
            if (reinterpret_cast<const comm::StatusNotice*>(lParam)->valid)
                ++valid;
        }
        return 0;
    }
    int notices = 0;
    int valid = 0;
};

// Processor time of this process so far (user and system), in seconds.
inline double ProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Handles this thread's messages until done() or for span at most.
inline void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds span)
{
    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto end = FleetClock::now() + span;
    while (!done() && FleetClock::now() < end) {
        queue->DispatchPending();
        queue->WaitForMessage(std::chrono::milliseconds(20));
    }
    queue->DispatchPending();
}

} // namespace tallywick::bench
