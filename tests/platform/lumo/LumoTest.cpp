// libLumo.so loaded as Tallywick loads it (dlopen, functions bound by name) against the printer simulator on
// loopback: every channel kind, status, device ID, timeouts, disconnects, several copies and threads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <set>
#include <thread>

#include "LoopbackClient.h"
#include "platform/ini/ProfileFile.h"
#include "OpenCounter.h"
#include "platform/lumo/Lumo.h"
#include "PrivateCups.h"
#include "ScopedEnv.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "TestFiles.h"

using tallywick::test::ScopedEnv;
using tallywick::test::SimProcess;
using tallywick::test::TempDir;

namespace
{

using Clock = std::chrono::steady_clock;

std::string LibraryPath()
{
    // Path of the library in the build tree; every Lumo instance and the export check open this
    // same file.
    return (tallywick::test::binaryDir() / "driver" / "libLumo.so").string();
}

// The twelve entry points, bound by name from one dlopen of the library.
struct Lumo {
    // Handle from dlopen, null when loading failed; the destructor closes it only when set, and
    // Bound reports false while it is null.
    void* module = nullptr;
    // These signatures are what each call is made with; dlsym returns an untyped address, so they
    // must agree with the library's own declarations.
    int (*Initialize)() = nullptr;
    int (*Release)() = nullptr;
    int (*GetDeviceID)(int, const char*, char*, int*) = nullptr;
    int (*GetAvailableChannel)(int, const char*, void*, int*) = nullptr;
    int (*OpenChannel)(int, const char*, int) = nullptr;
    int (*CloseChannel)(int) = nullptr;
    int (*SetOption)(int, int, const void*, int) = nullptr;
    int (*GetOption)(int, int, void*, int*) = nullptr;
    int (*ReceiveCancel)(int) = nullptr;
    int (*GetStatus)(int, void*, int*) = nullptr;
    int (*Send)(int, const void*, int) = nullptr;
    int (*Receive)(int, void*, int*, int) = nullptr;

    // Loads the library once and binds all twelve names. If dlopen fails, the pointers stay null,
    // so SetUp's Bound check fails with dlerror's message instead of a crash at the first call.
    Lumo()
    {
        // RTLD_NOW resolves every undefined symbol of the library at load, so a link problem fails
        // here rather than inside a test. RTLD_LOCAL keeps its symbols out of the global
        // namespace.
        module = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return;
        Bind(Initialize, "LumoInitialize");
        Bind(Release, "LumoRelease");
        Bind(GetDeviceID, "LumoGetDeviceID");
        Bind(GetAvailableChannel, "LumoGetAvailableChannel");
        Bind(OpenChannel, "LumoOpenChannel");
        Bind(CloseChannel, "LumoCloseChannel");
        Bind(SetOption, "LumoSetOption");
        Bind(GetOption, "LumoGetOption");
        Bind(ReceiveCancel, "LumoReceiveCancel");
        Bind(GetStatus, "LumoGetStatus");
        Bind(Send, "LumoSend");
        Bind(Receive, "LumoReceive");
    }
    // dlclose only drops one reference. Two instances in one process share one handle (see
    // CopiesShareTheFileButNotTheirChannels), so the library stays loaded until the last one is
    // destroyed.
    ~Lumo()
    {
        if (module)
            ::dlclose(module);
    }
    // Copying is removed because each instance closes its handle in the destructor; a copy would
    // call dlclose once more than dlopen was called.
    Lumo(const Lumo&) = delete;
    Lumo& operator=(const Lumo&) = delete;

    // dlsym returns null for a name the library does not export, leaving that pointer null for
    // Bound to catch.
    template <typename F> void Bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(module, name));
    }
    // True only when the library loaded and every one of the twelve lookups succeeded.
    // LumoCancelWaits is looked up separately by the one test that uses it.
    bool Bound() const
    {
        return module && Initialize && Release && GetDeviceID && GetAvailableChannel && OpenChannel &&
               CloseChannel && SetOption && GetOption && ReceiveCancel && GetStatus && Send && Receive;
    }

    // Reads as Tallywick does: call again while the result is 0. The last result; bytes in *reply.
    int ReceiveReply(int channel, std::string* reply, int timeoutMs, int bufferSize = 512,
                     int* zeros = nullptr)
    {
        // Each call gets a fresh zeroed buffer and the full size. A positive result is the byte
        // count and is copied out. A negative one is an error code, returned at once. A result of
        // 0 means nothing yet, so the loop calls again. The cap of 2000 calls only bounds a
        // library that keeps answering 0, in which case 0 is returned.
        for (int call = 0; call < 2000; ++call) {
            std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
            int size = bufferSize;
            const int result = Receive(channel, buffer.data(), &size, timeoutMs);
            // Receive reports its byte count through the result, not through *size; the tests hold
            // it to leaving the size untouched.
            EXPECT_EQ(size, bufferSize) << "the size is left as it was";
            if (result > 0)
                reply->assign(buffer.data(), static_cast<size_t>(result));
            if (result != 0)
                return result;
            // Counts the empty rounds, so a test can check that 0 really was returned while the
            // wait went on.
            if (zeros)
                ++*zeros;
        }
        return 0;
    }
};

// Built with an explicit length of 5 because the bytes include NULs, where the plain C-string
// constructor would stop.
const std::string kJobRequest0("ji\x01\x00\x00", 5);

// The job information request for record 0 inside an SNMP command request, as Tallywick builds it.
std::string SnmpJobRequest(const std::string& community = "mosaic")
{
    std::string request = "\x30";
    // The length byte counts everything after the two-byte header: 4 fixed bytes, one community
    // length byte, the community itself and the 39 trailing bytes, i.e. 44 plus the community's
    // size. With "mosaic" that is 50, giving a 52-byte request, as
    // SnmpChannelCarriesDatagramsAsTheyAre checks. Both lengths are single bytes, so the community
    // must stay short.
    request += static_cast<char>(5 + 39 + community.size());
    request += std::string("\x02\x01\x00\x04", 4) + static_cast<char>(community.size()) + community;
    request += std::string(
        "\xA0\x25\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x1A\x30\x18\x06\x14"
        "\x2B\x06\x01\x04\x01\xE4\x35\x01\x02\x02\x2C\x01\x01\x02\x01\x6A\x69\x01\x00\x00\x05\x00",
        39);
    return request;
}

