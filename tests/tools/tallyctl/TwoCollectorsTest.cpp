// Two `tallyctl collect` processes sharing one job store server, as two machines with an installation each
// would: one fleet of simulated printers that keep printing, a short lease. Every job is stored once, each
// printer is collected by the holder of its lease alone, `tallyctl printers` names the holders, and when one
// collector is killed the other takes its printers over once their leases have run out.
#include "MonitorFixture.h"

#include "ChildProgram.h"
#include "platform/ini/ProfileFile.h"
#include "PrivatePostgres.h"
#include "store/CMDBFileAccess.h"
#include "store/JobStoreServer.h"
#include "StoredOnServer.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#ifdef TALLYWICK_SERVER_TESTS

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::test;

namespace
{

constexpr int kPrinters = 4;
constexpr int kFirstJobs = 3;     // the records each printer holds at the start
constexpr int kJobEveryMs = 1000; // a printer's pace, on the simulators' shared clock
constexpr int kLeaseSeconds = 10; // the shortest the setting allows
constexpr uint32_t kStartTick = 1000;

// One machine: its installation, printer table, user settings and runtime folder, and its collector.
struct Machine {
    fs::path install;
    std::string table;
    ChildProgram::Environment environment;
    std::unique_ptr<ChildProgram> collector;
    std::string name; // the collector's name on the server: host:process id
};

// A printer's row of `tallyctl printers --format csv` (fields hold no commas here).
std::map<std::string, std::vector<std::string>> PrinterRows(const std::string& output)
{
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::stringstream cs(line);
        for (std::string cell; std::getline(cs, cell, ',');)
            cells.push_back(cell);
        if (!line.empty() && line.back() == ',')
            cells.emplace_back();
        if (cells.size() == 10)
            rows[cells[0]] = cells;
    }
    return rows;
}

class TwoCollectorsTest : public MonitorTest
{
protected:
    // The simulators' clock: the tick count they follow (--clock-file), moved by the test alone.
    void SetTick(uint32_t tick)
    {
        const int fd = ::open(clockFile.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Written in place, whole: the simulators map the file and read it at any moment.
        ASSERT_EQ(::pwrite(fd, &tick, sizeof tick, 0), static_cast<ssize_t>(sizeof tick));
        ::close(fd);
        this->tick = tick;
    }
    // The jobs each printer has printed by now.
    int Made() const { return kFirstJobs + static_cast<int>((tick - kStartTick) / kJobEveryMs); }

    // The machine's printer table: the fleet, and with spare a queue more. collect restarts its worker when
    // the watched printers change, and a new worker visits every printer at once: so the test has visits
    // come now rather than after the collection interval of minutes.
    void WriteTable(const Machine& machine, bool spare)
    {
        const std::string driver = TALLYWICK_DRIVER_DIR;
        std::string text;
        const auto queue = [&](const std::string& name, const std::string& model, int port) {
            text += "[" + name + "]\nDriver=ORVAN " + model + "\nDriverPath=" + driver +
                    "/orvan-lf.drv\nDataFile=" + driver +
                    "/orvan-lf.ini\nDevice=socket://127.0.0.1:" + std::to_string(port) + "\n";
        };
        for (int i = 0; i < kPrinters; ++i)
            queue("P" + std::to_string(i), models[i], ports[i]);
        if (spare)
            queue("Spare", "Morvi 44", 9);
        writeFile(machine.table + ".new", text);
        fs::rename(machine.table + ".new", machine.table);
    }
    // Has the collectors of the machines visit every printer now.
    void VisitNow(const std::vector<Machine*>& machines)
    {
        spare = !spare;
        for (Machine* machine : machines)
            WriteTable(*machine, spare);
    }

    // The printer's jobs on the server as (job number, start time), in the order stored.
    std::vector<std::pair<int, std::string>> Stored(const std::string& serial)
    {
        return StoredOnServer(server, serial);
    }
    // One value of a query on the server; empty when it fails.
    std::string ServerValue(const std::string& query, const store::CMDBFileAccess::Parameters& parameters)
    {
        std::string value;
        store::CMDBFileAccess database;
        std::string why;
        if (database.OpenConnectionString(server, &why) != 1) {
            ADD_FAILURE() << why;
            return value;
        }
        database.ForEachRowWith(query, parameters, [&](const std::vector<std::string_view>& cells) {
            value = std::string(cells[0]);
            return false;
        });
        database.CloseAll();
        return value;
    }
    bool AllStored()
    {
        for (const std::string& serial : serials)
            if (Stored(serial).size() < static_cast<size_t>(Made()))
                return false;
        return true;
    }
    // Each printer's jobs: all it made, each once by job number and by (job number, start time).
    void ExpectEachJobOnce()
    {
        for (const std::string& serial : serials) {
            SCOPED_TRACE(serial);
            const auto jobs = Stored(serial);
            std::set<int> numbers;
            std::set<std::pair<int, std::string>> keys(jobs.begin(), jobs.end());
            for (const auto& job : jobs)
                numbers.insert(job.first);
            EXPECT_EQ(jobs.size(), static_cast<size_t>(Made()));
            EXPECT_EQ(keys.size(), jobs.size());
            EXPECT_EQ(numbers.size(), jobs.size());
            // Job numbers follow one another on a printer: none lost between the first and the newest.
            if (!numbers.empty()) {
                EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, static_cast<int>(numbers.size()));
            }
        }
    }
    // `tallyctl printers` of the machine's installation, by printer.
    std::map<std::string, std::vector<std::string>> Printers(const Machine& machine)
    {
        std::string output;
        EXPECT_EQ(ChildProgram::Run({(builtInstallation() / "tallyctl").string(), "--installation",
                                     machine.install.string(), "printers", "--format", "csv"},
                                    machine.environment, &output),
                  0)
            << output;
        const auto rows = PrinterRows(output);
        EXPECT_EQ(rows.count("P0"), 1u) << output;
        return rows;
    }

