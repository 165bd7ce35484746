// The simulator as a process on loopback: ready lines, TCP and SNMP service, a real SNMP client, bad input,
// faults, fleets and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "LoopbackClient.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "TestFiles.h"

using tallywick::test::LoopbackClient;
using tallywick::test::SimProcess;

namespace
{

// Requests record 0 of the job list over SNMP; the sub-identifiers after the fixed prefix carry
// the same command bytes as JobRequest(0).
const std::string kJobOid = "1.3.6.1.4.1.12853.1.2.2.44.1.1.2.1.106.105.1.0.0";

// The command is two letters, a 16-bit little-endian parameter count of 1, then the index byte;
// for example, JobRequest(2) is 'j','i',1,0,2.
std::string JobRequest(int index)
{
    return std::string("ji\x01\x00", 4) + static_cast<char>(index);
}
// The status command takes no parameters, so its count bytes are both zero.
const std::string kStatus("st\x00\x00", 4);

struct CommandRun {
    int exitCode;
    std::string output;
};

// Runs a command with a bounded run time of its own (snmpget: one try, one second) and takes its output.
CommandRun Shell(const std::string& command)
{
    CommandRun run{-1, {}};
    // Merging stderr into the output lets the tests find snmpget's error texts such as "Timeout"
    // or "noSuchName".
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // An abnormal end such as a signal gives -1, the same as a failed popen, which also leaves the
    // output empty.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CommandRun Snmpget(int port, const std::string& community, const std::string& oid)
{
    // Uses SNMPv1, one one-second try with no retry, and numeric OIDs in the output, so a silent
    // agent fails within about a second.
    return Shell("snmpget -v1 -c " + community + " -t 1 -r 0 -On udp:127.0.0.1:" + std::to_string(port) +
                 " " + oid);
}

bool HaveSnmpget()
{
    // The shell's command -v exits 0 only when snmpget is found on the PATH.
    return Shell("command -v snmpget").exitCode == 0;
}

} // namespace

TEST(PrinterSim, ReadyLineNamesWhatItServes)
{
    // Port 0 lets the system pick free ports; the ready line reports the ports actually bound.
    SimProcess both({"--serial", "AB123", "--tcp", "127.0.0.1:0", "--snmp", "127.0.0.1:0"});
    ASSERT_TRUE(both.Ready()) << both.Output();
    EXPECT_EQ(both.First().serial, "AB123");
    EXPECT_GT(both.First().tcpPort, 0);
    EXPECT_GT(both.First().snmpPort, 0);
    // rfind with position 0 is a starts-with test on the whole output.
    EXPECT_EQ(both.Output().rfind("ready AB123 tcp=127.0.0.1:", 0), 0u) << both.Output();

    SimProcess snmpOnly({"--serial", "S2", "--snmp", "127.0.0.1:0"});
    ASSERT_TRUE(snmpOnly.Ready());
    // -1 marks a service that is not running, and the ready line then leaves out its field.
    EXPECT_EQ(snmpOnly.First().tcpPort, -1);
    EXPECT_EQ(snmpOnly.Output().find("tcp="), std::string::npos);

    // With neither --tcp nor --snmp given, TCP is served and SNMP is not.
    SimProcess byDefault({"--serial", "S3"});
    ASSERT_TRUE(byDefault.Ready());
    EXPECT_GT(byDefault.First().tcpPort, 0);
    EXPECT_EQ(byDefault.First().snmpPort, -1);
}

TEST(PrinterSim, AnswersOverTcp)
{
    SimProcess sim({"--family", "Kavra", "--random", "3", "--serial", "KV1", "--status", "7"});
    ASSERT_TRUE(sim.Ready());
    const int port = sim.First().tcpPort;
    const std::optional<std::string> job = LoopbackClient::TcpExchange(port, JobRequest(2));
    ASSERT_TRUE(job.has_value());
    // The reply is "ji:" (3), the record as 226 hex characters, 18 characters for Kavra's nine ink
    // flag bytes, and ";". The record begins with the record count 03 from --random 3.
    EXPECT_EQ(job->rfind("ji:03", 0), 0u) << *job;
    EXPECT_EQ(job->size(), 3u + 226 + 18 + 1);
    // Index 3 lies past the three records, which are numbered 0 to 2.
    EXPECT_EQ(LoopbackClient::TcpExchange(port, JobRequest(3)), "ji:NA;");
    const std::optional<std::string> status = LoopbackClient::TcpExchange(port, kStatus);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("@BDC ST\r\n", 0), 0u);
    // Status fields are type, length and data; type 0x01 with length 1 carries the code 7 given by
    // --status.
    EXPECT_NE(status->find(std::string("\x01\x01\x07", 3)), std::string::npos);
    // Type 0x1F with length 3 carries the serial KV1.
    EXPECT_NE(status->find(std::string("\x1F\x03KV1", 5)), std::string::npos);
    // Two commands in one write are two answers.
    EXPECT_TRUE(LoopbackClient::TcpExchange(port, kStatus + JobRequest(0)).has_value());
}

