// The spooler layer over a private CUPS scheduler with queues made by lpadmin from our PPDs: what each queue
// gives, changes seen at the next call, and when the printer table serves instead (asked for, no scheduler,
// a scheduler that never answers).
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "platform/spooler/CupsQueues.h"
#include "platform/spooler/Spooler.h"
#include "PrivateCups.h"
#include "ScopedEnv.h"
#include "SilentServer.h"
#include "TempDir.h"
#include "TricklingServer.h"
#include "TestFiles.h"

using tallywick::platform::CupsQueues;
using tallywick::platform::PrinterQueue;
using tallywick::platform::Spooler;
using tallywick::test::PrivateCups;
using tallywick::test::ScopedEnv;
using tallywick::test::SilentServer;
using tallywick::test::TempDir;
using tallywick::test::TricklingServer;
using tallywick::test::writeFile;

namespace
{

using Clock = std::chrono::steady_clock;

// A PPD of another maker's driver: a queue Tallywick lists but cannot talk to.
const char kForeignPpd[] = "*PPD-Adobe: \"4.3\"\n"
                           "*FormatVersion: \"4.3\"\n"
                           "*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"PLOTTER.PPD\"\n"
                           "*Manufacturer: \"Generic\"\n"
                           "*Product: \"(Roll Plotter)\"\n"
                           "*ModelName: \"Generic Roll Plotter\"\n"
                           "*ShortNickName: \"Generic Roll Plotter\"\n"
                           "*NickName: \"Generic Roll Plotter\"\n"
                           "*PSVersion: \"(3010.000) 0\"\n"
                           "*LanguageLevel: \"3\"\n"
                           "*ColorDevice: False\n"
                           "*DefaultColorSpace: Gray\n"
                           "*FileSystem: False\n"
                           "*Throughput: \"1\"\n"
                           "*cupsFilter2: \"application/vnd.cups-raw application/octet-stream 0 -\"\n"
                           "*OpenUI *PageSize: PickOne\n"
                           "*DefaultPageSize: Roll\n"
                           "*PageSize Roll: \"\"\n"
                           "*CloseUI: *PageSize\n"
                           "*DefaultImageableArea: Roll\n"
                           "*ImageableArea Roll: \"0 0 612 792\"\n"
                           "*DefaultPaperDimension: Roll\n"
                           "*PaperDimension Roll: \"612 792\"\n";

// Keys the queues by name so the checks can pick each one out whatever order the scheduler lists
// them in; if two queues share a name, the later one in the listing wins.
std::map<std::string, PrinterQueue> ByName(const std::vector<PrinterQueue>& queues)
{
    std::map<std::string, PrinterQueue> byName;
    for (const PrinterQueue& queue : queues)
        byName[queue.name] = queue;
    return byName;
}

// Packs four 32-bit values into 16 bytes in host byte order, with the question asked in the second
// slot. Every DriverEscape call below passes exactly these 16 bytes as its input.
std::vector<uint8_t> EscapeInput(uint32_t what)
{
    const uint32_t values[4] = {0x702, what, 6, 0};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), values, 16);
    return bytes;
}

// Members are built in declaration order. The scheduler must therefore stay declared before the
// CUPS_SERVER override, which reads its address. TALLYWICK_PRINTERS is left unset so that the
// printer table cannot take precedence over the scheduler.
class CupsSpooler : public testing::Test
{
protected:
    void SetUp() override
    {
        // A machine that cannot start a scheduler skips every test of this fixture instead of
        // failing it; GTEST_SKIP in SetUp also keeps the test body from running.
        if (!cups.Running())
            GTEST_SKIP() << "no private CUPS scheduler could be started: " << cups.WhyNot();
    }

    // Expected location of a driver package file in the build tree. The queues made from driver
    // PPDs are expected to resolve their driver, data and library paths there.
    std::string Driver(const std::string& file) const
    {
        return std::string(TALLYWICK_BINARY_DIR) + "/driver/" + file;
    }

    // Built first; its Server() address feeds the CUPS_SERVER override below.
    PrivateCups cups;
    // Unset for the fixture's life, so the spooler falls back to the scheduler rather than a table
    // named by the environment.
    ScopedEnv noTable{"TALLYWICK_PRINTERS", std::nullopt};
    // Points the spooler at this test's scheduler for the fixture's life.
    ScopedEnv server{"CUPS_SERVER", cups.Server()};
};

} // namespace