// The serial number from a status reply: behind the first CR LF, the block's field of type 0x1F.
std::string SerialOf(const std::string& reply)
{
    // Returns empty when there is no CR LF, or when fewer than two bytes follow it to hold the
    // block length.
    const size_t crlf = reply.find("\r\n");
    if (crlf == std::string::npos || reply.size() < crlf + 4)
        return {};
    const std::string block = reply.substr(crlf + 2);
    // The block length is two bytes, low byte first; fields follow as a type byte, a length byte
    // and the contents. For a block "\x0B\x00\x1F\x09MV0440821" the length is 11; at offset 2 the
    // type is 0x1F with n = 9, so the nine bytes from offset 4 are returned.
    const size_t length = static_cast<uint8_t>(block[0]) | (static_cast<uint8_t>(block[1]) << 8);
    // Stops once at leaves the declared length or fewer than two bytes remain for a field header.
    // A field whose n runs past the end is cut short by substr rather than read beyond the string.
    for (size_t at = 2; at + 2 <= block.size() && at < length + 2;) {
        const size_t n = static_cast<uint8_t>(block[at + 1]);
        if (block[at] == 0x1F)
            return block.substr(at + 2, n);
        at += 2 + n;
    }
    return {};
}

// Milliseconds since the given point, on the steady clock, which changes to the wall clock cannot
// move.
int Elapsed(Clock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Member order matters. The temporary directory exists first, then the table variable points into
// it, and only then is the library loaded. Destruction runs the other way, so the library is
// closed before the variable is restored and the directory removed.
class LumoTest : public testing::Test
{
protected:
    TempDir dir;
    ScopedEnv table{"TALLYWICK_PRINTERS", dir.file("printers.ini")};
    Lumo lumo;

    // An ASSERT in SetUp stops the test before its body, so no test calls through a null pointer.
    void SetUp() override { ASSERT_TRUE(lumo.Bound()) << ::dlerror(); }

    // A printer table naming the simulator's ports; "Both", "Tcp" and "Snmp" reach it, "Dead" reaches
    // nothing.
    void WriteTable(const SimProcess& sim)
    {
        // The ports come from the running simulator's first printer, not from fixed numbers.
        const std::string tcp = "socket://127.0.0.1:" + std::to_string(sim.First().tcpPort);
        const std::string snmp = "snmp://127.0.0.1:" + std::to_string(sim.First().snmpPort);
        // "Other community" reaches the same SNMP port under the community tessera, which the
        // tests expect the agent to ignore. "Dead" points at port 1, where the tests expect no
        // listener. "Unreachable" has only an lpd URI, for which the tests expect no channel at
        // all.
        tallywick::test::writeFile(
            dir.file("printers.ini"),
            "[Both]\nDriver=ORVAN Morvi 44\nDevice=" + tcp + " " + snmp +
                "\n[Tcp]\nDriver=ORVAN Morvi 44\nDevice=" + tcp + "\n[Snmp]\nDriver=ORVAN Morvi 44\nDevice=" +
                snmp + "\n[Other community]\nDriver=ORVAN Morvi 44\nDevice=snmp://tessera@127.0.0.1:" +
                std::to_string(sim.First().snmpPort) +
                "\n[Dead]\nDriver=ORVAN Morvi 44\nDevice=socket://127.0.0.1:1\n"
                "[Unreachable]\nDriver=ORVAN Morvi 44\nDevice=lpd://127.0.0.1/queue\n");
    }
};

SimProcess StartPrinter(std::vector<std::string> extra = {})
{
    // Every test printer gets the same serial and status 5, which the status tests check. Both
    // listen addresses ask for port 0, and WriteTable reads the real ports back. Extra arguments
    // are appended, so a test can add behaviours such as --silent, --delay or --garbage.
    std::vector<std::string> arguments = {"--family", "Morvi",       "--random", "3",
                                          "--serial", "MV0440821",   "--status", "5",
                                          "--tcp",    "127.0.0.1:0", "--snmp",   "127.0.0.1:0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return SimProcess(arguments);
}

} // namespace

TEST_F(LumoTest, NothingWorksBeforeInitialisation)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    int size = 0;
    // Before Initialize, every call is refused with LUMO_E_NOT_READY, Release included. After one
    // successful Initialize, one Release succeeds.
    EXPECT_EQ(lumo.GetAvailableChannel(1, "Both", nullptr, &size), LUMO_E_NOT_READY);
    EXPECT_EQ(lumo.OpenChannel(1, "Both", LUMO_CHANNEL_COMMAND), LUMO_E_NOT_READY);
    EXPECT_EQ(lumo.Release(), LUMO_E_NOT_READY);
    EXPECT_EQ(lumo.Initialize(), 0);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, ChannelListFollowsTheDevices)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    struct Case {
        const char* printer;
        std::vector<uint32_t> kinds;
    };
    // The kinds are listed in the order the library must return them: a printer with both URIs
    // gets the two TCP kinds before the SNMP one.
    const Case cases[] = {
        {"Both", {LUMO_CHANNEL_DIRECT, LUMO_CHANNEL_COMMAND, LUMO_CHANNEL_SNMP}},
        {"Tcp", {LUMO_CHANNEL_DIRECT, LUMO_CHANNEL_COMMAND}},
        {"Snmp", {LUMO_CHANNEL_SNMP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        int size = 0;
        // A null buffer asks for the size only. The call fails with LUMO_E_SIZE and sets size to 8
        // bytes per channel, e.g. 24 for Both.
        EXPECT_EQ(lumo.GetAvailableChannel(1, c.printer, nullptr, &size), LUMO_E_SIZE);
        ASSERT_EQ(size, static_cast<int>(8 * c.kinds.size()));
        // One spare byte past the needed size, with every byte set to 0xEE, so a write into too
        // small a buffer or past the entries shows as a changed sentinel.
        std::vector<uint8_t> buffer(static_cast<size_t>(size) + 1, 0xEE);
        int small = size - 1;
        EXPECT_EQ(lumo.GetAvailableChannel(1, c.printer, buffer.data(), &small), LUMO_E_SIZE);
        EXPECT_EQ(buffer[0], 0xEE) << "nothing written to too small a buffer";
        // With a big enough buffer, the result is the number of entries, not the number of bytes.
        ASSERT_EQ(lumo.GetAvailableChannel(1, c.printer, buffer.data(), &size),
                  static_cast<int>(c.kinds.size()));
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            uint32_t kind = 0;
            uint32_t attributes = 0;
            // Each entry is two 32-bit values, kind then attributes, low byte first. Reading b
            // from 3 down to 0 shifts the high byte in first, so bytes 05 00 00 10 give
            // 0x10000005.
            for (int b = 3; b >= 0; --b) {
                kind = (kind << 8) | buffer[8 * i + static_cast<size_t>(b)];
                attributes = (attributes << 8) | buffer[8 * i + 4 + static_cast<size_t>(b)];
            }
            EXPECT_EQ(kind, c.kinds[i]);
            // Only the low three attribute bits are checked; higher bits may be anything.
            EXPECT_EQ(attributes & 7u, 7u);
        }
        EXPECT_EQ(buffer[static_cast<size_t>(size)], 0xEE) << "nothing written past the entries";
    }
    int size = 0;
    // An unknown name and a printer whose only device is an lpd URI both give LUMO_E_NO_PRINTER. A
    // first argument other than 1, a null name or a null size pointer give LUMO_E_ARGUMENT.
    EXPECT_EQ(lumo.GetAvailableChannel(1, "Nobody", nullptr, &size), LUMO_E_NO_PRINTER);
    EXPECT_EQ(lumo.GetAvailableChannel(1, "Unreachable", nullptr, &size), LUMO_E_NO_PRINTER);
    EXPECT_EQ(lumo.GetAvailableChannel(2, "Both", nullptr, &size), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.GetAvailableChannel(1, nullptr, nullptr, &size), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.GetAvailableChannel(1, "Both", nullptr, nullptr), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, CommandExchangeOnTcpChannels)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    // The same exchange must work over both TCP kinds to the same printer.
    for (const int kind : {LUMO_CHANNEL_COMMAND, LUMO_CHANNEL_DIRECT}) {
        const int channel = lumo.OpenChannel(1, "Both", kind);
        ASSERT_GT(channel, 0);
        ASSERT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), 5);
        std::string reply;
        ASSERT_GT(lumo.ReceiveReply(channel, &reply, 10000), 0);
        // rfind with position 0 tests for the prefix only. The whole reply is 260 bytes and ends
        // with ';'.
        EXPECT_EQ(reply.rfind("ji:03", 0), 0u) << reply;
        EXPECT_EQ(reply.size(), 3u + 234 + 22 + 1);
        EXPECT_EQ(reply.back(), ';');
        EXPECT_EQ(lumo.CloseChannel(channel), 0);
        // A closed handle is refused afterwards rather than reused.
        EXPECT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), LUMO_E_HANDLE) << "closed";
    }
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, LongReplyIsHandedOutInPieces)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    ASSERT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), 5);
    std::string whole;
    // Each ReceiveReply gets only 100 bytes of room. The loop gathers pieces until the closing ';'
    // arrives, at most 100 times, and the pieces must add up to the whole 260-byte reply.
    for (int piece = 0; piece < 100 && whole.find(';') == std::string::npos; ++piece) {
        std::string part;
        const int result = lumo.ReceiveReply(channel, &part, 5000, 100);
        ASSERT_GT(result, 0);
        EXPECT_LE(result, 100);
        whole += part;
    }
    EXPECT_EQ(whole.size(), 3u + 234 + 22 + 1);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, SnmpChannelCarriesDatagramsAsTheyAre)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Snmp", LUMO_CHANNEL_SNMP);
    ASSERT_GT(channel, 0);
    const std::string request = SnmpJobRequest();
    // 52 bytes with the default community, as worked out in SnmpJobRequest.
    ASSERT_EQ(request.size(), 52u);
    ASSERT_EQ(lumo.Send(channel, request.data(), 52), 52);
    std::string response;
    ASSERT_GT(lumo.ReceiveReply(channel, &response, 10000), 0);
    // The datagram is handed on whole, starting with the outer SEQUENCE tag, not reduced to the
    // reply text inside it.
    EXPECT_EQ(static_cast<uint8_t>(response[0]), 0x30) << "the SNMP response itself";
    const size_t marker = response.find("@BDC PS\r\n");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_LT(marker, 503u);
    // The marker is nine characters long, so the reply text starts right after it.
    EXPECT_EQ(response.substr(marker + 9, 5), "ji:03");
    EXPECT_EQ(lumo.CloseChannel(channel), 0);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, StatusOnEveryChannelKind)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    struct Case {
        const char* printer;
        int kind;
    };
    // Each kind that can be opened on the simulator is asked once; the fourth case uses a
    // community the agent does not answer.
    for (const Case& c : {Case{"Tcp", LUMO_CHANNEL_DIRECT}, Case{"Tcp", LUMO_CHANNEL_COMMAND},
                          Case{"Snmp", LUMO_CHANNEL_SNMP}, Case{"Other community", LUMO_CHANNEL_SNMP}}) {
        SCOPED_TRACE(c.printer);
        const int channel = lumo.OpenChannel(1, c.printer, c.kind);
        ASSERT_GT(channel, 0);
        std::array<char, 512> buffer{};
        int size = 512;
        const int result = lumo.GetStatus(channel, buffer.data(), &size);
        if (std::string(c.printer) == "Other community") {
            // With the wrong community no answer comes back, so the status question ends with its
            // time-out instead of bytes.
            EXPECT_EQ(result, LUMO_E_TIMEOUT) << "the agent ignores another community";
        } else {
            ASSERT_GT(result, 0);
            const std::string reply(buffer.data(), static_cast<size_t>(result));
            EXPECT_EQ(reply.rfind("@BDC ST\r\n", 0), 0u);
            EXPECT_EQ(SerialOf(reply), "MV0440821");
            // The field of type 01 and length 01 holding 5 matches the --status 5 the simulator
            // was started with.
            EXPECT_NE(reply.find(std::string("\x01\x01\x05", 3)), std::string::npos) << "status code 5";
            // Cut to the caller's size, never beyond it.
            std::array<char, 8> small{};
            // The array has eight zeroed bytes, but the call is told it has 4. The result is the
            // cut length, and byte 4 still being zero shows nothing was written past the stated
            // size.
            int smallSize = 4;
            EXPECT_EQ(lumo.GetStatus(channel, small.data(), &smallSize), 4);
            EXPECT_EQ(small[4], '\0');
        }
        lumo.CloseChannel(channel);
    }
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, DeviceIdOverEitherTransport)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    for (const char* printer : {"Tcp", "Snmp"}) {
        SCOPED_TRACE(printer);
        std::array<char, 512> buffer{};
        int size = 512;
        // Success here is 0, unlike the byte counts from GetStatus and Receive; the ID comes back
        // as a NUL-terminated string.
        ASSERT_EQ(lumo.GetDeviceID(1, printer, buffer.data(), &size), 0);
        const std::string id(buffer.data());
        EXPECT_NE(id.find("DES:ORVAN Morvi 44;"), std::string::npos) << id;
        int small = 10;
        std::array<char, 10> tiny{};
        // Too small a buffer fails and sets *size to the length needed: the ID plus its
        // terminating NUL.
        EXPECT_EQ(lumo.GetDeviceID(1, printer, tiny.data(), &small), LUMO_E_SIZE);
        EXPECT_EQ(small, static_cast<int>(id.size() + 1));
    }
    std::array<char, 512> buffer{};
    int size = 512;
    // A printer with no listener gives some negative code; the test does not pin down which.
    EXPECT_LT(lumo.GetDeviceID(1, "Dead", buffer.data(), &size), 0);
    EXPECT_EQ(lumo.GetDeviceID(1, "Nobody", buffer.data(), &size), LUMO_E_NO_PRINTER);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, OpenAndHandleFailures)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    // A kind the printer's devices do not offer, and a kind number that does not exist, are
    // refused with LUMO_E_KIND. A TCP printer with nobody listening gives LUMO_E_IO.
    EXPECT_EQ(lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_SNMP), LUMO_E_KIND);
    EXPECT_EQ(lumo.OpenChannel(1, "Snmp", LUMO_CHANNEL_DIRECT), LUMO_E_KIND);
    EXPECT_EQ(lumo.OpenChannel(1, "Both", 12345), LUMO_E_KIND);
    EXPECT_EQ(lumo.OpenChannel(1, "Dead", LUMO_CHANNEL_COMMAND), LUMO_E_IO);
    EXPECT_EQ(lumo.OpenChannel(1, "Nobody", LUMO_CHANNEL_COMMAND), LUMO_E_NO_PRINTER);
    char buffer[16];
    int size = 16;
    // Zero, negative and never-issued handles are refused by every call that takes a handle.
    for (const int bad : {0, -1, 999999}) {
        EXPECT_EQ(lumo.Send(bad, "x", 1), LUMO_E_HANDLE);
        EXPECT_EQ(lumo.Receive(bad, buffer, &size, 10), LUMO_E_HANDLE);
        EXPECT_EQ(lumo.GetStatus(bad, buffer, &size), LUMO_E_HANDLE);
        EXPECT_EQ(lumo.CloseChannel(bad), LUMO_E_HANDLE);
        EXPECT_EQ(lumo.ReceiveCancel(bad), LUMO_E_HANDLE);
    }
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    // On a good handle, sending a null buffer or zero bytes, and receiving with a zero or null
    // size, are argument errors.
    EXPECT_EQ(lumo.Send(channel, nullptr, 5), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.Send(channel, "x", 0), LUMO_E_ARGUMENT);
    int zero = 0;
    EXPECT_EQ(lumo.Receive(channel, buffer, &zero, 10), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.Receive(channel, buffer, nullptr, 10), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, SilentPrinterEndsTheWaitWithATimeout)
{
    SimProcess sim = StartPrinter({"--silent"});
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    for (const auto& [printer, kind] :
         {std::pair{"Tcp", LUMO_CHANNEL_COMMAND}, std::pair{"Snmp", LUMO_CHANNEL_SNMP}}) {
        SCOPED_TRACE(printer);
        const int channel = lumo.OpenChannel(1, printer, kind);
        ASSERT_GT(channel, 0);
        const std::string request = kind == LUMO_CHANNEL_SNMP ? SnmpJobRequest() : kJobRequest0;
        ASSERT_GT(lumo.Send(channel, request.data(), static_cast<int>(request.size())), 0);
        const Clock::time_point start = Clock::now();
        std::string reply;
        int zeros = 0;
        // The 400 ms limit must end the run of 0 results with LUMO_E_TIMEOUT. Because zeros must
        // be above 0 while waited is at least 400, the limit covers the whole wait across many
        // calls, not each single call. The 3000 ms bound catches a wait that overruns it.
        EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 400, 512, &zeros), LUMO_E_TIMEOUT);
        const int waited = Elapsed(start);
        EXPECT_GT(zeros, 0) << "0 while nothing has arrived";
        EXPECT_GE(waited, 400);
        EXPECT_LT(waited, 3000);
        // A new wait starts afresh.
        EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 100), LUMO_E_TIMEOUT);
        if (kind != LUMO_CHANNEL_SNMP) { // the status question's own limit (5 s) is the same for both
            std::array<char, 512> status{};
            int size = 512;
            EXPECT_EQ(lumo.GetStatus(channel, status.data(), &size), LUMO_E_TIMEOUT);
        }
        lumo.CloseChannel(channel);
    }
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, PrinterThatGoesAwayGivesAFailureNotEndlessZeros)
{
    // The delay holds the reply back longer than the test allows, so only the kill can end the
    // receive early.
    SimProcess sim = StartPrinter({"--delay", "5000"});
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    ASSERT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), 5);
    // The kill comes from another thread 200 ms into the wait, so the receive is already waiting
    // when the connection drops.
    std::thread killer([&sim] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sim.Kill();
    });
    const Clock::time_point start = Clock::now();
    std::string reply;
    // The dropped connection must become LUMO_E_IO rather than 0 forever, which would run
    // ReceiveReply up to its 2000-call cap.
    EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 10000), LUMO_E_IO);
    killer.join();
    EXPECT_LT(Elapsed(start), 5000) << "ended by the disconnect, not by the timeout";
    // After the kill nobody listens on the port, so a new open fails with LUMO_E_IO.
    EXPECT_EQ(lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND), LUMO_E_IO) << "nobody listens any more";
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, CancelEndsAWait)
{
    SimProcess sim = StartPrinter({"--silent"});
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    int slice = 0;
    int size = sizeof slice;
    // The receive slice defaults to 50 ms. SetOption accepts 1000 but refuses 5000 and the unknown
    // option number 99 with LUMO_E_ARGUMENT.
    ASSERT_EQ(lumo.GetOption(channel, LUMO_OPTION_RECEIVE_SLICE, &slice, &size), 0);
    EXPECT_EQ(slice, 50);
    const int longSlice = 1000;
    ASSERT_EQ(lumo.SetOption(channel, LUMO_OPTION_RECEIVE_SLICE, &longSlice, sizeof longSlice), 0);
    const int tooLong = 5000;
    EXPECT_EQ(lumo.SetOption(channel, LUMO_OPTION_RECEIVE_SLICE, &tooLong, sizeof tooLong), LUMO_E_ARGUMENT);
    EXPECT_EQ(lumo.SetOption(channel, 99, &longSlice, sizeof longSlice), LUMO_E_ARGUMENT);

    // Cancels from another thread 100 ms in. With a 1000 ms slice set, ending before 900 ms shows
    // that the cancel cuts the running slice short rather than being seen only when the slice
    // ends.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lumo.ReceiveCancel(channel);
    });
    const Clock::time_point start = Clock::now();
    std::string reply;
    EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 10000), LUMO_E_CANCELLED);
    canceller.join();
    EXPECT_LT(Elapsed(start), 900);
    EXPECT_EQ(lumo.Release(), 0);
}

