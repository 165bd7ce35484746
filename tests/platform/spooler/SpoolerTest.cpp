// The spooler layer over a printer table in a temporary folder: where the table is, listing, opening, damaged
// tables, and the driver escape that names the communication library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>

#include "OpenCounter.h"
#include "platform/spooler/Spooler.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

using tallywick::platform::PrinterQueue;
using tallywick::platform::Spooler;
using tallywick::test::OpenCounter;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace
{

// Covers the table's syntax: a ";" comment line, CRLF and LF ends, spaces around "=", a quoted
// value, a lowercase key, two device URIs separated by spaces, and a section without a Driver that
// is skipped and reported.
const char kTable[] = "; two printers and one broken entry\r\n"
                      "[Studio Morvi]\r\n"
                      "Driver = ORVAN Morvi 44\r\n"
                      "DriverPath=driver/orvan-lf.drv\r\n"
                      "DataFile=/opt/orvan/orvan-lf.ini\r\n"
                      "Device=socket://127.0.0.1:9100  snmp://127.0.0.1:16100\r\n"
                      "EscapeLibrary=driver/libLumo.so\r\n"
                      "\r\n"
                      "[No driver]\r\n"
                      "Device=socket://127.0.0.1:9101\r\n"
                      "[Kavra front]\n"
                      "driver=\"ORVAN Kavra 640\"\n"
                      "Device=snmp://127.0.0.1:16101\n";

// TALLYWICK_PRINTERS names a file in the temporary folder that does not exist until Write, so each
// test starts without a table.
class SpoolerTest : public testing::Test
{
protected:
    TempDir dir;
    ScopedEnv table{"TALLYWICK_PRINTERS", dir.file("printers.ini")};

    void Write(const std::string& text) { writeFile(dir.file("printers.ini"), text); }
};

// Same layout as the CUPS tests use: four host-order 32-bit values, 16 bytes in all, with the
// question second.
std::vector<uint8_t> EscapeInput(uint32_t what)
{
    const uint32_t values[4] = {0x702, what, 6, 0};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), values, 16);
    return bytes;
}

} // namespace

// Order of precedence: TALLYWICK_PRINTERS, then XDG_CONFIG_HOME, then HOME/.config. An empty
// string counts as unset, so the third case falls through to HOME.
TEST(SpoolerPath, EnvironmentDecidesWhereTheTableIs)
{
    struct Case {
        std::optional<std::string> printers, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/t/p.ini", "/x", "/h", "/t/p.ini"},
        {std::nullopt, "/x", "/h", "/x/ORVAN/printers.ini"},
        {"", "", "/h", "/h/.config/ORVAN/printers.ini"},
        {std::nullopt, std::nullopt, "/h", "/h/.config/ORVAN/printers.ini"},
    };
    for (const Case& c : cases) {
        // Built and destroyed each iteration, so one case's variables never leak into the next.
        ScopedEnv printers("TALLYWICK_PRINTERS", c.printers);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Spooler::PrinterTablePath(), c.expected);
    }
}

// Three sections give two queues. The section without a driver is left out, yet its name appears
// in the error although queues are returned.
TEST_F(SpoolerTest, ListsQueuesInTableOrder)
{
    Write(kTable);
    std::string error;
    const std::vector<PrinterQueue> queues = Spooler::EnumPrinters(&error);
    ASSERT_EQ(queues.size(), 2u);
    EXPECT_EQ(queues[0].name, "Studio Morvi");
    EXPECT_EQ(queues[0].driverName, "ORVAN Morvi 44");
    // A relative path is resolved against the table's folder, not the working directory.
    EXPECT_EQ(queues[0].driverPath, dir.file("driver/orvan-lf.drv")) << "relative to the table's folder";
    EXPECT_EQ(queues[0].dataFile, "/opt/orvan/orvan-lf.ini");
    EXPECT_EQ(queues[0].escapeLibrary, dir.file("driver/libLumo.so"));
    // One Device key can list several URIs, split on spaces and kept in order.
    EXPECT_EQ(queues[0].devices,
              (std::vector<std::string>{"socket://127.0.0.1:9100", "snmp://127.0.0.1:16100"}));
    EXPECT_EQ(queues[1].name, "Kavra front");
    EXPECT_EQ(queues[1].driverName, "ORVAN Kavra 640");
    EXPECT_TRUE(queues[1].escapeLibrary.empty());
    EXPECT_NE(error.find("No driver"), std::string::npos) << error;
}