// Pure text checks that need no scheduler. PpdValue matches the whole keyword, so a longer keyword
// that begins the same way is skipped. It takes the first match, accepts CRLF line ends, and
// strips quotes or surrounding spaces from an unquoted value.
TEST(CupsQueuesText, PpdValuesAndDeviceUris)
{
    const std::string ppd = "*PPD-Adobe: \"4.3\"\r\n"
                            "*OrvanCommLibraryOld: \"/wrong\"\r\n"
                            "*OrvanCommLibrary: \"/opt/orvan/libLumo.so\"\r\n"
                            "*OrvanCommLibrary: \"/second\"\r\n"
                            "*OrvanDataFile:   /opt/orvan/orvan-lf.ini  \n"
                            "*% *OrvanDriverFile: \"/comment\"\n"
                            "*OrvanDriverFile: \"/unclosed\n";
    EXPECT_EQ(CupsQueues::PpdValue(ppd, "OrvanCommLibrary"), "/opt/orvan/libLumo.so") << "the first one";
    EXPECT_EQ(CupsQueues::PpdValue(ppd, "OrvanDataFile"), "/opt/orvan/orvan-lf.ini");
    // The "*%" line before it is a PPD comment and is not read either, so neither "/comment" nor
    // the unclosed value is returned.
    EXPECT_EQ(CupsQueues::PpdValue(ppd, "OrvanDriverFile"), "") << "an unclosed quote is no value";
    EXPECT_EQ(CupsQueues::PpdValue(ppd, "Missing"), "");
    EXPECT_EQ(CupsQueues::PpdValue("", "OrvanCommLibrary"), "");

    const std::pair<const char*, const char*> uris[] = {
        {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
        {"socket://10.0.0.5", "socket://10.0.0.5:9100"},
        {"socket://10.0.0.5:9101/?waiteof=false", "socket://10.0.0.5:9101"},
        {"socket://10.0.0.5?contimeout=30", "socket://10.0.0.5:9100"},
        {"snmp://10.0.0.5", "snmp://10.0.0.5:161"},
        {"snmp://mosaic@10.0.0.5:16100", "snmp://mosaic@10.0.0.5:16100"},
        {"ipp://10.0.0.5/ipp/print", "ipp://10.0.0.5/ipp/print"},
        {"", ""},
    };
    for (const auto& [uri, expected] : uris)
        EXPECT_EQ(CupsQueues::DeviceFromUri(uri), expected) << uri;
}

// The listing's reading on replies as a scheduler sends them (the fuzz target's seeds): local queues in order,
// classes, other servers' printers and groups without a name left out, a cut message refused.
TEST(CupsQueuesText, ListingReplies)
{
    // Recorded scheduler replies, the same files the reply fuzz target starts from.
    const std::string folder = (tallywick::test::testDataDir() / "spooler" / "cups-replies").string();
    // Reused across the reads below; each read leaves only that reply's queues in it, as the empty
    // results after the two-queue read show.
    std::vector<CupsQueues::ListedQueue> listed;
    const std::string two = tallywick::test::readFile(folder + "/two-queues");
    ASSERT_TRUE(CupsQueues::ReadListing(two, &listed));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].queue.name, "Morvi_44");
    EXPECT_EQ(listed[0].queue.driverName, "ORVAN Morvi 44");
    EXPECT_EQ(listed[0].queue.devices, std::vector<std::string>{"socket://127.0.0.1:9100"});
    // The key joins the queue name, a middle field taken from the reply, and the driver name with
    // newlines; the name always comes first.
    EXPECT_EQ(listed[0].ppdKey, "Morvi_44\n1700000000\nORVAN Morvi 44");
    EXPECT_EQ(listed[1].queue.name, "Lusen_24");
    EXPECT_EQ(listed[1].queue.devices, std::vector<std::string>{"snmp://127.0.0.1:161"});

    ASSERT_TRUE(CupsQueues::ReadListing(tallywick::test::readFile(folder + "/class-remote-nameless"), &listed));
    EXPECT_TRUE(listed.empty());
    ASSERT_TRUE(CupsQueues::ReadListing(tallywick::test::readFile(folder + "/no-queues"), &listed));
    EXPECT_TRUE(listed.empty());
    // Dropping only the last byte is enough to lose the end tag, and the whole reply is then
    // refused.
    EXPECT_FALSE(CupsQueues::ReadListing(two.substr(0, two.size() - 1), &listed)) << "no end tag";
    EXPECT_TRUE(listed.empty());
}