TEST(PrinterSim, RealSnmpClientReadsTheReply)
{
    if (!HaveSnmpget())
        GTEST_SKIP() << "snmpget is not installed (Debian package snmp)";
    SimProcess sim({"--family", "Morvi", "--random", "2", "--snmp", "127.0.0.1:0", "--serial", "MV1"});
    ASSERT_TRUE(sim.Ready());
    const int port = sim.First().snmpPort;

    // "mosaic" is the community the simulator answers when --community is not given.
    const CommandRun job = Snmpget(port, "mosaic", kJobOid);
    EXPECT_EQ(job.exitCode, 0) << job.output;
    EXPECT_NE(job.output.find("STRING: \"@BDC PS"), std::string::npos) << job.output;
    // The count 02 comes from --random 2.
    EXPECT_NE(job.output.find("ji:02"), std::string::npos) << job.output;

    // The last sub-identifier asks for record 5, which is past the two records held.
    const CommandRun beyond = Snmpget(port, "mosaic", "1.3.6.1.4.1.12853.1.2.2.44.1.1.2.1.106.105.1.0.5");
    EXPECT_NE(beyond.output.find("ji:NA;"), std::string::npos) << beyond.output;

    // An OID outside the simulator's command prefix gets an error reply, not silence.
    const CommandRun other = Snmpget(port, "mosaic", "1.3.6.1.2.1.1.1.0");
    EXPECT_NE(other.exitCode, 0);
    EXPECT_NE(other.output.find("noSuchName"), std::string::npos) << other.output;

    // A wrong community gets no reply at all, so snmpget times out instead of reporting an error
    // status.
    const CommandRun wrong = Snmpget(port, "public", kJobOid);
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_EQ(wrong.output.find("ji:"), std::string::npos) << wrong.output;
    EXPECT_NE(wrong.output.find("Timeout"), std::string::npos) << wrong.output;
}

TEST(PrinterSim, CommunityIsASetting)
{
    if (!HaveSnmpget())
        GTEST_SKIP() << "snmpget is not installed (Debian package snmp)";
    // --community replaces the default, so "mosaic" is no longer answered.
    SimProcess sim({"--snmp", "127.0.0.1:0", "--community", "tessera", "--random", "1"});
    ASSERT_TRUE(sim.Ready());
    EXPECT_EQ(Snmpget(sim.First().snmpPort, "tessera", kJobOid).exitCode, 0);
    EXPECT_NE(Snmpget(sim.First().snmpPort, "mosaic", kJobOid).exitCode, 0);
}

TEST(PrinterSim, SurvivesBadInput)
{
    SimProcess sim({"--random", "1", "--tcp", "127.0.0.1:0", "--snmp", "127.0.0.1:0"});
    ASSERT_TRUE(sim.Ready());
    const int tcp = sim.First().tcpPort;
    const int udp = sim.First().snmpPort;

    // TCP: a client that hangs up mid-command, an oversized command, pure noise.
    EXPECT_TRUE(LoopbackClient::TcpSendAndClose(tcp, std::string("ji\x01", 3)));
    // An empty payload tests a connect followed at once by a hang-up.
    EXPECT_TRUE(LoopbackClient::TcpSendAndClose(tcp, ""));
    // The header claims 0xFFFF parameters and is followed by 2000 bytes; no whole reply frame may
    // come back within 300 ms.
    EXPECT_FALSE(
        LoopbackClient::TcpExchange(tcp, std::string("zz\xFF\xFF", 4) + std::string(2000, 'x'), 300));
    EXPECT_TRUE(LoopbackClient::TcpSendAndClose(tcp, std::string(64, '\xEE')));
    // UDP: empty, truncated, oversized, a response, random bytes: all dropped without an answer.
    const std::string job52 =
        std::string("\x30\x32\x02\x01\x00\x04\x06mosaic\xA0\x25\x02\x01\x01\x02\x01\x00\x02\x01"
                    "\x00\x30\x1A\x30\x18\x06\x14\x2B\x06\x01\x04\x01\xE4\x35\x01\x02\x02\x2C\x01"
                    "\x01\x02\x01\x6A\x69\x01\x00\x00\x05\x00",
                    52);
    // Each malformed datagram must get nothing within 200 ms, including the zero-length one and
    // the first 30 bytes of the valid request.
    for (const std::string& datagram : {std::string(), job52.substr(0, 30), std::string(4000, '\x30'),
                                        std::string("\x30\x03\x02\x01\x00", 5), std::string(100, '\xA5')})
        EXPECT_FALSE(LoopbackClient::UdpExchange(udp, datagram, 200).has_value());

    // Still alive and answering both ways.
    EXPECT_EQ(LoopbackClient::TcpExchange(tcp, JobRequest(1)), "ji:NA;");
    // The complete request sent after the malformed ones is answered, so the agent has kept
    // running; the count 01 in the reply comes from --random 1.
    const std::optional<std::string> answer = LoopbackClient::UdpExchange(udp, job52);
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("@BDC PS\r\nji:01"), std::string::npos);
}