// Each case removes the file first, so the "missing" case never sees the previous case's table.
TEST_F(SpoolerTest, MissingOrDamagedTableGivesNothingAndAReason)
{
    struct Case {
        const char* what;
        std::optional<std::string> text;
        const char* reason;
    };
    // The binary case gives its length so the string keeps bytes past the NUL: 26 bytes of text,
    // then the NUL and 0x01, 28 in all. The cut case ends after two bytes of a three-byte UTF-8
    // sequence.
    const Case cases[] = {
        {"missing", std::nullopt, "not found"},
        {"binary", std::string("[A]\nDriver=ORVAN Morvi 44\n\0\x01\x02", 28), "damaged"},
        {"not UTF-8", std::string("[A\xFF]\nDriver=x\n"), "damaged"},
        {"cut UTF-8 at the end", std::string("[A]\nDriver=ORVAN \xE2\x82"), "damaged"},
        {"no sections", std::string("Driver=ORVAN Morvi 44\n"), "no printer queues"},
        {"empty", std::string(), "no printer queues"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("printers.ini"));
        if (c.text)
            Write(*c.text);
        std::string error;
        EXPECT_TRUE(Spooler::EnumPrinters(&error).empty()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(dir.file("printers.ini")), std::string::npos) << "names the file";
        // Without an error output the result must still be empty, with no crash.
        EXPECT_TRUE(Spooler::EnumPrinters().empty()); // no error place: still no crash
    }
    std::filesystem::remove(dir.file("printers.ini"));
    // A folder of the same name must be refused before anything tries to read it.
    std::filesystem::create_directories(dir.file("printers.ini"));
    std::string error;
    EXPECT_TRUE(Spooler::EnumPrinters(&error).empty()) << "a folder in the table's place";
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A pipe in the table's place must not hold the caller until someone writes to it, and a file that reports no
// size but never ends (the kernel's page map of this very process) must not be read into memory. Each is
// refused with a reason that says what is wrong.
TEST_F(SpoolerTest, SpecialAndEndlessFilesAreRefusedWithoutBlocking)
{
    // Opening a FIFO for reading blocks until a writer appears, so the listing runs on another
    // thread and is given 20 seconds.
    ASSERT_EQ(::mkfifo(dir.file("printers.ini").c_str(), 0600), 0);
    auto listing = std::async(std::launch::async, [] {
        std::string error;
        const bool empty = Spooler::EnumPrinters(&error).empty();
        return std::make_pair(empty, error);
    });
    if (listing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free the blocked reader before failing, so the test ends.
        const int writer = ::open(dir.file("printers.ini").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "listing blocked on a pipe";
    }
    const auto [empty, error] = listing.get();
    EXPECT_TRUE(empty);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    const std::string pageMap = "/proc/self/pagemap";
    struct stat st {
    };
    // Skipped where the page map is absent, not reported as a regular file, or not readable.
    if (::stat(pageMap.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(pageMap.c_str(), R_OK) != 0)
        GTEST_SKIP() << pageMap << " is not readable here";
    ScopedEnv endless("TALLYWICK_PRINTERS", pageMap);
    std::string endlessError;
    EXPECT_TRUE(Spooler::EnumPrinters(&endlessError).empty());
    // It reports no size but never ends, so the reader must cap how much it reads and refuse the
    // file as too large.
    EXPECT_NE(endlessError.find("too large"), std::string::npos) << endlessError;
}

// The table is read once per change, not once per section and call: the worker and libLumo ask for a queue
// on every connection attempt.
TEST_F(SpoolerTest, TableIsReadOnceUntilItChanges)
{
    // 200 sections with ports 9100+i, so "Queue 150" has port 9250.
    std::string table;
    for (int i = 0; i < 200; ++i)
        table += "[Queue " + std::to_string(i) +
                 "]\nDriver=ORVAN Morvi 44\nDevice=socket://127.0.0.1:" + std::to_string(9100 + i) + "\n";
    Write(table);
    OpenCounter opens(dir.file("printers.ini"));
    ASSERT_TRUE(opens.Watching());
    // Discards opens counted so far, so the next count covers only the listing below.
    opens.Take();

    EXPECT_EQ(Spooler::EnumPrinters().size(), 200u);
    EXPECT_EQ(opens.Take(), 1) << "one read for the whole table";
    PrinterQueue queue;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Spooler::OpenPrinter("Queue 150", &queue));
        EXPECT_EQ(Spooler::EnumPrinters().size(), 200u);
    }
    EXPECT_EQ(queue.devices, std::vector<std::string>{"socket://127.0.0.1:9250"});
    // Three opens and three listings after the first read cause no further open of the file.
    EXPECT_EQ(opens.Take(), 0) << "unchanged: not read again";

    // A change of the same size within the same second is still seen (inode, size and both times count).
    Write(table.replace(table.find("9250"), 4, "9999"));
    opens.Take();
    EXPECT_TRUE(Spooler::OpenPrinter("Queue 150", &queue));
    EXPECT_EQ(queue.devices, std::vector<std::string>{"socket://127.0.0.1:9999"});
    EXPECT_EQ(opens.Take(), 1);
}

TEST_F(SpoolerTest, OpensByExactName)
{
    Write(kTable);
    PrinterQueue queue;
    EXPECT_TRUE(Spooler::OpenPrinter("Kavra front", &queue));
    EXPECT_EQ(queue.driverName, "ORVAN Kavra 640");
    EXPECT_FALSE(Spooler::OpenPrinter("kavra front", &queue)) << "case counts";
    // A section without a driver was never listed, so it cannot be opened either.
    EXPECT_FALSE(Spooler::OpenPrinter("No driver", &queue));
    EXPECT_FALSE(Spooler::OpenPrinter("Nobody", nullptr));
}

TEST_F(SpoolerTest, EscapeNamesTheLibraryOnlyForQueuesThatHaveOne)
{
    Write(kTable);
    // A queue with a library answers both its own escape and the support query. An unknown escape
    // gives 0, as do a queue without a library and an unknown queue.
    EXPECT_GT(Spooler::QueryEscapeSupport("Studio Morvi", Spooler::kLibraryEscape), 0);
    EXPECT_GT(Spooler::QueryEscapeSupport("Studio Morvi", Spooler::kQueryEscapeSupport), 0);
    EXPECT_EQ(Spooler::QueryEscapeSupport("Studio Morvi", 0x1234), 0);
    EXPECT_EQ(Spooler::QueryEscapeSupport("Kavra front", Spooler::kLibraryEscape), 0);
    EXPECT_EQ(Spooler::QueryEscapeSupport("Nobody", Spooler::kLibraryEscape), 0);

    // The size first, then the path into a buffer of that size.
    const std::string expected = dir.file("driver/libLumo.so");
    uint32_t size = 0;
    std::vector<uint8_t> in = EscapeInput(0x72);
    ASSERT_EQ(Spooler::DriverEscape("Studio Morvi", Spooler::kLibraryEscape, in.data(), 16, &size, 4), 1);
    // The size counts the terminating NUL: the path length plus one.
    EXPECT_EQ(size, expected.size() + 1);
    std::vector<char> path(size, 'x');
    in = EscapeInput(0x71);
    ASSERT_EQ(Spooler::DriverEscape("Studio Morvi", Spooler::kLibraryEscape, in.data(), 16, path.data(),
                                    static_cast<int>(size)),
              1);
    EXPECT_EQ(std::string(path.data()), expected);

    // Too small an output, a short input, another question, a queue without the escape.
    EXPECT_EQ(Spooler::DriverEscape("Studio Morvi", Spooler::kLibraryEscape, in.data(), 16, path.data(),
                                    static_cast<int>(size) - 1),
              -1);
    // An input of 15 bytes, one short of the 16-byte layout, is also refused with -1.
    EXPECT_EQ(Spooler::DriverEscape("Studio Morvi", Spooler::kLibraryEscape, in.data(), 15, path.data(), 100),
              -1);
    in = EscapeInput(0x73);
    // An unhandled question gives 0, not an error.
    EXPECT_EQ(Spooler::DriverEscape("Studio Morvi", Spooler::kLibraryEscape, in.data(), 16, path.data(), 100),
              0);
    in = EscapeInput(0x72);
    EXPECT_EQ(Spooler::DriverEscape("Kavra front", Spooler::kLibraryEscape, in.data(), 16, &size, 4), 0);
    // Only the library escape is answered; another escape number gives 0 even for a queue that has
    // a library.
    EXPECT_EQ(Spooler::DriverEscape("Studio Morvi", 0x1234, in.data(), 16, &size, 4), 0);
}