// Three queues: two from driver PPDs and one from a PPD without the driver package keywords. Only
// the first two get driver, data and library paths.
TEST_F(CupsSpooler, ListsTheQueuesWithTheirDriverPackage)
{
    std::string output;
    ASSERT_TRUE(
        cups.AddQueue("Morvi_44", PrivateCups::DriverPpd("Morvi 44"), "socket://127.0.0.1:9100", &output))
        << output << cups.ErrorLog();
    ASSERT_TRUE(cups.AddQueue("Kavra_snmp", PrivateCups::DriverPpd("Kavra 640"), "snmp://127.0.0.1:16100"));
    writeFile(cups.File("foreign.ppd"), kForeignPpd);
    ASSERT_TRUE(
        cups.AddQueue("Plotter", cups.File("foreign.ppd"), "socket://127.0.0.1:9101/?waiteof=false", &output))
        << output;

    // Preset so the check below proves a successful listing clears the error, rather than merely
    // leaving it untouched.
    std::string error = "stale";
    const auto queues = ByName(Spooler::EnumPrinters(&error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(queues.size(), 3u);
    const PrinterQueue& morvi = queues.at("Morvi_44");
    EXPECT_EQ(morvi.driverName, "ORVAN Morvi 44") << "the PPD's NickName";
    EXPECT_EQ(morvi.devices, std::vector<std::string>{"socket://127.0.0.1:9100"});
    EXPECT_EQ(morvi.driverPath, Driver("orvan-lf.drv"));
    EXPECT_EQ(morvi.dataFile, Driver("orvan-lf.ini"));
    EXPECT_EQ(morvi.escapeLibrary, Driver("libLumo.so"));
    EXPECT_EQ(queues.at("Kavra_snmp").driverName, "ORVAN Kavra 640");
    EXPECT_EQ(queues.at("Kavra_snmp").devices, std::vector<std::string>{"snmp://127.0.0.1:16100"});
    const PrinterQueue& plotter = queues.at("Plotter");
    EXPECT_EQ(plotter.driverName, "Generic Roll Plotter");
    // The port given in the URI is kept and the "/?waiteof=false" tail dropped, as DeviceFromUri
    // does above.
    EXPECT_EQ(plotter.devices, std::vector<std::string>{"socket://127.0.0.1:9101"});
    EXPECT_TRUE(plotter.driverPath.empty() && plotter.dataFile.empty() && plotter.escapeLibrary.empty());

    std::string description;
    // The description names the scheduler address, which is how a user can tell which server
    // answered.
    EXPECT_EQ(Spooler::ServingBackend(&description), Spooler::Backend::Cups);
    EXPECT_NE(description.find(cups.Server()), std::string::npos) << description;

    // The driver's escape names the library for our queues only.
    EXPECT_GT(Spooler::QueryEscapeSupport("Morvi_44", Spooler::kLibraryEscape), 0);
    // The foreign PPD names no library, so its queue reports the escape as unsupported.
    EXPECT_EQ(Spooler::QueryEscapeSupport("Plotter", Spooler::kLibraryEscape), 0);
    uint32_t size = 0;
    // First question: the size needed, written into a 4-byte uint32_t.
    std::vector<uint8_t> in = EscapeInput(0x72);
    ASSERT_EQ(Spooler::DriverEscape("Morvi_44", Spooler::kLibraryEscape, in.data(), 16, &size, 4), 1);
    // Filled with 'x' so the comparison below only passes if the escape wrote the whole path and
    // its terminator within the reported size.
    std::vector<char> path(size, 'x');
    in = EscapeInput(0x71);
    ASSERT_EQ(Spooler::DriverEscape("Morvi_44", Spooler::kLibraryEscape, in.data(), 16, path.data(),
                                    static_cast<int>(size)),
              1);
    EXPECT_EQ(std::string(path.data()), Driver("libLumo.so"));
}

// Each call asks the scheduler again outside a listing scope, so replacing or removing a queue
// under the same name shows up at once.
TEST_F(CupsSpooler, ChangedAndRemovedQueuesAreSeenAtTheNextCall)
{
    ASSERT_TRUE(cups.AddQueue("Hall", PrivateCups::DriverPpd("Morvi 44"), "socket://127.0.0.1:9100"));
    PrinterQueue queue;
    ASSERT_TRUE(Spooler::OpenPrinter("Hall", &queue));
    // A null output is accepted when the caller only wants to know whether the queue exists.
    EXPECT_FALSE(Spooler::OpenPrinter("hall", nullptr)) << "case counts";

    // Another printer and another model on the same queue name.
    ASSERT_TRUE(cups.AddQueue("Hall", PrivateCups::DriverPpd("Pirra 36"), "socket://127.0.0.1:9200"));
    ASSERT_TRUE(Spooler::OpenPrinter("Hall", &queue));
    EXPECT_EQ(queue.driverName, "ORVAN Pirra 36");
    EXPECT_EQ(queue.devices, std::vector<std::string>{"socket://127.0.0.1:9200"});
    EXPECT_EQ(queue.escapeLibrary, Driver("libLumo.so"));

    // Once the last queue is gone, the scheduler still answers with an empty list and an error
    // that says so. The spooler does not fall back to a table.
    ASSERT_TRUE(cups.RemoveQueue("Hall"));
    EXPECT_FALSE(Spooler::OpenPrinter("Hall", &queue));
    std::string error;
    EXPECT_TRUE(Spooler::EnumPrinters(&error).empty());
    EXPECT_NE(error.find("has no printer queues"), std::string::npos) << error;
    EXPECT_EQ(Spooler::ServingBackend(), Spooler::Backend::Cups) << "an empty scheduler still serves";
}

// Threads that adopt one listing share it: the scheduler is asked once, however many threads and calls;
// the same listing answers a queue added meanwhile as it was, a thread without the listing sees the change,
// and a new listing does too. A listing a stop cut short is not kept.
TEST_F(CupsSpooler, ThreadsSharingAListingAskTheSchedulerOnce)
{
    ASSERT_TRUE(cups.AddQueue("Hall", PrivateCups::DriverPpd("Morvi 44"), "socket://127.0.0.1:9100"));
    ASSERT_TRUE(cups.AddQueue("Annex", PrivateCups::DriverPpd("Lusen 24"), "socket://127.0.0.1:9101"));
    auto listing = std::make_shared<Spooler::Listing>();
    // Counted as a difference, so requests made while the queues were being added do not count.
    const int before = cups.Requests("CUPS-Get-Printers");
    std::vector<std::thread> threads;
    // Atomic because four threads add to it at once.
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The scope is per thread: it is entered inside each worker, and the main thread below
            // is not covered by it.
            const Spooler::ListingScope scope(listing);
            for (int i = 0; i < 5; ++i) {
                found += Spooler::OpenPrinter("Hall", nullptr);
                found += Spooler::QueryEscapeSupport("Annex", Spooler::kLibraryEscape) > 0;
                found += Spooler::EnumPrinters().size() == 2;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads times five rounds times three checks gives 60, so every check in every thread
    // succeeded.
    EXPECT_EQ(found, 4 * 5 * 3);
    EXPECT_EQ(cups.Requests("CUPS-Get-Printers") - before, 1);

    // Added after the shared listing was filled, to show the listing does not refresh itself.
    ASSERT_TRUE(cups.AddQueue("Loft", PrivateCups::DriverPpd("Pirra 36"), "socket://127.0.0.1:9102"));
    {
        const Spooler::ListingScope scope(listing);
        EXPECT_FALSE(Spooler::OpenPrinter("Loft", nullptr)) << "the listing answers as it was taken";
        // A nested scope with a new listing takes over until the block ends, and the two scopes
        // then end in reverse order.
        const Spooler::ListingScope fresh(std::make_shared<Spooler::Listing>());
        EXPECT_TRUE(Spooler::OpenPrinter("Loft", nullptr)) << "the innermost scope serves";
    }
    // Without any scope, this call goes to the scheduler and sees the new queue.
    EXPECT_TRUE(Spooler::OpenPrinter("Loft", nullptr)) << "outside the scope, the scheduler answers";

    auto stopped = std::make_shared<Spooler::Listing>();
    bool stop = true;
    // The predicate reads stop by reference on every check, so setting it to false below takes
    // effect without a new scope.
    const Spooler::StopScope stopScope([&] { return stop; });
    const Spooler::ListingScope scope(stopped);
    // While the predicate says stop, the listing gives nothing and keeps no result.
    EXPECT_TRUE(Spooler::EnumPrinters().empty()) << "asked while stopping";
    stop = false;
    // The same listing object is filled on this call: Hall, Annex and Loft give 3.
    EXPECT_EQ(Spooler::EnumPrinters().size(), 3u) << "a stopped listing is taken again";
}

// A table named by TALLYWICK_PRINTERS wins even while the scheduler has a queue; only the table's
// single section is listed.
TEST_F(CupsSpooler, PrinterTableServesWhenTheEnvironmentNamesIt)
{
    ASSERT_TRUE(cups.AddQueue("Hall", PrivateCups::DriverPpd("Morvi 44"), "socket://127.0.0.1:9100"));
    writeFile(cups.File("printers.ini"), "[Table queue]\nDriver=ORVAN Lusen 24\n");
    // Overrides the fixture's unset value for the rest of this test; destruction order restores it
    // first.
    ScopedEnv table("TALLYWICK_PRINTERS", cups.File("printers.ini"));
    const auto queues = Spooler::EnumPrinters();
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].name, "Table queue");
    std::string description;
    EXPECT_EQ(Spooler::ServingBackend(&description), Spooler::Backend::PrinterTable);
    EXPECT_NE(description.find("TALLYWICK_PRINTERS"), std::string::npos) << description;
}

// No scheduler at all: the table in the user's configuration folder serves, and the reason says why.
TEST(CupsSpoolerAbsent, NoSchedulerMeansThePrinterTable)
{
    // No fixture here: CUPS_SERVER names a socket path that does not exist, and the table folder
    // is redirected into the temporary directory.
    TempDir dir;
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    ScopedEnv server("CUPS_SERVER", dir.file("no-such.sock"));
    std::string error;
    // No table exists yet, so the error reports both the absent scheduler at that path and the
    // table that was not found.
    EXPECT_TRUE(Spooler::EnumPrinters(&error).empty());
    EXPECT_NE(error.find("no CUPS scheduler at " + dir.file("no-such.sock")), std::string::npos) << error;
    EXPECT_NE(error.find("not found"), std::string::npos) << error;

    // Written after a failed call. The next call finds it, which shows a missing table is not
    // remembered between calls.
    writeFile(dir.file("config/ORVAN/printers.ini"), "[Table queue]\nDriver=ORVAN Lusen 24\n");
    const auto queues = Spooler::EnumPrinters(&error);
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].name, "Table queue");
    EXPECT_EQ(error, "");
    std::string description;
    EXPECT_EQ(Spooler::ServingBackend(&description), Spooler::Backend::PrinterTable);
    EXPECT_NE(description.find(dir.file("config/ORVAN/printers.ini")), std::string::npos) << description;
}

