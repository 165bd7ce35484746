// Monitoring over the system's printer queues: a private CUPS scheduler with queues made by lpadmin from our
// PPDs, pointing at printer simulators. What start-up sees, a collection through a CUPS queue, a queue
// removed while watched, and a scheduler that never answers.
#include "MonitorFixture.h"

#include "PrivateCups.h"
#include "SilentServer.h"
#include "TestFiles.h"

#include "app/Installation.h"
#include "app/TextCatalogue.h"
#include "comm/CPrinterIdentity.h"
#include "platform/spooler/Spooler.h"
#include "store/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>

using testing::ElementsAre;

namespace tallywick::test
{

namespace
{

using Clock = std::chrono::steady_clock;

// The queues start-up offers: the listed ones whose driver is a supported model, in list order.
std::vector<std::string> SupportedQueues()
{
    std::vector<std::string> names;
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters())
        if (app::Installation::IsSupportedModel(queue.driverName))
            names.push_back(queue.name);
    return names;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CupsMonitorTest : public MonitorTest
{
protected:
    CupsMonitorTest() { app->GetLog().InitWithFile(dir.file("diagnostic.log")); }

    ScopedEnv noTable{"TALLYWICK_PRINTERS", std::nullopt};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};
};

} // namespace

TEST_F(CupsMonitorTest, StartUpSeesTheSupportedQueuesAndTheWorkerCollects)
{
    PrivateCups cups;
    if (!cups.Running())
        GTEST_SKIP() << "no private CUPS scheduler could be started: " << cups.WhyNot();
    ScopedEnv server("CUPS_SERVER", cups.Server());
    auto morvi = StartPrinter("Morvi", "Morvi 44", "MV-0100", {{0x301, 0}, {0x302, 0}});
    std::string output;
    ASSERT_TRUE(cups.AddQueue("Morvi_hall", PrivateCups::DriverPpd("Morvi 44"),
                              "socket://127.0.0.1:" + std::to_string(morvi->TcpPort()), &output))
        << output;
    ASSERT_TRUE(cups.AddQueue("Lusen_office", PrivateCups::DriverPpd("Lusen 24"), "snmp://127.0.0.1:9"));
    // A queue of another maker's model, made from our PPD with its NickName changed.
    std::string foreign = ReadText(PrivateCups::DriverPpd("Morvi 44"));
    for (size_t at; (at = foreign.find("ORVAN Morvi 44")) != std::string::npos;)
        foreign.replace(at, 14, "Generic Roll 44");
    writeFile(cups.File("foreign.ppd"), foreign);
    ASSERT_TRUE(cups.AddQueue("Plotter", cups.File("foreign.ppd"), "socket://127.0.0.1:9"));

    EXPECT_THAT(SupportedQueues(), ElementsAre("Lusen_office", "Morvi_hall"));
    std::string detail;
    EXPECT_EQ(comm::CPrinterIdentity::GetPrinterSource(&detail), comm::CPrinterIdentity::kCupsSourceText);
    EXPECT_NE(detail.find(cups.Server()), std::string::npos) << detail;
    EXPECT_FALSE(app::TextCatalogue::GetText(comm::CPrinterIdentity::kCupsSourceText).empty());

    ASSERT_NE(Watch("Morvi_hall"), nullptr);
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Morvi 44", "MV-0100").size() == 2; }))
        << window.Notices().size();
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-0100"), ElementsAre(0x302, 0x301));
    ASSERT_FALSE(window.NoticesFor("Morvi_hall").empty());
    EXPECT_EQ(window.NoticesFor("Morvi_hall")[0].serial, "MV-0100");
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
    EXPECT_NE(ReadText(dir.file("diagnostic.log"))
                  .find("printer queues from the CUPS scheduler at " + cups.Server()),
              std::string::npos)
        << ReadText(dir.file("diagnostic.log"));

    // Removed while watched: at the next start the watched name has no driver any more, which is what tells
    // start-up that a watched printer is gone (message 90009), and it is no longer offered.
    ASSERT_TRUE(cups.RemoveQueue("Morvi_hall"));
    EXPECT_EQ(comm::CPrinterIdentity::GetDriverName("Morvi_hall"), "");
    EXPECT_THAT(SupportedQueues(), ElementsAre("Lusen_office"));
}