// What a stopping program relies on: one call ends each question under way on a silent printer, whether
// it is asked by printer name or on an open channel, long before its own time-out; and leaves nothing behind
// that would end a question asked afterwards.
TEST_F(LumoTest, CancelWaitsEndsEveryQuestionUnderWayAndNoLaterOne)
{
    // LumoCancelWaits is not one of the twelve bound in Lumo, so it is looked up here on the same
    // handle.
    auto* cancelWaits = reinterpret_cast<int (*)()>(::dlsym(lumo.module, "LumoCancelWaits"));
    ASSERT_NE(cancelWaits, nullptr);
    SimProcess sim = StartPrinter({"--silent"});
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    const int longSlice = 1000;
    // A 1000 ms slice keeps the channel waiting long enough that only the cancel can end a
    // question early.
    ASSERT_EQ(lumo.SetOption(channel, LUMO_OPTION_RECEIVE_SLICE, &longSlice, sizeof longSlice), 0);
    // Three questions: one asked by printer name, two on the open channel. Each lambda builds its
    // own buffer, so the only thing the rounds share is the channel.
    const std::vector<std::pair<const char*, std::function<int()>>> questions = {
        {"device ID",
         [&] {
             std::array<char, 512> id{};
             int size = 512;
             return lumo.GetDeviceID(1, "Tcp", id.data(), &size);
         }},
        {"status",
         [&] {
             std::array<char, 512> status{};
             int size = 512;
             return lumo.GetStatus(channel, status.data(), &size);
         }},
        {"receive",
         [&] {
             std::string reply;
             return lumo.ReceiveReply(channel, &reply, 10000);
         }},
    };
    for (const auto& [name, ask] : questions) {
        SCOPED_TRACE(name);
        // Cancels 300 ms into the question. Capturing by reference is valid because the thread is
        // joined before the loop moves on.
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(cancelWaits(), LUMO_OK);
        });
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(ask(), LUMO_E_CANCELLED);
        canceller.join();
        EXPECT_LT(Elapsed(start), 2500) << "the question's own limit is 5 s";
        // The next question on the same channel waits its own time.
        std::string reply;
        EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 200), LUMO_E_TIMEOUT);
    }
    // Cancelling with nothing under way still succeeds, and the receive that follows must run to
    // its own time-out.
    EXPECT_EQ(cancelWaits(), LUMO_OK) << "with nothing under way";
    std::string reply;
    EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 200), LUMO_E_TIMEOUT);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, CopiesShareTheFileButNotTheirChannels)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    // A second instance dlopens the same path. The test expects the same handle, so both instances
    // share one library state, and one copy's Release must not end the other's channels.
    Lumo second;
    ASSERT_TRUE(second.Bound());
    EXPECT_EQ(second.module, lumo.module) << "dlopen gives the same handle";
    ASSERT_EQ(lumo.Initialize(), 0);
    ASSERT_EQ(second.Initialize(), 0);

    const int mine = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_DIRECT);
    const int theirs = second.OpenChannel(1, "Snmp", LUMO_CHANNEL_SNMP);
    const int third = second.OpenChannel(1, "Tcp", LUMO_CHANNEL_DIRECT);
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    ASSERT_GT(third, 0);
    // Handles are unique across both instances.
    EXPECT_EQ((std::set<int>{mine, theirs, third}).size(), 3u);

    // One copy closes its channel and is released: the other's channels go on working.
    EXPECT_EQ(lumo.CloseChannel(mine), 0);
    EXPECT_EQ(lumo.Release(), 0);
    std::array<char, 512> buffer{};
    int size = 512;
    EXPECT_GT(second.GetStatus(theirs, buffer.data(), &size), 0);
    EXPECT_GT(second.GetStatus(third, buffer.data(), &size), 0);

    // A handle, once closed, is never handed out again.
    const int next = second.OpenChannel(1, "Tcp", LUMO_CHANNEL_DIRECT);
    EXPECT_GT(next, third);
    EXPECT_NE(next, mine);

    // The last release closes what is left.
    EXPECT_EQ(second.Release(), 0);
    // After the last Release, the remaining channel's handle is refused, and a further Release
    // reports not ready.
    EXPECT_EQ(second.GetStatus(theirs, buffer.data(), &size), LUMO_E_HANDLE);
    EXPECT_EQ(second.Release(), LUMO_E_NOT_READY);
}