// A scheduler that takes the connection and never answers: the call ends by its deadline, the table serves,
// and the next calls do not wait for it again until the retry period is over.
TEST(CupsSpoolerAbsent, SchedulerThatNeverAnswersIsGivenUpOn)
{
    // Accepts the connection but never replies, so only the deadline can end the exchange.
    SilentServer silent;
    ASSERT_TRUE(silent.Listening());
    TempDir dir;
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    ScopedEnv server("CUPS_SERVER", silent.Address());
    writeFile(dir.file("config/ORVAN/printers.ini"), "[Table queue]\nDriver=ORVAN Lusen 24\n");
    const auto deadline = std::chrono::milliseconds(1000);
    // The deadline is process-wide, and it is restored at the end so later tests get the default
    // again.
    Spooler::SetSchedulerDeadline(deadline);

    const auto start = Clock::now();
    std::string error;
    const auto queues = Spooler::EnumPrinters(&error);
    const auto first = Clock::now() - start;
    // At least the full deadline and less than 20 seconds past it, so a slow machine does not fail
    // the upper bound.
    EXPECT_GE(first, deadline) << "it did wait for the scheduler";
    EXPECT_LT(first, deadline + std::chrono::seconds(20)) << "and then gave up";
    ASSERT_EQ(queues.size(), 1u);
    std::string description;
    EXPECT_EQ(Spooler::ServingBackend(&description), Spooler::Backend::PrinterTable);
    // The reason quotes the deadline in milliseconds: 1000 here.
    EXPECT_NE(description.find("did not answer within 1000 ms"), std::string::npos) << description;

    const auto again = Clock::now();
    EXPECT_TRUE(Spooler::OpenPrinter("Table queue", nullptr));
    // Served from the table in less than one deadline, so the silent scheduler was not tried
    // again. The test relies on running within the retry period.
    EXPECT_LT(Clock::now() - again, deadline) << "not asked again during the retry period";
    Spooler::SetSchedulerDeadline(Spooler::kDefaultSchedulerDeadline);
}

