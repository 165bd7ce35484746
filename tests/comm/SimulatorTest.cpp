// Against the real stand-ins on loopback: libLumo.so found through the printer table's driver data, and the
// printer simulator reached once on the command channel and once on the SNMP channel.
#include "PrinterSimulator.h"

#include "comm/CJobInfoReply.h"
#include "comm/CLumoapiCommand.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CSerialNumber.h"
#include "comm/CStatusReply.h"
#include "comm/LumoLibrary.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tallywick::comm::CJobInfoReply;
using tallywick::comm::CLumoapiCommand;
using tallywick::comm::CPrinterIdentity;
using tallywick::comm::CSerialNumber;
using tallywick::comm::CStatusReply;
using tallywick::comm::LumoLibrary;
using tallywick::test::PrinterSimulator;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

// The serial that the status reply must carry.
const std::string kSerial = "LS24-0042";
// Byte 0 (the record count) is filled in by the printer.
const std::vector<std::string> kRecords = {"000001A3000100", "000001A2000000"};

// The fixture starts one simulator that serves both TCP and SNMP, then writes a printer table with
// one queue for each. The ScopedEnv member already points TALLYWICK_PRINTERS at the table path
// before SetUp runs, since dir is declared before it.
class Simulator : public testing::Test {
protected:
    void SetUp() override
    {
        std::string records;
        for (const std::string& record : kRecords)
            records += record + "\n";
        // One record per line, in the order the simulator gives them out.
        writeFile(dir.file("records.txt"), records);
        // Port 0 lets the system pick free ports; the ready line reports the ones chosen.
        sim = std::make_unique<PrinterSimulator>(
            TALLYWICK_PRINTER_SIM,
            std::vector<std::string>{"--family", "Lusen", "--model", "Lusen 24", "--serial", kSerial,
                                     "--status", "3", "--records", dir.file("records.txt"), "--tcp",
                                     "127.0.0.1:0", "--snmp", "127.0.0.1:0"});
        // A failed assert in SetUp ends the test; the simulator's output explains the failure.
        ASSERT_TRUE(sim->Ready()) << sim->Output();
        ASSERT_GT(sim->TcpPort(), 0);
        ASSERT_GT(sim->SnmpPort(), 0);

        const std::string driver = TALLYWICK_DRIVER_DIR;
        std::string table;
        for (const auto& [queue, device] :
             {std::pair{std::string("Lusen on TCP"), "socket://127.0.0.1:" + std::to_string(sim->TcpPort())},
              std::pair{std::string("Lusen on SNMP"), "snmp://127.0.0.1:" + std::to_string(sim->SnmpPort())}})
            table += "[" + queue + "]\nDriver=ORVAN Lusen 24\nDriverPath=" + driver +
                     "/orvan-lf.drv\nDataFile=" + driver + "/orvan-lf.ini\nDevice=" + device + "\n";
        // The table is written only once the ports are known.
        writeFile(dir.file("printers.ini"), table);
    }

    // Each object adds its pauses to paused. The lambda captures this, so the object must not
    // outlive the fixture.
    CLumoapiCommand command(int kind)
    {
        CLumoapiCommand object(&library, kind);
        object.SetPause([this](int ms) { paused += ms; });
        return object;
    }

    // Loads the library for the queue, checks its kind and device ID, reads the status block on a long-lived
    // channel and asks for records 0, 1 and 2 on channels opened for each exchange.
    void talkTo(const std::string& queue, int expectedKind, const std::string& replyPrefix)
    {
        ASSERT_TRUE(library.LoadLibraryForPrinter(queue)) << library.LastError();

        // Kind -1 is used for the object that only chooses, checks and opens.
        CLumoapiCommand chooser = command(-1);
        EXPECT_EQ(chooser.ChooseChannelKind(queue), expectedKind);
        const std::string driverName = CPrinterIdentity::GetDriverName(queue);
        EXPECT_EQ(driverName, "ORVAN Lusen 24");
        // The device ID check gives 1 for the matching driver name and 0 for another model.
        EXPECT_EQ(chooser.CheckDeviceId(queue, driverName), 1);
        EXPECT_EQ(chooser.CheckDeviceId(queue, "ORVAN Lusen 25"), 0);

        int kind = -1;
        // This channel stays open for the status query and is closed at the end; the exchanges
        // below open their own.
        const int channel = chooser.OpenPrinterChannel(queue, &kind);
        ASSERT_GT(channel, 0);
        EXPECT_EQ(kind, expectedKind);
        CStatusReply status;
        EXPECT_GT(command(kind).QueryStatus(channel, status), 0);
        EXPECT_EQ(status.GetStatusCode(), 3);
        EXPECT_EQ(status.GetSerialNumber(), kSerial);

        for (uint8_t index = 0; index < 3; ++index) {
            SCOPED_TRACE(index);
            // The last request byte is the record index; index 2 asks past the two records.
            const uint8_t request[5] = {0x6A, 0x69, 0x01, 0x00, index};
            uint8_t reply[512] = {};
            paused = 0;
            EXPECT_GT(command(kind).ExchangeCommand(queue, request, 5, reply, 512, 10000), 0);
            // The pauses reported through SetPause total 200 ms for each exchange.
            EXPECT_EQ(paused, 200);
            // Read as a zero-terminated text; reply starts zeroed, so a shorter answer still ends.
            const std::string text(reinterpret_cast<const char*>(reply));
            CJobInfoReply parsed;
            if (index < kRecords.size()) {
                // The record count 02 stands in front of each record with its first two characters
                // dropped: "000001A3000100" comes back as "ji:020001A3000100;".
                EXPECT_EQ(text, replyPrefix + "ji:02" + kRecords[index].substr(2) + ";");
                ASSERT_TRUE(parsed.Parse(reply, sizeof reply));
                EXPECT_EQ(parsed.RecordCount(), 2);
                EXPECT_EQ(parsed.JobNumber(), index == 0 ? 0x01A3 : 0x01A2);
                EXPECT_EQ(parsed.CodeB(), index == 0 ? 1 : 0);
            } else {
                // Past the last record the reply is "NA", which Parse rejects.
                EXPECT_EQ(text, replyPrefix + "ji:NA;");
                EXPECT_FALSE(parsed.Parse(reply, sizeof reply));
            }
        }
        chooser.ClosePrinterChannel(channel);
        EXPECT_TRUE(library.UnloadLibrary());
    }