TEST_F(LumoTest, ChannelsWorkFromSeveralThreadsAtOnce)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads use SNMP and even ones TCP, so both kinds run at the same time. Each
            // thread opens, asks and closes ten times.
            const bool snmp = t % 2 == 1;
            for (int round = 0; round < 10; ++round) {
                const int channel = lumo.OpenChannel(1, snmp ? "Snmp" : "Tcp",
                                                     snmp ? LUMO_CHANNEL_SNMP : LUMO_CHANNEL_COMMAND);
                if (channel <= 0)
                    continue;
                const std::string request = snmp ? SnmpJobRequest() : kJobRequest0;
                std::string reply;
                if (lumo.Send(channel, request.data(), static_cast<int>(request.size())) > 0 &&
                    lumo.ReceiveReply(channel, &reply, 5000) > 0 && reply.find("ji:03") != std::string::npos)
                    ++good;
                lumo.CloseChannel(channel);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads × 10 rounds = 40, so every round must succeed. A failed open is skipped by the
    // continue and lowers the count.
    EXPECT_EQ(good.load(), 40);
    EXPECT_EQ(lumo.Release(), 0);
}

TEST(LumoLibrary, ExportsTheTwelveFunctionsAndTheCancelOfAllWaits)
{
    // nm -D lists the dynamic symbol table, and --defined-only drops the symbols the library
    // imports. Errors are discarded, so a missing nm shows up as an empty set.
    FILE* pipe = ::popen(("nm -D --defined-only " + LibraryPath() + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // Each line is address, type, name; type T marks a defined symbol in the text section. The
        // scan widths leave room for each terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && std::string(type) == "T")
            exported.insert(name);
    }
    ::pclose(pipe);
    const std::set<std::string> expected = {
        "LumoInitialize",   "LumoRelease",   "LumoGetDeviceID", "LumoGetAvailableChannel", "LumoOpenChannel",
        "LumoCloseChannel", "LumoSetOption", "LumoGetOption",   "LumoReceiveCancel",       "LumoGetStatus",
        "LumoSend",         "LumoReceive",   "LumoCancelWaits"};
    // Set equality means no other function may be exported either.
    EXPECT_EQ(exported, expected);
}

TEST(LumoLibrary, DriverPackageNamesItsLibrary)
{
    const std::filesystem::path driver = tallywick::test::binaryDir() / "driver";
    EXPECT_TRUE(std::filesystem::is_regular_file(driver / "orvan-lf.drv"));
    // The driver's ini must name the library under this key, and that file must sit beside it in
    // the driver directory.
    const std::string value = tallywick::platform::ProfileFile::GetString(
        (driver / "orvan-lf.ini").string(), "User Mode Printer Driver Information", "LUMOAPII");
    EXPECT_EQ(value, "libLumo.so");
    EXPECT_TRUE(std::filesystem::is_regular_file(driver / value));
}

TEST_F(LumoTest, TracesTheConversationWhenAsked)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    std::string traced;
    {
        // The trace variable is set only inside this block. ScopedEnv restores it at the closing
        // brace, before the untraced calls below.
        ScopedEnv trace("TALLYWICK_LUMO_TRACE", "2");
        // stderr is captured around the calls, so the checks read what the library printed.
        testing::internal::CaptureStderr();
        const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
        lumo.Send(channel, kJobRequest0.data(), 5);
        std::string reply;
        lumo.ReceiveReply(channel, &reply, 5000);
        lumo.CloseChannel(channel);
        EXPECT_EQ(lumo.OpenChannel(1, "Dead", LUMO_CHANNEL_COMMAND), LUMO_E_IO);
        traced = testing::internal::GetCapturedStderr();
    }
    // The open line names the printer, the kind in hex and the address. The send line shows the
    // five request bytes in hex. A failed open prints its result code.
    EXPECT_NE(traced.find("libLumo: open Tcp kind 0x10000005 to 127.0.0.1:"), std::string::npos) << traced;
    EXPECT_NE(traced.find("send 5 bytes: 6A 69 01 00 00"), std::string::npos) << traced;
    EXPECT_NE(traced.find("received"), std::string::npos) << traced;
    EXPECT_NE(traced.find("open Dead kind 0x10000005 failed: -6"), std::string::npos) << traced;

    // Off by default: nothing written.
    testing::internal::CaptureStderr();
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    lumo.CloseChannel(channel);
    // With the variable gone, the same calls must print nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lumo.Release(), 0);
}

