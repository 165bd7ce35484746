// Fleets: the generator's files, and one simulator process serving a generated fleet on loopback, every
// printer playing its part, up to a thousand printers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "LoopbackClient.h"
#include "platform/ini/IniDocument.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "tools/printer-sim/FleetMaker.h"
#include "tools/printer-sim/SnmpCodec.h"

using tallywick::platform::IniDocument;
using tallywick::test::LoopbackClient;
using tallywick::test::SimProcess;
using tallywick::tools::FleetMaker;
using tallywick::tools::FleetPlan;
using Role = FleetMaker::Role;

namespace
{

// Built with an explicit length so the embedded NUL bytes stay part of the string; a plain literal
// would end at the first NUL, and the send checks below expect all 4 bytes.
const std::string kStatus("st\x00\x00", 4);
// Five bytes, kept whole the same way.
const std::string kJob0("ji\x01\x00\x00", 5);

struct CommandRun {
    int exitCode;
    std::string output; // standard output and error
};

CommandRun Shell(const std::string& command)
{
    CommandRun run{-1, {}};
    // The shell runs the command with standard error merged into the pipe, so output holds both
    // streams.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t n;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A child ended by a signal, like a failed popen, reports -1; exit(2) gives 2.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The SNMP request for one command, as the library sends it: the command's bytes as the arcs under the
// prefix.
std::string SnmpCommand(const std::string& command)
{
    tallywick::tools::SnmpOid oid = {1, 3, 6, 1, 4, 1, 12853, 1, 2, 2, 44, 1, 1, 2, 1};
    for (const char c : command)
        oid.push_back(static_cast<uint8_t>(c));
    const std::vector<uint8_t> bytes = tallywick::tools::SnmpCodec::EncodeGetRequest("mosaic", 7, oid);
    return std::string(bytes.begin(), bytes.end());
}

FleetPlan MixedPlan(int printers, uint32_t seed)
{
    FleetPlan plan;
    plan.printers = printers;
    plan.seed = seed;
    plan.firstPort = 0;
    // The five shares add up to 60%, leaving 40% answering; for 40 printers that is 4 off, 4
    // silent, 4 garbage, 4 slow, 8 busy and 16 answering.
    plan.offPercent = 10;
    plan.silentPercent = 10;
    plan.garbagePercent = 10;
    plan.slowPercent = 10;
    plan.busyPercent = 20;
    return plan;
}

std::vector<std::string> PlanArguments(const FleetPlan& plan)
{
    // driverDir is not passed: the tool picks its own driver folder, which
    // EveryPrinterPlaysItsPart expects to be binaryDir()/driver.
    return {
        "--make-fleet", std::to_string(plan.printers),      "--seed",    std::to_string(plan.seed),
        "--first-port", std::to_string(plan.firstPort),     "--off",     std::to_string(plan.offPercent),
        "--silent",     std::to_string(plan.silentPercent), "--garbage", std::to_string(plan.garbagePercent),
        "--slow",       std::to_string(plan.slowPercent),   "--busy",    std::to_string(plan.busyPercent)};
}

std::string Joined(const std::vector<std::string>& words)
{
    // Each word is quoted and preceded by a blank, so the result can follow the program path
    // directly: {"--seed", "4"} gives " '--seed' '4'".
    std::string line;
    for (const std::string& word : words)
        line += " '" + word + "'";
    return line;
}

// A run of count loopback ports that neither TCP nor UDP uses now, below the range the system hands out for
// port 0, so that other tests' simulators do not take them meanwhile. 0 when none was found.
int FreePortRun(int count)
{
    // The start depends on the process id, so test programs running at once begin at different
    // bases; pid 1234 starts at 21000 + 34*100 = 24400, then tries 25013, 25626 and so on below
    // 32000.
    for (int base = 21000 + static_cast<int>(::getpid() % 50) * 100; base < 32000; base += 613) {
        bool free = true;
        for (int port = base; free && port < base + count; ++port) {
            for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
                // Each port is bound and released at once for both TCP and UDP; a failed socket
                // fails its bind, so the port counts as taken.
                const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // Once one bind fails, free stays false, the remaining binds are skipped and the
                // loop moves on to the next base.
                free = free && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(fd);
            }
        }
        if (free)
            return base;
    }
    return 0;
}

int ThreadsOf(pid_t pid)
{
    // A process that is gone has no status file, so the loop reads nothing and -1 comes back.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

} // namespace

TEST(FleetMaker, SameSeedSameFleetAndSharesAsAsked)
{
    FleetPlan plan = MixedPlan(40, 11);
    plan.firstPort = 30000;
    plan.driverDir = "/opt/driver";
    // Generation is deterministic: the same plan always gives the same text.
    EXPECT_EQ(FleetMaker::FleetFile(plan), FleetMaker::FleetFile(plan));
    EXPECT_EQ(FleetMaker::PrinterTable(plan), FleetMaker::PrinterTable(plan));
    FleetPlan other = plan;
    other.seed = 12;
    // The seed alone is enough to change the fleet.
    EXPECT_NE(FleetMaker::FleetFile(plan), FleetMaker::FleetFile(other));

    const std::vector<FleetMaker::Member> members = FleetMaker::Members(plan);
    ASSERT_EQ(members.size(), 40u);
    std::map<Role, int> roles;
    std::set<std::string> families;
    std::set<std::string> serials;
    for (size_t i = 0; i < members.size(); ++i) {
        ++roles[members[i].role];
        families.insert(members[i].family);
        serials.insert(members[i].serial);
        // Ports are consecutive from firstPort: member i listens at 30000 + i.
        EXPECT_EQ(members[i].port, 30000 + static_cast<int>(i));
        if (members[i].role == Role::Busy)
            EXPECT_LE(members[i].newJobEverySeconds, 10);
        else
            EXPECT_GE(members[i].newJobEverySeconds, 600);
        // A delay is set for slow members and for no others.
        EXPECT_EQ(members[i].delayMs > 0, members[i].role == Role::Slow);
    }
    // These counts are MixedPlan's shares taken of 40 printers.
    EXPECT_EQ(roles[Role::Off], 4);
    EXPECT_EQ(roles[Role::Silent], 4);
    EXPECT_EQ(roles[Role::Garbage], 4);
    EXPECT_EQ(roles[Role::Slow], 4);
    EXPECT_EQ(roles[Role::Busy], 8);
    EXPECT_EQ(roles[Role::Answering], 16);
    EXPECT_EQ(families.size(), 5u);
    // No serial number appears twice.
    EXPECT_EQ(serials.size(), 40u) << "serial numbers are unique";

    // Both files name the same printers at the same addresses, the table through the driver folder given.
    IniDocument fleet;
    fleet.Parse(FleetMaker::FleetFile(plan));
    IniDocument table;
    table.Parse(FleetMaker::PrinterTable(plan));
    // The fleet file and the printer table name the same sections.
    ASSERT_EQ(fleet.SectionNames(), table.SectionNames());
    for (const FleetMaker::Member& member : members) {
        const std::string address = "127.0.0.1:" + std::to_string(member.port);
        // A member is reached over either SNMP or TCP, and its address is stored under the
        // matching key.
        EXPECT_EQ(fleet.Get(member.name, member.snmp ? "Snmp" : "Tcp"), address);
        // Only off members have an Off key.
        EXPECT_EQ(fleet.Get(member.name, "Off").has_value(), member.role == Role::Off);
        // The device URI's scheme follows the member's protocol.
        EXPECT_EQ(table.Get(member.name, "Device"), (member.snmp ? "snmp://" : "socket://") + address);
        EXPECT_EQ(table.Get(member.name, "Driver"), "ORVAN " + member.model);
        EXPECT_EQ(table.Get(member.name, "DriverPath"), "/opt/driver/orvan-lf.drv");
    }
}

TEST(FleetMaker, RefusesPlansItCannotMake)
{
    // The list holds zero printers, shares above 100% (60 + 50), ports past 65535 (65000 + 1000),
    // a first port of 80, port 0 together with a printer table, a share that is not a number,
    // --tcp next to --make-fleet, and a missing count.
    const std::vector<std::vector<std::string>> bad = {
        {"--make-fleet", "0"},
        {"--make-fleet", "10", "--off", "60", "--busy", "50"},
        {"--make-fleet", "1000", "--first-port", "65000"},
        {"--make-fleet", "10", "--first-port", "80"},
        {"--make-fleet", "10", "--first-port", "0", "--printers-out", "printers.ini"},
        {"--make-fleet", "10", "--slow", "x"},
        {"--make-fleet", "10", "--tcp", "127.0.0.1:0"},
        {"--make-fleet"},
    };
    for (const std::vector<std::string>& arguments : bad) {
        FleetPlan plan;
        std::string error;
        EXPECT_FALSE(FleetMaker::Parse(arguments, &plan, &error)) << testing::PrintToString(arguments);
        EXPECT_FALSE(error.empty());
        // The program itself refuses each of these plans too and ends with status 2.
        const CommandRun run = Shell(SimProcess::Path() + Joined(arguments));
        EXPECT_EQ(run.exitCode, 2) << run.output;
    }
    FleetPlan plan;
    std::string error;
    // The count may be joined to its flag with '=', and a share may carry a percent sign.
    ASSERT_TRUE(FleetMaker::Parse(
        {"--make-fleet=12", "--seed", "4", "--busy", "25%", "--first-port", "20000"}, &plan, &error))
        << error;
    EXPECT_EQ(plan.printers, 12);
    EXPECT_EQ(plan.busyPercent, 25);
}

// A generated fleet of a few dozen printers in one process: each answers as its part says, all at once.
TEST(PrinterFleet, EveryPrinterPlaysItsPart)
{
    tallywick::test::TempDir dir;
    FleetPlan plan = MixedPlan(40, 3);
    // A printer table needs fixed ports, since the generator refuses port 0 with --printers-out.
    plan.firstPort = FreePortRun(plan.printers);
    ASSERT_GT(plan.firstPort, 0) << "no run of free loopback ports";
    // The fleet file goes to standard output, the printer table to the --printers-out path.
    const CommandRun made = Shell(SimProcess::Path() + Joined(PlanArguments(plan)) + " --printers-out " +
                                  dir.file("printers.ini") + " > " + dir.file("fleet.ini"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // driverDir is set only now, for the expected texts compared below.
    plan.driverDir = (tallywick::test::binaryDir() / "driver").string();
    EXPECT_EQ(tallywick::test::readFile(dir.file("fleet.ini")), FleetMaker::FleetFile(plan));
    EXPECT_EQ(tallywick::test::readFile(dir.file("printers.ini")), FleetMaker::PrinterTable(plan));

    const std::vector<FleetMaker::Member> members = FleetMaker::Members(plan);
    size_t serving = 0;
    // The Off members, which do not serve, are left out of the count handed to SimProcess.
    for (const FleetMaker::Member& member : members)
        serving += member.role != Role::Off;
    SimProcess sim({"--fleet", dir.file("fleet.ini")}, serving);
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    // One thread in the simulator's process serves every printer.
    EXPECT_EQ(ThreadsOf(sim.Pid()), 1) << "one thread serves the whole fleet";

    struct Seen {
        std::optional<std::string> status; // TCP: the status reply; SNMP: the job reply's datagram
        std::optional<std::string> job;
        bool connected = false;
    };
    std::vector<std::future<Seen>> visits;
    for (const FleetMaker::Member& member : members) {
        // std::launch::async gives each visit its own thread, so all printers are contacted at
        // once; member is captured by copy because the loop variable changes.
        visits.push_back(std::async(std::launch::async, [member] {
            Seen seen;
            // A slow printer answers within its delay and a little more; a silent one never does.
            const int wait = member.role == Role::Silent ? 400 : 8000;
            if (member.snmp) {
                // SNMP has no connection step, so connected stays false for SNMP members.
                seen.status = LoopbackClient::UdpExchange(member.port, SnmpCommand(kStatus), wait);
                seen.job = LoopbackClient::UdpExchange(member.port, SnmpCommand(kJob0), wait);
                return seen;
            }
            // A first connection only checks that the port accepts; an off TCP member refuses it,
            // and then no exchange is tried.
            const int fd = LoopbackClient::TcpConnect(member.port);
            seen.connected = fd >= 0;
            if (fd >= 0)
                ::close(fd);
            if (seen.connected) {
                seen.status = LoopbackClient::TcpExchange(member.port, kStatus, wait);
                seen.job = LoopbackClient::TcpExchange(member.port, kJob0, wait);
            }
            return seen;
        }));
    }
    for (size_t i = 0; i < members.size(); ++i) {
        const FleetMaker::Member& member = members[i];
        // get() waits for each visit in turn, in member order.
        const Seen seen = visits[i].get();
        SCOPED_TRACE(member.name + (member.snmp ? " over SNMP" : " over TCP"));
        if (!member.snmp) {
            // Only TCP members show whether a connection was taken.
            EXPECT_EQ(seen.connected, member.role != Role::Off);
        }
        switch (member.role) {
        case Role::Answering:
        case Role::Busy:
        case Role::Slow:
            ASSERT_TRUE(seen.status.has_value());
            ASSERT_TRUE(seen.job.has_value());
            if (member.snmp) {
                // Over SNMP the texts are looked for anywhere in the reply datagram; over TCP the
                // reply must start with them.
                EXPECT_NE(seen.status->find("@BDC PS\r\n@BDC ST\r\n"), std::string::npos);
                EXPECT_NE(seen.job->find("@BDC PS\r\nji:"), std::string::npos);
            } else {
                EXPECT_EQ(seen.status->rfind("@BDC ST\r\n", 0), 0u);
                EXPECT_EQ(seen.job->rfind("ji:", 0), 0u) << *seen.job;
            }
            // The status reply names the member's own serial.
            EXPECT_NE(seen.status->find(member.serial), std::string::npos);
            break;
        case Role::Off:
        case Role::Silent:
            EXPECT_FALSE(seen.status.has_value());
            EXPECT_FALSE(seen.job.has_value());
            break;
        case Role::Garbage:
            ASSERT_TRUE(seen.status.has_value());
            ASSERT_TRUE(seen.job.has_value());
            // A garbage member does answer, but without the markers a true answer carries.
            EXPECT_EQ(seen.status->find("@BDC"), std::string::npos);
            EXPECT_EQ(seen.job->find("ji:"), std::string::npos);
            break;
        }
        if (member.role == Role::Off) {
            // The simulator announces each off member on its output as "off", its serial and its
            // address, one per line.
            EXPECT_NE(sim.Output().find("off " + member.serial + (member.snmp ? " snmp=" : " tcp=") +
                                        "127.0.0.1:" + std::to_string(member.port) + "\n"),
                      std::string::npos);
        }
    }
    // The simulator ends with status 0.
    EXPECT_EQ(sim.Stop(), 0);
}

// The printers share one thread: a printer holding back its answer must not hold up the others.
TEST(PrinterFleet, SlowPrinterHoldsUpNoOther)
{
    tallywick::test::TempDir dir;
    tallywick::test::writeFile(
        dir.file("fleet.ini"),
        "[Slow]\nSerial=SLOW1\nTcp=127.0.0.1:0\nSnmp=127.0.0.1:0\nDelay=4000\nRandom=1\n"
        "[Quick]\nSerial=QUICK1\nTcp=127.0.0.1:0\nSnmp=127.0.0.1:0\nRandom=1\n");
    // Both printers take ports from the system, and Printers() lists them in file order.
    SimProcess sim({"--fleet", dir.file("fleet.ini")}, 2);
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    const SimProcess::Printer& slow = sim.Printers()[0];
    const SimProcess::Printer& quick = sim.Printers()[1];

    const int held = LoopbackClient::TcpConnect(slow.tcpPort);
    ASSERT_GE(held, 0);
    // The slow printer's request is sent and its answer is left waiting on held.
    ASSERT_EQ(::send(held, kStatus.data(), kStatus.size(), MSG_NOSIGNAL), 4);
    // While the slow printer holds its answer, the quick one answers both ways, again and again.
    pollfd answer{held, POLLIN, 0};
    for (int round = 0; round < 3; ++round) {
        // Each quick exchange must finish within 3 s, while the slow printer's 4000 ms delay runs.
        EXPECT_TRUE(LoopbackClient::TcpExchange(quick.tcpPort, kStatus, 3000).has_value());
        EXPECT_TRUE(LoopbackClient::UdpExchange(quick.snmpPort, SnmpCommand(kJob0), 3000).has_value());
    }
    // A zero-timeout poll checks that the slow answer has not come in yet.
    EXPECT_EQ(::poll(&answer, 1, 0), 0) << "the slow answer came before the quick ones";
    // It must arrive within the next 10 s.
    ASSERT_EQ(::poll(&answer, 1, 10000), 1);
    char bytes[64];
    EXPECT_GT(::recv(held, bytes, sizeof bytes, 0), 11);
    ::close(held);
    EXPECT_EQ(sim.Stop(), 0) << "SIGTERM ends it while nothing is held";
}

// SIGTERM while a slow printer holds an answer ends the process at once with status 0.
TEST(PrinterFleet, StopsWhileAnAnswerIsHeld)
{
    // The delay is 600000 ms, ten minutes, so the answer is still held when Stop runs.
    SimProcess sim({"--delay", "600000", "--random", "1"});
    ASSERT_TRUE(sim.Ready());
    const int fd = LoopbackClient::TcpConnect(sim.First().tcpPort);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, kStatus.data(), kStatus.size(), MSG_NOSIGNAL), 4);
    // A second exchange also gets no answer within 200 ms, so an answer is still held when Stop
    // sends SIGTERM.
    EXPECT_FALSE(LoopbackClient::TcpExchange(sim.First().tcpPort, kStatus, 200).has_value());
    EXPECT_EQ(sim.Stop(), 0);
    ::close(fd);
}

// A thousand printers in one process: all are served, by one thread.
TEST(PrinterFleet, ThousandPrintersInOneProcess)
{
    tallywick::test::TempDir dir;
    FleetPlan plan;
    plan.printers = 1000;
    plan.seed = 1000;
    plan.firstPort = 0;
    // 5% of 1000 is 50 off members, leaving the 950 that SimProcess waits for and the totals
    // checked below.
    plan.offPercent = 5;
    plan.busyPercent = 20;
    tallywick::test::writeFile(dir.file("fleet.ini"), FleetMaker::FleetFile(plan));
    SimProcess sim({"--fleet", dir.file("fleet.ini")}, 950);
    ASSERT_TRUE(sim.Ready()) << sim.Output().substr(0, 2000);
    EXPECT_EQ(ThreadsOf(sim.Pid()), 1);
    int tcp = 0;
    int snmp = 0;
    for (const SimProcess::Printer& printer : sim.Printers()) {
        // Printers with a TCP port are checked by connecting; the others by an SNMP exchange.
        if (printer.tcpPort > 0) {
            const int fd = LoopbackClient::TcpConnect(printer.tcpPort);
            EXPECT_GE(fd, 0) << printer.serial;
            if (fd >= 0)
                ::close(fd);
            ++tcp;
        } else {
            EXPECT_TRUE(LoopbackClient::UdpExchange(printer.snmpPort, SnmpCommand(kStatus), 3000).has_value())
                << printer.serial;
            ++snmp;
        }
    }
    EXPECT_EQ(tcp + snmp, 950);
    EXPECT_GT(tcp, 0);
    // Both protocols have to show up among the 950.
    EXPECT_GT(snmp, 0);
    EXPECT_EQ(sim.Stop(), 0);
}

// A fleet that cannot be served says why on standard error and ends with status 1.
TEST(PrinterFleet, SaysWhyAFleetCannotBeServed)
{
    tallywick::test::TempDir dir;
    FleetPlan plan;
    plan.printers = 200;
    plan.firstPort = 0;
    tallywick::test::writeFile(dir.file("big.ini"), FleetMaker::FleetFile(plan));
    // exec makes the simulator replace the shell, so its exit status is what comes back; 64
    // descriptors cannot hold sockets for 200 printers.
    const CommandRun starved =
        Shell("ulimit -n 64 && exec " + SimProcess::Path() + " --fleet " + dir.file("big.ini"));
    EXPECT_EQ(starved.exitCode, 1) << starved.output;
    // The message names the cause and the shell setting that raises the limit.
    EXPECT_NE(starved.output.find("file descriptors"), std::string::npos) << starved.output;
    EXPECT_NE(starved.output.find("ulimit -n"), std::string::npos) << starved.output;

    // The socket is bound to a system-chosen loopback port and listened on, so the second
    // printer's fixed port is taken while the simulator starts.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    tallywick::test::writeFile(dir.file("clash.ini"),
                               "[First]\nTcp=127.0.0.1:0\n[Second]\nTcp=127.0.0.1:" + port + "\n");
    const CommandRun clash = Shell(SimProcess::Path() + " --fleet " + dir.file("clash.ini"));
    EXPECT_EQ(clash.exitCode, 1) << clash.output;
    // The error names the section, the protocol and the address that could not be taken.
    EXPECT_NE(clash.output.find("Second: tcp 127.0.0.1:" + port), std::string::npos) << clash.output;
    EXPECT_NE(clash.output.find("port is taken"), std::string::npos) << clash.output;
    ::close(taken);
}