    void StartCollector(Machine& machine, int index)
    {
        machine.collector = std::make_unique<ChildProgram>(
            std::vector<std::string>{(builtInstallation() / "tallyctl").string(), "--installation",
                                     machine.install.string(), "collect"},
            machine.environment, dir.file("collect" + std::to_string(index) + ".out"));
        ASSERT_TRUE(machine.collector->Started());
        machine.name = host + ":" + std::to_string(machine.collector->Pid());
    }

    std::string server;
    std::string clockFile = dir.file("ticks");
    uint32_t tick = kStartTick;
    bool spare = false;
    std::string host;
    const std::vector<std::string> models = {"Lusen 24", "Morvi 44", "Kavra 640", "Nesto 64"};
    const std::vector<std::string> families = {"Lusen", "Morvi", "Kavra", "Nesto"};
    std::vector<std::string> serials;
    std::vector<int> ports;
};

TEST_F(TwoCollectorsTest, EachJobIsStoredOnceAndTheSurvivorTakesOverTheKilledCollectorsPrinters)
{
    server = PrivatePostgres::Shared().NewDatabase();
    ASSERT_FALSE(server.empty()) << PrivatePostgres::Shared().WhyNot();
    const std::string collectorName = store::JobStoreServer::CollectorName();
    host = collectorName.substr(0, collectorName.rfind(':'));

    SetTick(kStartTick);
    std::string fleet;
    for (int i = 0; i < kPrinters; ++i) {
        serials.push_back("TW" + std::to_string(i));
        fleet += "[" + serials.back() + "]\nFamily=" + families[i] + "\nModel=" + models[i] +
                 "\nSerial=" + serials.back() + "\nTcp=127.0.0.1:0\nRandom=" + std::to_string(kFirstJobs) +
                 "\nSeed=" + std::to_string(i + 1) + "\nNewJobEvery=" + std::to_string(kJobEveryMs / 1000) +
                 "\nClockFile=" + clockFile + "\n\n";
    }
    writeFile(dir.file("fleet.ini"), fleet);
    PrinterSimulator printers(TALLYWICK_PRINTER_SIM, {"--fleet", dir.file("fleet.ini")}, kPrinters);
    ASSERT_EQ(printers.Endpoints().size(), static_cast<size_t>(kPrinters)) << printers.Output();
    for (const std::string& serial : serials)
        for (const auto& endpoint : printers.Endpoints())
            if (endpoint.serial == serial)
                ports.push_back(endpoint.tcpPort);
    ASSERT_EQ(ports.size(), static_cast<size_t>(kPrinters)) << printers.Output();

    // Two machines, each with its own installation, printer table, user settings and runtime folder.
    Machine machines[2];
    std::string watched = "[Setting]\nSetup=1\n\n[Spare]\nWatchSetting=1\n";
    for (int i = 0; i < kPrinters; ++i)
        watched += "\n[P" + std::to_string(i) + "]\nWatchSetting=1\n";
    for (int m = 0; m < 2; ++m) {
        Machine& machine = machines[m];
        const std::string own = "machine" + std::to_string(m);
        machine.install = m == 0 ? install : copyInstallation(dir.path() / own / "Tallywick");
        const std::string setting = (machine.install / "Settings" / "Setting.ini").string();
        ASSERT_TRUE(platform::ProfileFile::WriteString(setting, "Store", "Server", server));
        ASSERT_TRUE(platform::ProfileFile::WriteString(setting, "Store", "LeaseSeconds",
                                                       std::to_string(kLeaseSeconds)));
        writeFile(machine.install / "Settings" / "RegSetting.ini", watched);
        machine.table = dir.file(own + "-printers.ini");
        const fs::path runtime = dir.path() / own / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        machine.environment = {{"TALLYWICK_INSTALL_DIR", std::nullopt},
                               {"TALLYWICK_PRINTERS", machine.table},
                               {"TALLYWICK_HKCU", dir.file(own + "-user.ini")},
                               {"XDG_RUNTIME_DIR", runtime.string()}};
        WriteTable(machine, spare);
    }
    for (int m = 0; m < 2; ++m)
        StartCollector(machines[m], m);
    const auto outputs = [&] {
        return "first collector:\n" + machines[0].collector->Output() + "\nsecond collector:\n" +
               machines[1].collector->Output();
    };

    // Both collect at once, and again after every few jobs: each job stored once, each printer collected by
    // the holder of its lease alone, which renews it and keeps the printer.
    std::map<std::string, std::string> holders; // printer -> collector
    auto lastVisits = std::chrono::steady_clock::now();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A machine so slow that a lease could run out between two rounds may see a printer change hands
        // rightly; then only what holds in any case is checked.
        bool leasesKept = true;
        if (round > 0) {
            SetTick(tick + 3 * kJobEveryMs);
            const auto now = std::chrono::steady_clock::now();
            leasesKept = now - lastVisits < std::chrono::seconds(kLeaseSeconds - 2);
            if (!leasesKept)
                std::printf(
                    "round %d: the leases may have run out since the last round; holders not compared\n",
                    round);
            lastVisits = now;
            VisitNow({&machines[0], &machines[1]});
        }
        ASSERT_TRUE(PumpUntil([&] { return AllStored(); }, 30000)) << outputs();
        ExpectEachJobOnce();
        ASSERT_TRUE(machines[0].collector->Running() && machines[1].collector->Running()) << outputs();
        std::map<std::string, std::vector<std::string>> rows[2] = {Printers(machines[0]),
                                                                   Printers(machines[1])};
        for (int i = 0; i < kPrinters; ++i) {
            const std::string printer = "P" + std::to_string(i);
            SCOPED_TRACE(printer);
            // Both installations name the same holder, one of the two collectors.
            const std::string holder = rows[0][printer].at(9);
            EXPECT_EQ(rows[1][printer].at(9), holder);
            EXPECT_TRUE(holder == machines[0].name || holder == machines[1].name) << holder;
            if (round == 0 || !leasesKept)
                holders[printer] = holder;
            if (!leasesKept)
                continue;
            EXPECT_EQ(holder, holders[printer]);
            // Only the holder's installation has collected the printer, and it stored every job.
            for (int m = 0; m < 2; ++m) {
                const std::vector<std::string>& row = rows[m][printer];
                if (holder == machines[m].name) {
                    EXPECT_NE(row.at(6), "never");
                    EXPECT_EQ(row.at(7), std::to_string(Made()));
                } else { // its status may have been asked, never its jobs
                    EXPECT_TRUE(row.at(6) == "never" || row.at(6).empty()) << row.at(6);
                    EXPECT_TRUE(row.at(7) == "0" || row.at(7).empty()) << row.at(7);
                }
            }
        }
    }

    // The collector holding the most printers dies.
    int held[2] = {0, 0};
    for (const auto& [printer, holder] : holders)
        ++held[holder == machines[0].name ? 0 : 1];
    Machine& victim = machines[held[0] >= held[1] ? 0 : 1];
    Machine& survivor = machines[held[0] >= held[1] ? 1 : 0];
    const std::string lastId = ServerValue("SELECT coalesce(max(id), 0) FROM tallywick.jobs", {});
    ASSERT_TRUE(victim.collector->Signal(SIGKILL));
    ASSERT_EQ(victim.collector->WaitExit(20000), 128 + SIGKILL);
    std::map<std::string, int> storedAtKill;
    std::map<std::string, std::string> victimsLease; // serial -> when the victim's lease runs out
    for (const std::string& serial : serials) {
        storedAtKill[serial] = static_cast<int>(Stored(serial).size());
        victimsLease[serial] =
            ServerValue("SELECT expires::text FROM tallywick.leases WHERE serial = ? AND holder = ?",
                        {serial, victim.name});
    }

    // The fleet prints on; the survivor is asked to visit until it has stored every new job.
    SetTick(tick + 3 * kJobEveryMs);
    const auto takenOver = [&] {
        VisitNow({&survivor});
        return PumpUntil([&] { return AllStored(); }, 2000);
    };
    ASSERT_TRUE(PumpUntil(takenOver, (kLeaseSeconds + 30) * 1000)) << outputs();
    ExpectEachJobOnce();
    // None of the victim's printers got a job from the survivor before the victim's lease had run out.
    for (int i = 0; i < kPrinters; ++i) {
        const std::string printer = "P" + std::to_string(i);
        if (holders[printer] != victim.name)
            continue;
        SCOPED_TRACE(printer);
        const std::string& serial = serials[static_cast<size_t>(i)];
        ASSERT_FALSE(victimsLease[serial].empty());
        EXPECT_EQ(
            ServerValue("SELECT count(*) FROM tallywick.jobs WHERE serial = ? AND id > CAST(? AS bigint) "
                        "AND stored < CAST(? AS timestamptz)",
                        {serial, lastId, victimsLease[serial]}),
            "0");
        EXPECT_GT(Stored(serial).size(), static_cast<size_t>(storedAtKill[serial]));
    }

    // And on: the survivor now holds every printer, collects each alone, and stores each job once.
    SetTick(tick + 3 * kJobEveryMs);
    VisitNow({&survivor});
    ASSERT_TRUE(PumpUntil([&] { return AllStored(); }, 30000)) << outputs();
    ExpectEachJobOnce();
    const auto rows = Printers(survivor);
    for (int i = 0; i < kPrinters; ++i) {
        const std::string printer = "P" + std::to_string(i);
        SCOPED_TRACE(printer);
        EXPECT_EQ(rows.at(printer).at(9), survivor.name);
        // What the survivor stored of a printer it took over: every job printed since the kill.
        const std::string& serial = serials[static_cast<size_t>(i)];
        const int own = holders[printer] == survivor.name ? Made() : Made() - storedAtKill[serial];
        EXPECT_EQ(rows.at(printer).at(7), std::to_string(own));
    }
    EXPECT_TRUE(survivor.collector->Running()) << outputs();
    survivor.collector->Signal(SIGTERM);
    EXPECT_EQ(survivor.collector->WaitExit(20000), 0) << outputs();
    EXPECT_EQ(survivor.collector->Output().find("database error"), std::string::npos) << outputs();
}

} // namespace

#endif