namespace
{

// A printer of our own making for what the simulator never does: it accepts one connection, reads one command
// and answers with the given bytes as they are (no framing added), then closes unless told to keep it open.
class RawPrinter
{
public:
    // Listens on loopback with port 0, so the system assigns a port, which getsockname reads back.
    // On any failure m_port stays 0 and no thread starts, which the test's Port check catches.
    RawPrinter(std::string answer, bool keepOpen) : m_answer(std::move(answer)), m_keepOpen(keepOpen)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts last, after m_listener and m_port are set, since Serve reads the
        // listener.
        m_thread = std::thread([this] { Serve(); });
    }
    // m_done is set before the join, so a kept-open connection closes within about 20 ms instead
    // of running out its 2 s.
    ~RawPrinter()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    int Port() const { return m_port; }

private:
    // Each wait is bounded at 5 s, so the thread ends even if the library never connects or never
    // sends.
    void Serve()
    {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1)
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        char command[64];
        pollfd in{fd, POLLIN, 0};
        // Only one recv of up to 64 bytes is read, enough for the 5-byte command. The answer goes
        // out only if something arrived.
        if (::poll(&in, 1, 5000) == 1 && ::recv(fd, command, sizeof command, 0) > 0)
            ::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        // Kept open for up to 100 × 20 ms = 2 s, or until the destructor sets m_done.
        for (int i = 0; i < 100 && m_keepOpen && !m_done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    }

