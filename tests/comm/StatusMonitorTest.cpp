// The printers' status records and alerts as the worker drives them, against the simulator on loopback: the
// status codes of an idle printer, a printing one and one in error, and a printer that stops answering and
// comes back. The alerts reach a recording output (the notification's seam) and the alert command, a script
// that records its arguments; each is told once and its end once.
#include "MonitorFixture.h"
#include "RecordingAlertSink.h"

#include "TestFiles.h"

#include "comm/AlertCommand.h"
#include "comm/AlertEngine.h"
#include "comm/PrinterStatusBoard.h"
#include "plugin/RecordBuilder.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

namespace tallywick::test
{

namespace
{

constexpr uint32_t kInterval = comm::CMonitorThread::kCollectionIntervalMs;
using State = comm::PrinterStatus::State;

// Records with their own start and end times (one a minute), so that the newest stored job is one job.
std::string TimedRecords(int inks, const std::vector<int>& jobs)
{
    std::string records;
    int minute = static_cast<int>(jobs.size()) + 1;
    for (const int job : jobs) {
        --minute; // index 0 is the newest
        records += plugin::RecordBuilder::Sample(inks)
                       .SetWord(2, job)
                       .CodeB(3)
                       .Start(26, 3, 2, 8, minute, 0)
                       .End(26, 3, 2, 8, minute, 30)
                       .Hex() +
                   "\n";
    }
    return records;
}

std::string Tcp(const PrinterSimulator& sim)
{
    return "socket://127.0.0.1:" + std::to_string(sim.TcpPort());
}

class StatusMonitorTest : public MonitorTest
{
protected:
    StatusMonitorTest()
    {
        writeFile(script, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> '" + record + "'\n");
        ::chmod(script.c_str(), 0755);
        board->SetClock([this] { return wall.load(); });
        alerts.SetClock([this] { return wall.load(); });
        comm::AlertSettings settings;
        settings.notAnsweringSeconds = 600;
        settings.intervalSeconds = 3600;
        alerts.SetSettings(settings);
        alerts.AddSink(notifications);
        alerts.AddSink(command);
        board->SetListener(
            [this](const comm::PrinterStatus& status, comm::PrinterStatusBoard::Change change) {
                alerts.Observe(status, change);
            });
        monitor.SetStatusBoard(board);
    }

    State StateOf(const std::string& printer) const
    {
        const auto status = board->Get(printer);
        return status ? status->state : State::Unknown;
    }
    // A simulator of the family holding the jobs (newest first), with its own options.
    std::unique_ptr<PrinterSimulator> Start(const std::string& family, const std::string& model, int inks,
                                            const std::string& serial, const std::vector<int>& jobs,
                                            std::vector<std::string> extra = {"--tcp", "127.0.0.1:0"})
    {
        const std::string file = dir.file(serial + ".timed");
        writeFile(file, TimedRecords(inks, jobs));
        std::vector<std::string> arguments = {"--family", family, "--model",   model,
                                              "--serial", serial, "--records", file};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<PrinterSimulator>(TALLYWICK_PRINTER_SIM, arguments);
        EXPECT_TRUE(sim->Ready()) << sim->Output();
        return sim;
    }
    std::string Recorded() const
    {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string script = dir.file("record-alert");
    std::string record = dir.file("alerts.txt");
    std::atomic<std::int64_t> wall{1772452800};
    std::shared_ptr<comm::PrinterStatusBoard> board = std::make_shared<comm::PrinterStatusBoard>();
    comm::AlertEngine alerts;
    std::shared_ptr<RecordingAlertSink> notifications = std::make_shared<RecordingAlertSink>();
    std::shared_ptr<comm::AlertCommand> command = std::make_shared<comm::AlertCommand>(script);
};

} // namespace

// Idle, printing and error from the status codes, with the jobs collected today; only the error is told,
// to both outputs, and once.
TEST_F(StatusMonitorTest, StatusCodesGiveTheStateAndAnErrorIsToldOnce)
{
    auto idle = Start("Lusen", "Lusen 24", 5, "LS-1", {12, 11});
    auto printing = Start("Morvi", "Morvi 44", 11, "MV-1", {21}, {"--tcp", "127.0.0.1:0", "--status", "1"});
    auto error =
        Start("Pirra", "Pirra 36", 9, "PR-1", {33, 32, 31}, {"--tcp", "127.0.0.1:0", "--status", "3"});
    WritePrinterTable({{"Idle", "Lusen 24", Tcp(*idle)},
                       {"Printing", "Morvi 44", Tcp(*printing)},
                       {"Broken", "Pirra 36", Tcp(*error)}});
    for (const char* queue : {"Idle", "Printing", "Broken"})
        ASSERT_NE(Watch(queue), nullptr);
    board->SetPrinters({"Idle", "Printing", "Broken"});

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] {
        const auto statuses = board->Snapshot();
        return std::all_of(statuses.begin(), statuses.end(),
                           [](const comm::PrinterStatus& s) { return s.lastCollection > 0; });
    }));
    EXPECT_EQ(StateOf("Idle"), State::Idle);
    EXPECT_EQ(StateOf("Printing"), State::Printing);
    EXPECT_EQ(StateOf("Broken"), State::Error);
    EXPECT_EQ(board->Get("Broken")->statusCode, 3);
    EXPECT_EQ(comm::StateText(*board->Get("Broken")), "Error: out of ink");
    EXPECT_EQ(board->Get("Idle")->jobsToday, 2);
    EXPECT_EQ(board->Get("Broken")->jobsToday, 3);