// A scheduler that answers a byte every 100 ms is never silent long enough for libcups to ask whether to go
// on: the deadline still ends the exchange, counted from the start of the call, not from the last byte.
TEST(CupsSpoolerAbsent, SchedulerThatTricklesIsGivenUpOnByTheDeadline)
{
    // Calls CupsQueues::List directly, so no table fallback is involved and the answer kind itself
    // can be checked.
    TricklingServer trickling;
    ASSERT_TRUE(trickling.Listening());
    ScopedEnv server("CUPS_SERVER", trickling.Address());
    const auto deadline = std::chrono::milliseconds(1000);

    const auto start = Clock::now();
    std::vector<PrinterQueue> queues;
    std::string detail;
    EXPECT_EQ(CupsQueues::List(deadline, &queues, &detail), CupsQueues::Answer::NotAnswering) << detail;
    const auto took = Clock::now() - start;
    // A zero wait only checks what was already sent: at least two bytes had gone out when the call
    // returned.
    EXPECT_TRUE(trickling.WaitForBytesSent(2, std::chrono::seconds(0))) << "the scheduler did trickle";
    EXPECT_GE(took, deadline);
    // Five seconds past the deadline is the margin; a timer restarted by each byte would not
    // finish until the trickle stopped.
    EXPECT_LT(took, deadline + std::chrono::seconds(5)) << "given up on by the deadline";
    EXPECT_TRUE(queues.empty());
    EXPECT_NE(detail.find("did not answer within 1000 ms"), std::string::npos) << detail;
}