    std::string m_answer;
    bool m_keepOpen;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while Serve reads it on its own thread.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

TEST_F(LumoTest, MisbehavingPrinterGivesFailuresNotCrashes)
{
    struct Case {
        const char* what;
        std::string answer;
        bool keepOpen;
        int expected;
    };
    // The cases imply a two-byte length, low byte first, in front of each reply: "\x06\x00ji:NA;"
    // declares 6 and yields exactly those 6 bytes. A zero length is a protocol error. A declared
    // 16 bytes with only 3 delivered gives an IO error when the printer closes, or a time-out when
    // it stays open. A lone length byte followed by a close is an IO error.
    const Case cases[] = {
        {"a frame of length 0", std::string("\x00\x00", 2), true, LUMO_E_PROTOCOL},
        {"a frame cut short by a close", std::string("\x10\x00ji:", 5), false, LUMO_E_IO},
        {"a frame that never ends", std::string("\x10\x00ji:", 5), true, LUMO_E_TIMEOUT},
        {"half a length word, then a close", std::string("\x05", 1), false, LUMO_E_IO},
        {"a whole reply, then a close", std::string("\x06\x00ji:NA;", 8), false, 6},
    };
    ASSERT_EQ(lumo.Initialize(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh printer on a new port and a rewritten table naming it, so the
        // library must notice the changed table.
        RawPrinter printer(c.answer, c.keepOpen);
        ASSERT_GT(printer.Port(), 0);
        tallywick::test::writeFile(dir.file("printers.ini"),
                                   "[Raw]\nDriver=ORVAN Lusen 24\nDevice=socket://127.0.0.1:" +
                                       std::to_string(printer.Port()) + "\n");
        const int channel = lumo.OpenChannel(1, "Raw", LUMO_CHANNEL_COMMAND);
        ASSERT_GT(channel, 0);
        ASSERT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), 5);
        std::string reply;
        // The 1000 ms limit is what ends the kept-open cases.
        EXPECT_EQ(lumo.ReceiveReply(channel, &reply, 1000), c.expected);
        lumo.CloseChannel(channel);
    }
    EXPECT_EQ(lumo.Release(), 0);
}