TEST(PrinterSim, ForgottenConnectionsDoNotLockOthersOut)
{
    SimProcess sim({"--random", "1"});
    ASSERT_TRUE(sim.Ready());
    const int port = sim.First().tcpPort;
    std::vector<int> idle;
    // Opens forty connections that never send, to fill whatever connection room the simulator
    // keeps.
    for (int i = 0; i < 40; ++i) {
        const int fd = LoopbackClient::TcpConnect(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    EXPECT_EQ(LoopbackClient::TcpExchange(port, JobRequest(1)), "ji:NA;");
    // The oldest quiet connection was let go; the newest is still served.
    pollfd first{idle.front(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 3000), 1);
    char byte = 0;
    // recv returning 0 is end of stream, meaning the simulator closed the oldest connection rather
    // than leaving it open.
    EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0) << "closed by the printer";
    // The newest idle connection must still be readable with a reply after it finally sends a
    // request.
    ASSERT_EQ(::send(idle.back(), JobRequest(1).data(), 5, MSG_NOSIGNAL), 5);
    pollfd last{idle.back(), POLLIN, 0};
    EXPECT_EQ(::poll(&last, 1, 3000), 1);
    for (const int fd : idle)
        ::close(fd);
}

TEST(PrinterSim, FaultsForTests)
{
    SimProcess silent({"--silent", "--random", "1", "--snmp", "127.0.0.1:0", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(silent.Ready());
    // A silent printer accepts the connection but never writes a frame.
    EXPECT_FALSE(LoopbackClient::TcpExchange(silent.First().tcpPort, JobRequest(0), 300).has_value());

    SimProcess slow({"--delay", "400", "--random", "1"});
    ASSERT_TRUE(slow.Ready());
    // A 400 ms delay outlasts a 100 ms wait. The second exchange opens a fresh connection and,
    // given 3 s, gets its answer.
    EXPECT_FALSE(LoopbackClient::TcpExchange(slow.First().tcpPort, JobRequest(0), 100).has_value());
    EXPECT_TRUE(LoopbackClient::TcpExchange(slow.First().tcpPort, JobRequest(0), 3000).has_value());

    SimProcess garbage({"--garbage", "--random", "1"});
    ASSERT_TRUE(garbage.Ready());
    const std::optional<std::string> noise =
        LoopbackClient::TcpExchange(garbage.First().tcpPort, JobRequest(0));
    ASSERT_TRUE(noise.has_value());
    // Garbage still produces a frame, but its content is not a job reply.
    EXPECT_EQ(noise->find("ji:"), std::string::npos);

    // "1:NEW2" switches the serial after one status query: the first reply still carries OLD1, and
    // the second carries NEW2.
    SimProcess swap({"--serial", "OLD1", "--serial-after", "1:NEW2"});
    ASSERT_TRUE(swap.Ready());
    EXPECT_NE(LoopbackClient::TcpExchange(swap.First().tcpPort, kStatus).value_or("").find("OLD1"),
              std::string::npos);
    EXPECT_NE(LoopbackClient::TcpExchange(swap.First().tcpPort, kStatus).value_or("").find("NEW2"),
              std::string::npos);
}

TEST(PrinterSim, RecordsFileAndNewJobs)
{
    SimProcess given({"--records",
                      (tallywick::test::testDataDir() / "printers" / "lusen-records.txt").string(),
                      "--family", "Lusen"});
    ASSERT_TRUE(given.Ready()) << given.Output();
    const std::optional<std::string> first =
        LoopbackClient::TcpExchange(given.First().tcpPort, JobRequest(0));
    ASSERT_TRUE(first.has_value());
    // The first 13 characters are "ji:" and the first five record bytes from lusen-records.txt,
    // with the record count in byte zero.
    EXPECT_EQ(first->substr(0, 13), "ji:030001F403");

    // One new job every second: the loop below checks every 100 ms for at most 60 rounds, about 6
    // s, until the count byte changes from 01.
    SimProcess running({"--random", "1", "--new-job-every", "1", "--family", "Pirra"});
    ASSERT_TRUE(running.Ready());
    // Within a bounded wait the printer holds more jobs than it started with.
    std::string count = "01";
    for (int i = 0; i < 60 && count == "01"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::optional<std::string> reply =
            LoopbackClient::TcpExchange(running.First().tcpPort, JobRequest(0));
        ASSERT_TRUE(reply.has_value());
        // Characters 3 and 4 of the reply are the record count byte in hex.
        count = reply->substr(3, 2);
    }
    EXPECT_NE(count, "01");
}

TEST(PrinterSim, FleetServesOnePrinterPerSection)
{
    tallywick::test::TempDir dir;
    // The second section uses CRLF line endings and the first uses LF, so both kinds are read.
    tallywick::test::writeFile(
        dir.file("fleet.ini"),
        "[Front desk]\nFamily=Lusen\nSerial=LS1\nTcp=127.0.0.1:0\nRandom=2\n\n"
        "[Back room]\r\nFamily=Nesto\r\nSerial=NS2\r\nSnmp=127.0.0.1:0\r\nTcp=127.0.0.1:0\r\n"
        "Records=jobs.txt\r\nStatus=9\r\n");
    tallywick::test::writeFile(dir.file("jobs.txt"), "00000101\n");
    SimProcess fleet({"--fleet", dir.file("fleet.ini")}, 2);
    ASSERT_TRUE(fleet.Ready()) << fleet.Output();
    EXPECT_EQ(fleet.Printers()[0].serial, "LS1");
    // The first section has no Snmp key, so that printer serves no SNMP.
    EXPECT_EQ(fleet.Printers()[0].snmpPort, -1);
    EXPECT_EQ(fleet.Printers()[1].serial, "NS2");
    EXPECT_GT(fleet.Printers()[1].snmpPort, 0);
    // The given record 00000101 comes back with its byte zero replaced by the count 01.
    EXPECT_EQ(LoopbackClient::TcpExchange(fleet.Printers()[1].tcpPort, JobRequest(0)), "ji:01000101;");
    EXPECT_EQ(
        LoopbackClient::TcpExchange(fleet.Printers()[0].tcpPort, JobRequest(0)).value_or("").substr(0, 5),
        "ji:02");
}

TEST(PrinterSim, DemoFleetStarts)
{
    // The demo's fixed ports may be taken on a busy machine; the file itself must be valid, so check it with
    // every port moved to 0.
    tallywick::test::TempDir dir;
    std::string fleet = tallywick::test::readFile(tallywick::test::builtInstallation() / "demo-fleet.ini");
    ASSERT_FALSE(fleet.empty());
    // Each ":19" is taken as the start of a five-digit port, and six characters are replaced with
    // ":0"; for example, ":19100" becomes ":0".
    for (size_t at; (at = fleet.find(":19")) != std::string::npos;)
        fleet.replace(at, 6, ":0");
    tallywick::test::writeFile(dir.file("fleet.ini"), fleet);
    SimProcess demo({"--fleet", dir.file("fleet.ini")}, 6);
    ASSERT_TRUE(demo.Ready()) << demo.Output();
    int tcp = 0;
    int snmp = 0;
    for (const SimProcess::Printer& printer : demo.Printers()) {
        // A positive port counts as a served service; -1 marks one that is not served.
        tcp += printer.tcpPort > 0;
        snmp += printer.snmpPort > 0;
    }
    EXPECT_EQ(tcp, 3);
    EXPECT_EQ(snmp, 3);
}

TEST(PrinterSim, RefusesBadOptionsAndEndsCleanly)
{
    // Each set has an unknown value, a bad address, a malformed number, an unknown option, a
    // missing argument or a file that cannot be read.
    const std::vector<std::vector<std::string>> bad = {
        {"--family", "Unknown"},
        {"--status", "256"},
        {"--tcp", "example:1"},
        {"--random", "x"},
        {"--bogus"},
        {"--serial-after", "3"},
        {"--records", "/nonexistent/records.txt"},
        {"--fleet", "/nonexistent/fleet.ini"},
        {"--tcp"},
    };
    for (const auto& arguments : bad) {
        SimProcess sim(arguments);
        EXPECT_FALSE(sim.Ready());
        // Exit status 2 is expected for every refused set, with the wait bounded to 5 s.
        EXPECT_EQ(sim.WaitExit(5000), 2) << testing::PrintToString(arguments);
    }
    SimProcess sim({"--random", "1"});
    ASSERT_TRUE(sim.Ready());
    EXPECT_EQ(sim.Stop(), 0) << "SIGTERM ends it with status 0";
}
