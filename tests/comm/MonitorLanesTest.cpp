// The monitor worker on lanes against a fleet of simulated printers served by one simulator process, some of
// them off, slow or answering garbage: every good printer is collected each round and nothing is stored
// twice, never more visits run at once than the setting allows, and a stop is honoured within a second while
// the lanes are busy.
#include "MonitorFixture.h"
#include "SilentServer.h"
#include "TestFiles.h"

#include "comm/CCommSettings.h"
#include "store/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

using testing::UnorderedElementsAreArray;

namespace tallywick::test
{

namespace
{

constexpr uint32_t kInterval = comm::CMonitorThread::kCollectionIntervalMs;

enum class Role { Good, Off, Slow, Garbage, Silent };

struct Member {
    std::string name;
    std::string family;
    std::string model;
    std::string serial;
    Role role;
    bool snmp;
    std::vector<int> jobs; // what the printer holds (good and slow ones)
};

class MonitorLanesTest : public MonitorTest
{
protected:
    // A fleet of printers printers: every fifth one slow (its answers 150 ms late), every seventh off, the
    // sixth answering garbage (unless garbage is false), the rest good; families mixed, every third
    // over SNMP. Each printer that answers holds three records of its own job numbers. With allSilent,
    // every printer takes connections and never answers.
    void StartFleet(int printers, bool garbage = true, bool allSilent = false)
    {
        const char* const models[][2] = {
            {"Lusen", "Lusen 24"}, {"Morvi", "Morvi 44"}, {"Kavra", "Kavra 640"}};
        std::string fleet;
        int served = 0;
        for (int i = 0; i < printers; ++i) {
            Member member;
            member.family = models[i % 3][0];
            member.model = models[i % 3][1];
            member.name = "Lane printer " + std::to_string(i);
            member.serial = "LN-" + std::to_string(1000 + i);
            member.role = allSilent           ? Role::Silent
                          : i % 7 == 3        ? Role::Off
                          : i == 5 && garbage ? Role::Garbage
                          : i % 5 == 1        ? Role::Slow
                                              : Role::Good;
            member.snmp = i % 3 == 2;
            if (member.role != Role::Off) {
                const int inks = member.family == "Lusen" ? 5 : member.family == "Kavra" ? 9 : 11;
                std::string records;
                for (int k = 0; k < 3; ++k) {
                    member.jobs.push_back(0x100 * (i + 1) + k);
                    records += MakeRecord(inks, member.jobs.back(), 0) + "\n";
                }
                const std::string file = dir.file(member.serial + ".records");
                writeFile(file, records);
                fleet += "[" + member.name + "]\nFamily=" + member.family + "\nModel=" + member.model +
                         "\nSerial=" + member.serial + "\nRecords=" + file + "\n" +
                         (member.snmp ? "Snmp" : "Tcp") + "=127.0.0.1:0\n";
                if (member.role == Role::Slow)
                    fleet += "Delay=150\n";
                if (member.role == Role::Garbage)
                    fleet += "Garbage=yes\n";
                if (member.role == Role::Silent)
                    fleet += "Silent=yes\n";
                ++served;
            }
            members.push_back(member);
        }
        writeFile(dir.file("fleet.ini"), fleet);
        sim = std::make_unique<PrinterSimulator>(TALLYWICK_PRINTER_SIM,
                                                 std::vector<std::string>{"--fleet", dir.file("fleet.ini")},
                                                 static_cast<size_t>(served));
        ASSERT_TRUE(sim->Ready()) << sim->Output();
        std::map<std::string, PrinterSimulator::Endpoint> endpoints;
        for (const auto& endpoint : sim->Endpoints())
            endpoints[endpoint.serial] = endpoint;
        std::vector<Queue> queues;
        for (const Member& member : members) {
            std::string device = "socket://127.0.0.1:" + std::to_string(SilentServer::ClosedLoopbackPort());
            if (member.role != Role::Off) {
                const auto& endpoint = endpoints[member.serial];
                device = member.snmp ? "snmp://127.0.0.1:" + std::to_string(endpoint.snmpPort)
                                     : "socket://127.0.0.1:" + std::to_string(endpoint.tcpPort);
            }
            queues.push_back({member.name, member.model, device});
        }
        WritePrinterTable(queues);
        for (const Member& member : members)
            ASSERT_NE(Watch(member.name), nullptr);
    }

    bool Collects(const Member& member) const
    {
        return member.role == Role::Good || member.role == Role::Slow;
    }

    // Every printer that answers properly has its three jobs stored, and each has had at least notices
    // notices that it answered.
    bool EveryGoodPrinterCollected(size_t notices) const
    {
        for (const Member& member : members) {
            if (!Collects(member))
                continue;
            if (StoredJobs(member.model, member.serial).size() < member.jobs.size())
                return false;
            size_t answered = 0;
            for (const RecordedNotice& notice : window.NoticesFor(member.name))
                answered += notice.valid == 1;
            if (answered < notices)
                return false;
        }
        return true;
    }