TEST_F(LumoTest, GarbageFromThePrinterIsHandedOnAsItCame)
{
    SimProcess sim = StartPrinter({"--garbage"});
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    ASSERT_EQ(lumo.Initialize(), 0);
    const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
    ASSERT_GT(channel, 0);
    ASSERT_EQ(lumo.Send(channel, kJobRequest0.data(), 5), 5);
    std::string reply;
    EXPECT_GT(lumo.ReceiveReply(channel, &reply, 5000), 0);
    // The reply comes through although it is not a job reply; GetStatus likewise returns the bytes
    // without judging them.
    EXPECT_EQ(reply.find("ji:"), std::string::npos);
    std::array<char, 512> status{};
    int size = 512;
    EXPECT_GT(lumo.GetStatus(channel, status.data(), &size), 0) << "bytes, whatever they mean";
    EXPECT_EQ(lumo.Release(), 0);
}

namespace
{

// An SNMP agent of our own making for what the simulator never does: it answers the first request it gets
// with the datagrams that answers() makes from that request's request-id bytes (the INTEGER's contents).
class RawAgent
{
public:
    using Answers = std::function<std::vector<std::string>(const std::string& requestId)>;

    // Binds a UDP socket to loopback with port 0 and reads the assigned port back. On failure
    // m_port stays 0 and no thread starts.
    explicit RawAgent(Answers answers) : m_answers(std::move(answers))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Joins without any stop flag. Serve ends after one datagram or its 5 s wait, so destruction
    // can take up to 5 s when no request came.
    ~RawAgent()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }

    // A GetResponse-PDU (or another PDU type) with the given request-id contents and error status, whose
    // value carries the reply text behind the marker.
    static std::string Response(const std::string& requestId, int errorStatus, const std::string& text,
                                char pduType = '\xA2')
    {
        // Every length is written as a single byte, so each contents must stay below 128 bytes to
        // read as a short-form length.
        auto tlv = [](char tag, const std::string& contents) {
            return std::string(1, tag) + static_cast<char>(contents.size()) + contents;
        };
        // The value is an OCTET STRING holding the marker and the text: the form a reply takes on
        // the simulator too.
        const std::string value = tlv('\x04', "@BDC PS\r\n" + text);
        const std::string binding = tlv('\x30', tlv('\x30', tlv('\x06', "\x2B\x06\x01") + value));
        // In order: request-id, error-status, error-index 0, then the variable bindings. The outer
        // sequence wraps the PDU with version 0 and the community "mosaic".
        const std::string pdu = tlv(pduType, tlv('\x02', requestId) +
                                                 tlv('\x02', std::string(1, static_cast<char>(errorStatus))) +
                                                 tlv('\x02', std::string(1, '\0')) + binding);
        return tlv('\x30', tlv('\x02', std::string(1, '\0')) + tlv('\x04', "mosaic") + pdu);
    }

private:
    void Serve()
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1)
            return;
        char request[1500];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t n = ::recvfrom(m_fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        // The request-id follows the community and the PDU header: 30 L 02 01 00 04 C ... A0 L 02 n id.
        if (n < 8)
            return;
        // Bytes 0 to 5 are the fixed header up to the community tag, and byte 6 is the community
        // length, so the PDU starts right after the community. With "mosaic" that is 7 + 6 = 13;
        // the id's length byte is then at 16 and its contents start at 17. Every length is read as
        // one byte.
        const size_t pduAt = 7 + static_cast<uint8_t>(request[6]);
        if (static_cast<size_t>(n) < pduAt + 4)
            return;
        const size_t idLength = static_cast<uint8_t>(request[pduAt + 3]);
        // The id is cut to what actually arrived, so a short datagram cannot make it read past n.
        const std::string id(request + pduAt + 4, std::min(idLength, static_cast<size_t>(n) - pduAt - 4));
        // Every datagram answers() returns is sent back to the requester, in order, from the same
        // socket.
        for (const std::string& datagram : m_answers(id))
            ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }

    Answers m_answers;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