// With a fleet behind the scheduler every listing is of all its queues, so the queues are listed once a
// round, not several times for each printer that connects. Eight printers that are off try to connect in
// each round on four lanes (rounds follow each other quickly, as printers that are off fail at once): the
// worker lists the queues once a round, and the communication library, which keeps a listing for two
// seconds, once more, and once when it first asks which back end serves; each printer alone used to list
// them five times.
TEST_F(CupsMonitorTest, AFleetConnectingListsTheQueuesOnceARound)
{
    PrivateCups cups;
    if (!cups.Running())
        GTEST_SKIP() << "no private CUPS scheduler could be started: " << cups.WhyNot();
    ScopedEnv server("CUPS_SERVER", cups.Server());
    const std::string closed = "socket://127.0.0.1:" + std::to_string(SilentServer::ClosedLoopbackPort());
    const int printers = 8;
    for (int i = 0; i < printers; ++i)
        ASSERT_TRUE(cups.AddQueue("Off_" + std::to_string(i), PrivateCups::DriverPpd("Morvi 44"), closed));
    for (int i = 0; i < printers; ++i)
        ASSERT_NE(Watch("Off_" + std::to_string(i)), nullptr);
    monitor.SetLanes(4);
    const int before = cups.Requests("CUPS-Get-Printers");
    const auto started = Clock::now();
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= printers; }));
    monitor.StopWatching();
    const auto took = Clock::now() - started;
    const int listings = cups.Requests("CUPS-Get-Printers") - before;
    // The rounds begun: those completed and the one the stop cut short.
    const int rounds = static_cast<int>(monitor.CompletedCycles()) + 1;
    const int libraryListings = 2 + static_cast<int>(took / std::chrono::seconds(2));
    for (const RecordedNotice& notice : window.Notices())
        EXPECT_EQ(notice.valid, 0) << notice.printer;
    EXPECT_GE(listings, 1);
    EXPECT_LE(listings, rounds + libraryListings) << rounds << " rounds of " << printers << " printers";
}

// A scheduler that takes connections and never answers: start-up's first question ends by the deadline and
// the printer table serves; the worker (its own questions and libLumo's) collects through the table in
// bounded time, and the log says where the queues came from and why.
TEST_F(CupsMonitorTest, SchedulerThatNeverAnswersHangsNeitherStartUpNorTheWorker)
{
    SilentServer silent;
    ASSERT_TRUE(silent.Listening());
    ScopedEnv server("CUPS_SERVER", silent.Address());
    auto lusen = StartPrinter("Lusen", "Lusen 24", "LS-0200", {{0x401, 0}});

    const auto start = Clock::now();
    EXPECT_EQ(comm::CPrinterIdentity::GetDriverName("Lusen queue"), "") << "no table yet";
    EXPECT_LT(Clock::now() - start, platform::Spooler::kDefaultSchedulerDeadline + std::chrono::seconds(20));
    EXPECT_EQ(comm::CPrinterIdentity::GetPrinterSource(), comm::CPrinterIdentity::kTableSourceText);

    // The table the user keeps for such a day, in its usual place.
    const std::string driver = TALLYWICK_DRIVER_DIR;
    writeFile(dir.file("config/ORVAN/printers.ini"),
              "[Lusen queue]\nDriver=ORVAN Lusen 24\nDriverPath=" + driver +
                  "/orvan-lf.drv\nDataFile=" + driver +
                  "/orvan-lf.ini\nDevice=socket://127.0.0.1:" + std::to_string(lusen->TcpPort()) + "\n");
    ASSERT_NE(Watch("Lusen queue"), nullptr);
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-0200").size() == 1; }, 60000))
        << window.Notices().size();
    monitor.StopWatching();
    const std::string log = ReadText(dir.file("diagnostic.log"));
    EXPECT_NE(log.find("printer queues from the printer table " + dir.file("config/ORVAN/printers.ini") +
                       " (the CUPS scheduler at " + silent.Address() + " did not answer"),
              std::string::npos)
        << log;
}

} // namespace tallywick::test