    TempDir dir;
    ScopedEnv printers{"TALLYWICK_PRINTERS", dir.file("printers.ini")};
    std::unique_ptr<PrinterSimulator> sim;
    LumoLibrary library;
    int paused = 0;
};

} // namespace

TEST_F(Simulator, CommandChannelPrinter)
{
    talkTo("Lusen on TCP", CLumoapiCommand::kDirectChannelKind, "");
}

TEST_F(Simulator, SnmpChannelPrinter)
{
    // Over SNMP, the same reply text comes after this prefix.
    talkTo("Lusen on SNMP", CLumoapiCommand::kSnmpChannelKind, "@BDC PS\r\n");
}

// Uses only the SNMP queue; with the wrong community the 500 ms exchange fails and leaves the
// reply untouched.
TEST_F(Simulator, AWrongCommunityGetsNoReplyBeforeTheLibrarysTimeout)
{
    ASSERT_TRUE(library.LoadLibraryForPrinter("Lusen on SNMP")) << library.LastError();
    CLumoapiCommand object = command(CLumoapiCommand::kSnmpChannelKind);
    object.SetSnmpCommunity("wrong");
    const uint8_t request[5] = {0x6A, 0x69, 0x01, 0x00, 0x00};
    uint8_t reply[512] = {};
    EXPECT_LT(object.ExchangeCommand("Lusen on SNMP", request, 5, reply, 512, 500), 0);
    EXPECT_EQ(reply[0], 0);
}

namespace {

// The serial numbers that successive status queries of one TCP printer report, after the accept rule.
std::vector<std::pair<std::string, bool>> acceptedSerials(const std::vector<std::string>& simArguments,
                                                          int queries)
{
    // Each call has its own directory, table and TCP-only simulator. An empty result, when the
    // simulator or the library fails, makes the caller's comparison fail instead of crashing.
    TempDir dir;
    ScopedEnv printers("TALLYWICK_PRINTERS", dir.file("printers.ini"));
    std::vector<std::string> arguments = {"--family", "Morvi", "--model", "Morvi 44", "--tcp", "127.0.0.1:0"};
    arguments.insert(arguments.end(), simArguments.begin(), simArguments.end());
    PrinterSimulator sim(TALLYWICK_PRINTER_SIM, arguments);
    if (!sim.Ready())
        return {};
    const std::string driver = TALLYWICK_DRIVER_DIR;
    // The table can name the port only after the simulator has reported it.
    writeFile(dir.file("printers.ini"),
              "[Morvi]\nDriver=ORVAN Morvi 44\nDriverPath=" + driver + "/orvan-lf.drv\nDataFile=" + driver +
                  "/orvan-lf.ini\nDevice=socket://127.0.0.1:" + std::to_string(sim.TcpPort()) + "\n");
    LumoLibrary library;
    if (!library.LoadLibraryForPrinter("Morvi"))
        return {};
    CLumoapiCommand command(&library);
    const int channel = command.OpenPrinterChannel("Morvi");
    // Starts empty; CSerialNumber::Accept is given it along with each serial read.
    std::string connectionSerial;
    std::vector<std::pair<std::string, bool>> seen;
    // A failed open (channel 0 or less) runs no queries.
    for (int i = 0; i < queries && channel > 0; ++i) {
        CStatusReply status;
        // A failed query ends the list early, so the comparison sees fewer entries.
        if (command.QueryStatus(channel, status) <= 0)
            break;
        const std::string serial = status.GetSerialNumber();
        seen.emplace_back(serial, CSerialNumber::Accept(connectionSerial, serial));
    }
    command.ClosePrinterChannel(channel);
    library.UnloadLibrary();
    return seen;
}

} // namespace

TEST(SimulatorSerial, ALongSerialIsCutTheSameWayEveryTimeSoTheConnectionHolds)
{
    const auto seen = acceptedSerials({"--serial", "MV44-2026-000123-XL"}, 3);
    // The 19-character serial comes back as its first 15 characters, the same on each query, and
    // each is accepted.
    const std::vector<std::pair<std::string, bool>> expected(3, {"MV44-2026-00012", true});
    EXPECT_EQ(seen, expected);
}

TEST(SimulatorSerial, AnotherUnitOnTheQueueIsNotAccepted)
{
    const auto seen = acceptedSerials({"--serial", "MV-1", "--serial-after", "1:MV-2"}, 3);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"MV-1", true}, {"MV-2", false}, {"MV-2", false}};
    EXPECT_EQ(seen, expected);
}