// Only the answer to the request counts: a response to another request-id, another PDU type, an error status
// or bytes that merely hold the marker are passed over, both in the library's own status question and on the
// SNMP channel that carries the program's requests.
TEST_F(LumoTest, SnmpRepliesAreMatchedToTheirRequest)
{
    ASSERT_EQ(lumo.Initialize(), 0);
    // Each impostor differs from the true answer in one thing: a request-id whose last byte is
    // raised by one, error status 2, the PDU tag 0xA0 instead of 0xA2, or plain text that merely
    // contains the marker.
    auto impostors = [](const std::string& id) {
        std::string other = id;
        other.back() = static_cast<char>(other.back() + 1);
        return std::vector<std::string>{
            RawAgent::Response(other, 0, "stale"),
            RawAgent::Response(id, 2, "an error"),
            RawAgent::Response(id, 0, "a request", '\xA0'),
            "not SNMP at all @BDC PS\r\nforged",
        };
    };
    struct Case {
        const char* what;
        bool withAnswer;
    };
    // Without the answer, both paths must end in a time-out. With the answer placed after all the
    // impostors, both must pass over the impostors and return it.
    for (const Case c : {Case{"impostors only", false}, Case{"impostors, then the answer", true}}) {
        SCOPED_TRACE(c.what);
        for (const bool status : {true, false}) {
            SCOPED_TRACE(status ? "status question" : "program's request");
            // A new agent each round, since each agent answers only its first request; the table
            // is rewritten with the new port.
            RawAgent agent([&](const std::string& id) {
                std::vector<std::string> datagrams = impostors(id);
                if (c.withAnswer)
                    datagrams.push_back(RawAgent::Response(id, 0, "ji:NA;"));
                return datagrams;
            });
            ASSERT_GT(agent.Port(), 0);
            tallywick::test::writeFile(dir.file("printers.ini"), "[Raw]\nDriver=ORVAN Morvi 44\nDevice=snmp://127.0.0.1:" +
                                                                     std::to_string(agent.Port()) + "\n");
            const int channel = lumo.OpenChannel(1, "Raw", LUMO_CHANNEL_SNMP);
            ASSERT_GT(channel, 0);
            std::string reply;
            int result = 0;
            if (status) {
                std::array<char, 512> buffer{};
                int size = 512;
                result = lumo.GetStatus(channel, buffer.data(), &size);
                if (result > 0)
                    reply.assign(buffer.data(), static_cast<size_t>(result));
            } else {
                const std::string request = SnmpJobRequest();
                ASSERT_EQ(lumo.Send(channel, request.data(), static_cast<int>(request.size())),
                          static_cast<int>(request.size()));
                // A short limit keeps the impostors-only case from waiting long before its
                // time-out.
                result = lumo.ReceiveReply(channel, &reply, 1500);
            }
            if (c.withAnswer) {
                ASSERT_GT(result, 0);
                EXPECT_NE(reply.find("ji:NA;"), std::string::npos) << reply;
            } else {
                EXPECT_EQ(result, LUMO_E_TIMEOUT) << reply;
            }
            lumo.CloseChannel(channel);
        }
    }
    EXPECT_EQ(lumo.Release(), 0);
}

// libLumo finds a CUPS queue's printer from the queue's device URI, over TCP and over SNMP.
TEST(LumoCups, FindsThePrinterOfACupsQueue)
{
    // Starts a scheduler of the test's own; the test is skipped rather than failed when that
    // cannot run.
    tallywick::test::PrivateCups cups;
    if (!cups.Running())
        GTEST_SKIP() << "no private CUPS scheduler could be started: " << cups.WhyNot();
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    const std::string ppd = tallywick::test::PrivateCups::DriverPpd("Morvi 44");
    std::string output;
    ASSERT_TRUE(cups.AddQueue("Morvi_tcp", ppd, "socket://127.0.0.1:" + std::to_string(sim.First().tcpPort),
                              &output))
        << output;
    ASSERT_TRUE(cups.AddQueue("Morvi_snmp", ppd, "snmp://127.0.0.1:" + std::to_string(sim.First().snmpPort)));
    // The table variable is removed, so the library can find printers only through CUPS, reached
    // at the private server.
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv server("CUPS_SERVER", cups.Server());

    Lumo lumo;
    ASSERT_TRUE(lumo.Bound()) << ::dlerror();
    ASSERT_EQ(lumo.Initialize(), 0);
    for (const char* queue : {"Morvi_tcp", "Morvi_snmp"}) {
        std::array<char, 512> id{};
        int size = static_cast<int>(id.size());
        ASSERT_EQ(lumo.GetDeviceID(1, queue, id.data(), &size), 0) << queue;
        EXPECT_NE(std::string(id.data()).find("DES:ORVAN Morvi 44;"), std::string::npos) << id.data();
    }
    std::array<uint32_t, 8> kinds{};
    int size = sizeof kinds;
    // kinds holds 32 bytes. Each entry takes two uint32 slots, so kinds[0] is the first entry's
    // kind. The SNMP queue offers one channel.
    ASSERT_EQ(lumo.GetAvailableChannel(1, "Morvi_snmp", kinds.data(), &size), 1);
    EXPECT_EQ(kinds[0], static_cast<uint32_t>(LUMO_CHANNEL_SNMP));
    size = 0;
    EXPECT_EQ(lumo.GetAvailableChannel(1, "Not_there", nullptr, &size), LUMO_E_NO_PRINTER);
    EXPECT_EQ(lumo.Release(), 0);
}

// libLumo asks for the queue on every call; the table behind it is read once while it stays the same.
TEST_F(LumoTest, TableIsNotReadAgainOnEveryCall)
{
    SimProcess sim = StartPrinter();
    ASSERT_TRUE(sim.Ready());
    WriteTable(sim);
    // Counts opens of the table file from here on.
    tallywick::test::OpenCounter opens(dir.file("printers.ini"));
    ASSERT_TRUE(opens.Watching());
    ASSERT_EQ(lumo.Initialize(), 0);
    for (int i = 0; i < 5; ++i) {
        int size = 0;
        EXPECT_EQ(lumo.GetAvailableChannel(1, "Both", nullptr, &size), LUMO_E_SIZE);
        const int channel = lumo.OpenChannel(1, "Tcp", LUMO_CHANNEL_COMMAND);
        EXPECT_GT(channel, 0);
        lumo.CloseChannel(channel);
    }
    // Five rounds of two calls each, yet at most one open of the unchanged table is allowed.
    EXPECT_LE(opens.Take(), 1) << "ten calls, at most one read of the table";
    EXPECT_EQ(lumo.Release(), 0);
}
