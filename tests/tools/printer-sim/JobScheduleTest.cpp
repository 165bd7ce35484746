// New jobs of a simulated printer: the steady pace and the burst, their options, and a printer whose jobs
// follow a clock file rather than the system's clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "LoopbackClient.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "tools/printer-sim/JobSchedule.h"
#include "tools/printer-sim/SimOptions.h"

using tallywick::tools::JobSchedule;
using tallywick::tools::PrinterConfig;

namespace
{

PrinterConfig Config(int every, int burstEvery, int burstFor, int burstAfter)
{
    PrinterConfig config;
    config.newJobEverySeconds = every;
    config.burstEverySeconds = burstEvery;
    config.burstForSeconds = burstFor;
    config.burstAfterSeconds = burstAfter;
    return config;
}

} // namespace

TEST(JobSchedule, SteadyAndBurstJobsInOrder)
{
    JobSchedule none(Config(0, 0, 0, 0));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.Due(1000000).empty());
    EXPECT_EQ(none.UntilNext(0), -1);

    // A burst of one job every 5 s for 20 s, 10 s after the start: jobs at 15, 20, 25 and 30 s, then quiet.
    JobSchedule burst(Config(0, 5, 20, 10));
    EXPECT_FALSE(burst.IsEmpty());
    EXPECT_EQ(burst.UntilNext(0), 15000);
    EXPECT_TRUE(burst.Due(14999).empty());
    EXPECT_EQ(burst.Due(15000), std::vector<uint64_t>({15000}));
    EXPECT_EQ(burst.UntilNext(15000), 5000);
    EXPECT_EQ(burst.Due(60000), std::vector<uint64_t>({20000, 25000, 30000}));
    EXPECT_EQ(burst.UntilNext(60000), -1);
    EXPECT_TRUE(burst.Due(600000).empty());

    // Both together, merged by time; a late look catches up on every job missed.
    JobSchedule both(Config(7, 5, 10, 0));
    EXPECT_EQ(both.Due(15000), std::vector<uint64_t>({5000, 7000, 10000, 14000}));
    EXPECT_EQ(both.UntilNext(15000), 6000);
}

TEST(JobSchedule, BurstOption)
{
    struct Case {
        std::string value;
        bool good;
        int every, forSeconds, after;
    } cases[] = {
        {"5:600", true, 5, 600, 0},    {"20:600:150", true, 20, 600, 150},
        {"5", false, 0, 0, 0},         {"0:600", false, 0, 0, 0},
        {"5:0", false, 0, 0, 0},       {"5:600:", false, 0, 0, 0},
        {"5:600:-1", false, 0, 0, 0},  {"x:600", false, 0, 0, 0},
        {"5:600:1:2", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<PrinterConfig> printers;
        std::string error;
        bool help = false;
        const bool parsed =
            tallywick::tools::SimOptions::Parse({"--burst", c.value}, &printers, &error, &help);
        EXPECT_EQ(parsed, c.good) << error;
        if (parsed && c.good) {
            EXPECT_EQ(printers.at(0).burstEverySeconds, c.every);
            EXPECT_EQ(printers.at(0).burstForSeconds, c.forSeconds);
            EXPECT_EQ(printers.at(0).burstAfterSeconds, c.after);
        }
    }
}

// The printer's jobs come by the tick count in the clock file, however fast it runs: a burst of one job every
// 10 s for 30 s, 20 s after the start, read through the job count in record 0.
TEST(PrinterSim, BurstFollowsTheClockFile)
{
    tallywick::test::TempDir dir;
    const std::string clock = dir.file("clock");
    const int fd = ::open(clock.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto setTick = [fd](uint32_t tick) { ASSERT_EQ(::pwrite(fd, &tick, sizeof tick, 0), 4); };
    setTick(0xFFFFF000u); // the count wraps on the way
    tallywick::test::SimProcess sim(
        {"--random", "1", "--family", "Nesto", "--burst", "10:30:20", "--clock-file", clock});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    auto held = [&] {
        const auto reply = tallywick::test::LoopbackClient::TcpExchange(sim.First().tcpPort,
                                                                        std::string("ji\x01\x00\x00", 5));
        return reply ? std::stoi(reply->substr(3, 2), nullptr, 16) : -1;
    };
    struct Step {
        uint32_t elapsedMs;
        int held;
    } steps[] = {{0, 1}, {29999, 1}, {30000, 2}, {49999, 3}, {50000, 4}, {3600000, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.elapsedMs);
        setTick(0xFFFFF000u + step.elapsedMs);
        EXPECT_EQ(held(), step.held);
    }
    ::close(fd);

    tallywick::test::SimProcess missing({"--random", "1", "--clock-file", dir.file("none")});
    EXPECT_FALSE(missing.Ready());
    EXPECT_NE(missing.WaitExit(5000), 0);
}