// A thread in a stop scope (the monitor worker, the command-line collector) that is asked to stop in the
// middle of a trickled reply ends the exchange at once, long before the deadline, and gives no queues.
TEST(CupsSpoolerAbsent, AStopEndsAnExchangeWithATricklingScheduler)
{
    // The deadline is raised to 60 seconds so that only the stop can end the call within the two
    // seconds checked below. A table exists, yet the result must stay empty.
    TricklingServer trickling;
    ASSERT_TRUE(trickling.Listening());
    TempDir dir;
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    ScopedEnv server("CUPS_SERVER", trickling.Address());
    writeFile(dir.file("config/ORVAN/printers.ini"), "[Table queue]\nDriver=ORVAN Lusen 24\n");
    Spooler::SetSchedulerDeadline(std::chrono::seconds(60));

    std::atomic<bool> stop{false};
    // Preset with one entry, so the empty check proves the call assigned its result.
    std::vector<PrinterQueue> queues{PrinterQueue{}};
    std::string error;
    // Written by the worker and read only after join, which orders the two.
    Clock::time_point returnedAt;
    std::thread asking([&] {
        const Spooler::StopScope scope([&] { return stop.load(); });
        queues = Spooler::EnumPrinters(&error);
        returnedAt = Clock::now();
    });
    // Waits up to 20 seconds for three bytes, so the stop arrives in the middle of the reply.
    const bool trickled = trickling.WaitForBytesSent(3, std::chrono::seconds(20));
    // Taken before the flag is set, so the measured time also covers how quickly the worker
    // notices the stop.
    const auto stoppedAt = Clock::now();
    stop = true;
    asking.join();
    // Restored before the ASSERT below, so a failed assertion still leaves the default deadline
    // for later tests.
    Spooler::SetSchedulerDeadline(Spooler::kDefaultSchedulerDeadline);

    ASSERT_TRUE(trickled) << "the exchange was under way when the stop came";
    EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(2)) << "the stop ended it";
    EXPECT_TRUE(queues.empty()) << "a stopped listing gives no queues, not the table's";
    EXPECT_NE(error.find("stopped while the CUPS scheduler at " + trickling.Address()), std::string::npos)
        << error;
}