    std::unique_ptr<PrinterSimulator> sim;
    std::vector<Member> members;
};

} // namespace

// Two rounds over a fleet of thirty on four lanes: each printer that answers is collected in each, its job
// log holds each of its jobs once, the printers that are off or answer garbage are reported without a job
// log, and never more than four visits ran at once.
TEST_F(MonitorLanesTest, EveryGoodPrinterCollectedEachRoundAndNothingTwice)
{
    // A reply timeout far beyond what a slow printer takes: the pauses of four lanes all move this clock.
    monitor.SetReplyTimeout(600000);
    monitor.SetProbing(false);
    std::string settings = readFile(install / "Settings" / "Setting.ini");
    const size_t setting = settings.find("\nVisitLanes=", settings.find("[Communication]"));
    ASSERT_NE(setting, std::string::npos);
    settings.replace(setting + 1, settings.find('\n', setting + 1) - setting - 1, "VisitLanes=4");
    WriteSetting("Settings/Setting.ini", settings);
    StartFleet(30);
    monitor.StartWatching(window.Id());
    // A round takes ten to fifteen seconds on a quiet machine; the bounds leave room for one busy with other
    // tests.
    ASSERT_TRUE(PumpUntil([&] { return EveryGoodPrinterCollected(1); }, 120000));
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return EveryGoodPrinterCollected(2); }, 120000));
    AdvanceAfterVisit(0); // the second round has ended
    monitor.StopWatching();

    EXPECT_EQ(monitor.Lanes(), 4);
    EXPECT_LE(monitor.MostVisitsAtOnce(), 4);
    for (const Member& member : members) {
        SCOPED_TRACE(member.name);
        if (Collects(member)) {
            EXPECT_THAT(StoredJobs(member.model, member.serial), UnorderedElementsAreArray(member.jobs));
        } else {
            EXPECT_FALSE(std::filesystem::exists(JobLogPath(member.model, member.serial)));
            const auto notices = window.NoticesFor(member.name);
            ASSERT_FALSE(notices.empty());
            EXPECT_EQ(notices.front().valid, 0);
        }
    }
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
}

// The lanes asked for bound the visits at once, whatever the fleet: slow printers in the list hold their
// lanes long enough for the visits to overlap. One lane visits one printer after another.
class MonitorLanesCountTest : public MonitorLanesTest, public testing::WithParamInterface<int>
{
};

TEST_P(MonitorLanesCountTest, NeverMoreVisitsAtOnceThanLanes)
{
    monitor.SetReplyTimeout(600000);
    monitor.SetProbing(false);
    monitor.SetLanes(GetParam());
    StartFleet(12);
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return EveryGoodPrinterCollected(1); }, 60000));
    AdvanceAfterVisit(0);
    monitor.StopWatching();
    EXPECT_EQ(monitor.Lanes(), GetParam());
    EXPECT_EQ(monitor.MostVisitsAtOnce(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lanes, MonitorLanesCountTest, testing::Values(1, 3));

// A stop while every lane is busy with slow printers and the rest of the round waits: StopWatching returns
// within about a second, having stored what arrived, and no printer is visited after it. The bound leaves
// room for a loaded machine; the rest of the round would take over ten times as long.
TEST_F(MonitorLanesTest, StopIsHonouredPromptlyWhileLanesAreBusy)
{
    monitor.SetReplyTimeout(600000);
    monitor.SetLanes(4);
    StartFleet(40, false);
    monitor.StartWatching(window.Id());
    // Busy: some printers are done, others are under way.
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= 8; }, 60000));
    const auto asked = std::chrono::steady_clock::now();
    monitor.StopWatching();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(monitor.IsRunning());
    // The rest of the round was not visited: printers at the end of the list have no notice.
    EXPECT_TRUE(window.NoticesFor(members.back().name).empty());
    // The end message is posted as the worker ends; it arrives with the next messages handled.
    EXPECT_TRUE(PumpUntil([&] { return window.EndMessages() == 1; }, 5000));
}

// Every lane waits on a printer that takes the connection and never answers: the library's own device-ID
// question would hold each lane, and so the stop, for its 5 s. The stop ends those questions, and a question
// cut short by the stop is not reported as a printer not answering.
TEST_F(MonitorLanesTest, StopEndsTheLibrarysOwnQuestionsAndReportsNothingOfThem)
{
    monitor.SetLanes(4);
    StartFleet(8, false, true);
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return monitor.MostVisitsAtOnce() == 4; }, 20000));
    const auto asked = std::chrono::steady_clock::now();
    monitor.StopWatching();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::milliseconds(2500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_TRUE(PumpUntil([&] { return window.EndMessages() == 1; }, 5000));
    EXPECT_TRUE(window.Notices().empty())
        << window.Notices().size() << " notices, the first for " << window.Notices().front().printer;
}

// A desktop session may start the program with a soft limit of open files far below what a fleet's open
// channels need (three descriptors each, kept between visits); watching raises it as far as the hard limit
// allows, so every printer is reached.
TEST_F(MonitorLanesTest, WatchingMakesRoomForEveryPrintersOpenFiles)
{
    monitor.SetReplyTimeout(600000);
    monitor.SetProbing(false);
    monitor.SetLanes(4);
    StartFleet(16, false);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 1024)
        GTEST_SKIP() << "the hard limit " << original.rlim_max << " leaves no room to try";
    rlimit lowered = original;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    monitor.StartWatching(window.Id());
    rlimit during{};
    ::getrlimit(RLIMIT_NOFILE, &during);
    const bool collected = PumpUntil([&] { return EveryGoodPrinterCollected(1); }, 120000);
    monitor.StopWatching();
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(during.rlim_cur, original.rlim_max);
    EXPECT_TRUE(collected);
}

} // namespace tallywick::test