    // The next collection finds the same error and the same jobs: nothing new is told or counted.
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return window.NoticesFor("Broken").size() >= 2; }));
    monitor.StopWatching();
    ASSERT_TRUE(command->WaitIdle(20000));
    EXPECT_THAT(notifications->Take(), ElementsAre("error Broken"));
    EXPECT_EQ(Recorded(), "Broken|error|Broken: error: Error: out of ink\n");
    EXPECT_EQ(board->Get("Broken")->jobsToday, 3);
}

// A printer that stops answering: not answering since the failed check, told once the set time has passed
// (and not again), and its answer told once when it is back on the same port.
TEST_F(StatusMonitorTest, APrinterThatStopsAnsweringIsToldAfterTheSetTimeAndItsReturnOnce)
{
    monitor.SetLanes(1);
    auto printer = Start("Lusen", "Lusen 24", 5, "LS-2", {41});
    const int port = printer->TcpPort();
    WritePrinterTable({{"Silent", "Lusen 24", Tcp(*printer)}});
    ASSERT_NE(Watch("Silent"), nullptr);
    board->SetPrinters({"Silent"});
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return board->Get("Silent")->lastCollection > 0; }));
    EXPECT_EQ(StateOf("Silent"), State::Idle);

    printer.reset(); // switched off: its port refuses
    const std::int64_t offAt = wall.load();
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StateOf("Silent") == State::NotAnswering; }));
    EXPECT_EQ(board->Get("Silent")->notAnsweringSince, offAt);
    EXPECT_THAT(notifications->Take(), ElementsAre()) << "not yet for the set time";
    const uint64_t cycles = monitor.CompletedCycles();
    wall += 600;
    ASSERT_TRUE(PumpUntil([&] { return monitor.CompletedCycles() >= cycles + 3; }));
    EXPECT_THAT(notifications->Take(), ElementsAre("not-answering Silent"));

    auto back =
        Start("Lusen", "Lusen 24", 5, "LS-2", {42, 41}, {"--tcp", "127.0.0.1:" + std::to_string(port)});
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StateOf("Silent") == State::Idle; }));
    ASSERT_TRUE(PumpUntil([&] { return board->Get("Silent")->jobsToday == 2; }));
    monitor.StopWatching();
    EXPECT_THAT(notifications->Take(), ElementsAre("not-answering-ended Silent"));
    ASSERT_TRUE(command->WaitIdle(20000));
    const std::string recorded = Recorded();
    EXPECT_THAT(recorded, HasSubstr("Silent|not-answering|Silent: not answering since "));
    EXPECT_THAT(recorded, HasSubstr("Silent|not-answering-ended|Silent: answering again\n"));
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 2);
}

} // namespace tallywick::test
