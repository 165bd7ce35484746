// The command object over scripted communication libraries: channel choice, the command and SNMP exchanges
// with their pauses, the status query and the device-ID check.
#include "ScriptedLibrary.h"

#include "comm/CLumoapiCommand.h"
#include "comm/CStatusReply.h"
#include "comm/LumoLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tallywick::comm::CLumoapiCommand;
using tallywick::comm::CStatusReply;
using tallywick::comm::LumoLibrary;
using tallywick::test::bytesOf;
using tallywick::test::ScriptedLibrary;

namespace {

constexpr uint32_t kDirect = 0x10010003;
constexpr uint32_t kSnmp = 4;
constexpr uint32_t kCommand = 0x10000005;
const std::vector<uint8_t> kRequest3 = {0x6A, 0x69, 0x01, 0x00, 0x03};
const std::string kPrinter = "Lusen 24 on desk";

class Command : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.LoadLibraryFromPath(scripted.path())) << library.LastError();
    }

    // A command object whose pauses are recorded instead of slept.
    CLumoapiCommand command(int kind = -1)
    {
        CLumoapiCommand object(&library, kind);
        object.SetPause([this](int ms) { pauses.push_back(ms); });
        return object;
    }

    ScriptedLumoScript& script() { return scripted.script(); }

    ScriptedLibrary scripted;
    LumoLibrary library;
    std::vector<int> pauses;
    uint8_t reply[512] = {};
};

} // namespace

struct ChannelCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> list;
    int expected;
};

void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelChoice : public Command, public testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelChoice, PicksTheDirectKindFirstThenSnmpWhenAllThreeBitsAreSet)
{
    scripted.setChannels(GetParam().list);
    EXPECT_EQ(command().ChooseChannelKind(kPrinter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChannelChoice,
    testing::Values(ChannelCase{"SnmpUsableDirectNot", {{kSnmp, 7}, {kDirect, 3}}, int(kSnmp)},
                    ChannelCase{"BothUsableDirectListedLast", {{kSnmp, 7}, {kDirect, 7}}, int(kDirect)},
                    ChannelCase{"ExtraBitsDoNotMatter", {{kDirect, 0xFF}}, int(kDirect)},
                    ChannelCase{"NoneWithAllThreeBits", {{kDirect, 6}, {kSnmp, 5}}, 0},
                    ChannelCase{"OnlyKindsWeDoNotUse", {{kCommand, 7}, {0x99, 7}}, 0},
                    ChannelCase{"EmptyList", {}, 0}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

TEST_F(Command, SizeQuestionAnsweredWithoutMinusFourIsTheResultOrNoKind)
{
    for (const auto& [answer, expected] :
         std::vector<std::pair<int, int>>{{0, 0}, {-7, -7}, {4, 0}, {1, 0}}) {
        SCOPED_TRACE(answer);
        script().sizeQuestionResult = answer;
        script().openCalls = 0;
        EXPECT_EQ(command().ChooseChannelKind(kPrinter), expected);
        // No kind, no channel: the library's open is never called.
        int kind = 99;
        EXPECT_EQ(command().OpenPrinterChannel(kPrinter, &kind), -1);
        EXPECT_EQ(kind, 99);
        EXPECT_EQ(command().ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -1);
        EXPECT_EQ(script().openCalls, 0);
    }
}

TEST_F(Command, ListAnswersThatCannotBeBelieved)
{
    script().listResult = -3;
    EXPECT_EQ(command().ChooseChannelKind(kPrinter), -3);

    script().listResult = 0;
    EXPECT_EQ(command().ChooseChannelKind(kPrinter), 0);

    // More entries claimed than the size allowed: only those inside the buffer are looked at.
    scripted.setChannels({{kSnmp, 7}});
    script().listResult = 400;
    EXPECT_EQ(command().ChooseChannelKind(kPrinter), int(kSnmp));

    for (const int size : {-8, 1 << 30}) {
        scripted.setChannels({{kDirect, 7}});
        script().sizeQuestionSize = size;
        EXPECT_EQ(command().ChooseChannelKind(kPrinter), 0);
    }
}

TEST_F(Command, OpenPrinterChannelChoosesOnceAndHandsTheKindBack)
{
    scripted.setChannels({{kSnmp, 7}});
    CLumoapiCommand object = command();
    int kind = 0;
    EXPECT_EQ(object.OpenPrinterChannel(kPrinter, &kind), 7);
    EXPECT_EQ(kind, int(kSnmp));
    EXPECT_EQ(script().openedKind, int(kSnmp));

    // A remembered kind is opened as it is, without asking the library for its list again.
    scripted.setChannels({});
    EXPECT_EQ(command(int(kDirect)).OpenPrinterChannel(kPrinter), 7);
    EXPECT_EQ(script().openedKind, int(kDirect));

    script().openResult = -5;
    EXPECT_EQ(command(int(kDirect)).OpenPrinterChannel(kPrinter), -5);
    command().ClosePrinterChannel(7);
    EXPECT_EQ(script().closedChannel, 7);
}

TEST(CommandWithoutLibrary, EveryOperationFails)
{
    CLumoapiCommand command(nullptr, 0x10010003);
    uint8_t reply[512] = {};
    CStatusReply status;
    EXPECT_EQ(command.ChooseChannelKind("p"), -1);
    EXPECT_EQ(command.OpenPrinterChannel("p"), -1);
    EXPECT_EQ(command.ExchangeCommand("p", reply, 5, reply, 512, 10000), -1);
    EXPECT_EQ(command.QueryStatus(1, status), -1);
    EXPECT_EQ(command.CheckDeviceId("p", "Lusen 24"), 0);
    command.ClosePrinterChannel(1);
}

TEST_F(Command, CommandChannelExchangeSendsTheBytesUnchangedAndReadsUntilAnAnswer)
{
    script().chunkCount = 0;
    scripted.addChunk({}, 0);
    scripted.addChunk({}, 0);
    scripted.addChunk(bytesOf("ji:0A0001A3000100;"));
    CLumoapiCommand object = command();
    const int result = object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000);

    EXPECT_EQ(result, 18);
    EXPECT_EQ(object.ChannelKind(), int(kDirect)); // remembered: the command kind is only what is opened
    EXPECT_EQ(script().openedKind, int(kCommand));
    EXPECT_EQ(scripted.sent(), kRequest3);
    EXPECT_EQ(script().receiveCalls, 3);
    EXPECT_EQ(script().receiveSizes[2], 512);
    EXPECT_EQ(script().lastTimeout, 10000);
    EXPECT_STREQ(reinterpret_cast<const char*>(reply), "ji:0A0001A3000100;");
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(script().closeCalls, 1);
    EXPECT_EQ(script().closedChannel, 7);
}

TEST_F(Command, FailuresStillCloseTheChannel)
{
    // A send that fails: its result, one pause, no reading.
    script().sendResult = 0;
    EXPECT_EQ(command().ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), 0);
    EXPECT_EQ(script().receiveCalls, 0);
    EXPECT_EQ(pauses, std::vector<int>{100});
    EXPECT_EQ(script().closeCalls, 1);

    // A read that fails: the library's value, both pauses.
    pauses.clear();
    script().sendResult = 5;
    scripted.addChunk({}, -9);
    EXPECT_EQ(command().ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -9);
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(script().closeCalls, 2);

    // A channel that does not open: -1, nothing sent, nothing to close.
    script().openResult = 0;
    script().sendCalls = 0;
    EXPECT_EQ(command().ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -1);
    EXPECT_EQ(script().sendCalls, 0);
    EXPECT_EQ(script().closeCalls, 2);
}

TEST_F(Command, SnmpExchangeSendsTheRequestAndCopiesTheReplyFromTheMarker)
{
    std::vector<uint8_t> withoutMarker = bytesOf("0\x82 SNMP response without the reply text");
    std::vector<uint8_t> response = bytesOf("0\x3a\x02\x01\x00\x04\x06mosaic\xa2 envelope ");
    const size_t markerAt = response.size();
    for (const uint8_t b : bytesOf("@BDC PS\r\nji:0A0001A3000100;"))
        response.push_back(b);
    scripted.addChunk(withoutMarker);
    scripted.addChunk({}, 0);
    scripted.addChunk(response);

    CLumoapiCommand object = command(int(kSnmp));
    const int result = object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000);

    EXPECT_EQ(result, static_cast<int>(response.size())); // the read's count, not the copied length
    EXPECT_EQ(script().openedKind, int(kSnmp));
    const std::vector<uint8_t> sent = scripted.sent();
    ASSERT_EQ(sent.size(), 52u);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 45, sent.begin() + 50), kRequest3);
    EXPECT_EQ(script().receiveCalls, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply)), "@BDC PS\r\nji:0A0001A3000100;");
    EXPECT_EQ(response.size() - markerAt, std::strlen(reinterpret_cast<const char*>(reply)));
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(script().closeCalls, 1);
}

TEST_F(Command, SnmpMarkerAt503OrLaterIsNotFound)
{
    std::vector<uint8_t> late(503, 'x');
    for (const uint8_t b : bytesOf("@BDC PS\r\n"))
        late.push_back(b);
    scripted.addChunk(late);
    // The library's answers then run out (-1): the reading ends with that.
    EXPECT_EQ(command(int(kSnmp)).ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -1);
    EXPECT_EQ(script().receiveCalls, 2);
    EXPECT_EQ(reply[0], 0);
}

TEST_F(Command, SnmpSizeKeepsWhatTheLibraryLeavesButNeverPastTheWorkBuffer)
{
    std::vector<uint8_t> noMarker = bytesOf("no marker here");
    std::vector<uint8_t> response = bytesOf("@BDC PS\r\nji:NA;");
    // The library shrinks the size to 15: the marker at 0 gives m = 15, not below it, so nothing is copied.
    scripted.addChunk(noMarker, std::nullopt, 15);
    scripted.addChunk(response, std::nullopt, 15);
    EXPECT_EQ(command(int(kSnmp)).ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), 15);
    EXPECT_EQ(script().receiveSizes[0], 512);
    EXPECT_EQ(script().receiveSizes[1], 15);
    EXPECT_EQ(reply[0], 0);

    // A library that leaves a size beyond 512 and claims to have read more than 512 bytes.
    script().receiveCalls = 0;
    script().chunkCount = 0;
    scripted.addChunk(noMarker, std::nullopt, 4096);
    scripted.addChunk(response, 600);
    EXPECT_EQ(command(int(kSnmp)).ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), 600);
    EXPECT_EQ(script().receiveSizes[1], 512);
    EXPECT_EQ(reply[0], 0);
}

TEST_F(Command, SnmpCommunityComesFromTheSettingAndMustFit)
{
    CLumoapiCommand object = command(int(kSnmp));
    object.SetSnmpCommunity("pub");
    scripted.addChunk(bytesOf("@BDC PS\r\nji:NA;"));
    EXPECT_GT(object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), 0);
    const std::vector<uint8_t> sent = scripted.sent();
    ASSERT_EQ(sent.size(), 49u);
    EXPECT_EQ(sent[1], 5 + 39 + 3);
    EXPECT_EQ(std::string(sent.begin() + 7, sent.begin() + 10), "pub");

    // A community too long for single-byte lengths: nothing is opened or sent.
    object.SetSnmpCommunity(std::string(100, 'c'));
    script().openCalls = 0;
    EXPECT_EQ(object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -1);
    EXPECT_EQ(script().openCalls, 0);
}

// Whoever can send to the channel's port must not keep the reading going: datagrams without the reply
// marker end it after a bounded number of reads, a library that keeps answering 0 after the deadline, and a
// stop asked for after the next read.
TEST_F(Command, ReadingEndsWhateverTheLibraryKeepsDelivering)
{
    scripted.addChunk(bytesOf("0\x20 an SNMP response without the reply text"));
    script().repeatLastChunk = 1;
    EXPECT_EQ(command(int(kSnmp)).ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000),
              CLumoapiCommand::kReadingAbandoned);
    EXPECT_EQ(script().receiveCalls, CLumoapiCommand::kMostUnmatchedReads);
    EXPECT_EQ(script().closeCalls, 1);

    // Endless "nothing yet" on either kind: the deadline counts from the first read.
    for (const uint32_t kind : {kDirect, kSnmp}) {
        SCOPED_TRACE(kind);
        script().receiveCalls = 0;
        script().chunkCount = 0;
        scripted.addChunk({}, 0);
        uint32_t now = 5000;
        CLumoapiCommand object = command(int(kind));
        object.SetClock([&now] { return now += 1000; });
        EXPECT_EQ(object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000),
                  CLumoapiCommand::kReadingAbandoned);
        EXPECT_EQ(script().receiveCalls, 11); // read at 1 s, 2 s ... 11 s: past 10 s
    }

    // A stop asked for: the reading ends after the read under way.
    script().receiveCalls = 0;
    CLumoapiCommand object = command(int(kSnmp));
    object.SetStopRequest([] { return true; });
    EXPECT_EQ(object.ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000),
              CLumoapiCommand::kReadingAbandoned);
    EXPECT_EQ(script().receiveCalls, 1);
}

// The marker is looked for only in the bytes the current read delivered, never in what a longer datagram
// before it left in the work buffer.
TEST_F(Command, SnmpMarkerLeftByAnEarlierDatagramIsNotAReply)
{
    std::vector<uint8_t> longer = bytesOf("0\x30 earlier response @BDC PS\r\nji:0A0001A3000100;");
    scripted.addChunk(longer);
    scripted.addChunk(bytesOf("0\x05 abc")); // shorter: the old marker lies behind its end
    // The answers then run out (-1). Before, the second read "found" the first one's marker.
    script().chunks[0].result = 0; // the first read delivers its bytes but reports nothing yet
    EXPECT_EQ(command(int(kSnmp)).ExchangeCommand(kPrinter, kRequest3.data(), 5, reply, 512, 10000), -1);
    EXPECT_EQ(script().receiveCalls, 3);
    EXPECT_EQ(reply[0], 0);
}

namespace {

void setStatus(ScriptedLumoScript& script, const std::vector<uint8_t>& bytes, int result)
{
    std::memset(script.status, 0, sizeof script.status);
    std::memcpy(script.status, bytes.data(), std::min(bytes.size(), sizeof script.status));
    script.statusLength = static_cast<int>(std::min(bytes.size(), sizeof script.status));
    script.statusResult = result;
}

std::vector<uint8_t> statusReply(const std::string& text, const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> bytes = bytesOf(text);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

const std::vector<uint8_t> kBlock = {0x0A, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A', 'B', '1', '2', '3'};

} // namespace

TEST_F(Command, QueryStatusTakesTheBlockBehindTheFirstCrLf)
{
    setStatus(script(), statusReply("@PJL INFO STATUS\r\n", kBlock), 30);
    CStatusReply status;
    EXPECT_EQ(command().QueryStatus(7, status), 30);
    EXPECT_EQ(script().statusSizeGiven, 512);
    EXPECT_EQ(status.GetStatusCode(), 4);
    EXPECT_EQ(status.GetSerialNumber(), "AB123");

    // No CR LF: success, and the object keeps what it held.
    setStatus(script(), bytesOf("READY"), 5);
    EXPECT_EQ(command().QueryStatus(7, status), 5);
    EXPECT_EQ(status.GetSerialNumber(), "AB123");
    CStatusReply fresh;
    EXPECT_EQ(command().QueryStatus(7, fresh), 5);
    EXPECT_EQ(fresh.GetStatusCode(), -1);
    EXPECT_EQ(fresh.GetSerialNumber(), "0000000000");
}

TEST_F(Command, QueryStatusFailures)
{
    CStatusReply status;
    setStatus(script(), statusReply("S\r\n", kBlock), -2);
    EXPECT_EQ(command().QueryStatus(7, status), -2);
    setStatus(script(), statusReply("S\r\n", kBlock), 0);
    EXPECT_EQ(command().QueryStatus(7, status), 0);

    setStatus(script(), statusReply("S\r\n", {0x00, 0x00, 0x01, 0x01, 0x04}), 8);
    EXPECT_EQ(command().QueryStatus(7, status), -1);

    // A block whose length runs past the 512-byte buffer, CR LF near its end.
    std::vector<uint8_t> full(506, 'x');
    full.push_back('\r');
    full.push_back('\n');
    for (const uint8_t b : {0x08, 0x00, 0x01, 0x01})
        full.push_back(b);
    setStatus(script(), full, 512);
    EXPECT_EQ(command().QueryStatus(7, status), -1);
    EXPECT_FALSE(status.HasBlock());
}

// A status block is read only as far as the library delivered it: the zero fill behind a block cut short
// must not complete it.
TEST_F(Command, QueryStatusReadsOnlyTheDeliveredBytes)
{
    // L = 10, but only the first field and half the second arrived.
    const std::vector<uint8_t> cut = {0x0A, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A'};
    const std::vector<uint8_t> bytes = statusReply("S\r\n", cut);
    setStatus(script(), bytes, static_cast<int>(bytes.size()));
    CStatusReply status;
    EXPECT_EQ(command().QueryStatus(7, status), -1);
    EXPECT_FALSE(status.HasBlock());

    // A CR LF that only the zero fill would follow is no block either.
    const std::vector<uint8_t> crlfLast = bytesOf("S\r\n");
    setStatus(script(), crlfLast, static_cast<int>(crlfLast.size()));
    EXPECT_EQ(command().QueryStatus(7, status), -1);

    // The whole block delivered still reads.
    const std::vector<uint8_t> whole = statusReply("S\r\n", kBlock);
    setStatus(script(), whole, static_cast<int>(whole.size()));
    EXPECT_EQ(command().QueryStatus(7, status), static_cast<int>(whole.size()));
    EXPECT_EQ(status.GetSerialNumber(), "AB123");
    EXPECT_TRUE(status.HasSerialNumber());
}

struct DeviceIdCase {
    const char* name;
    std::string deviceId;
    std::string expected;
    int result;
};

void PrintTo(const DeviceIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceId : public Command, public testing::WithParamInterface<DeviceIdCase> {};

TEST_P(DeviceId, DescriptionMatchesTheDriverName)
{
    const DeviceIdCase& c = GetParam();
    ASSERT_LT(c.deviceId.size(), sizeof script().deviceId);
    std::memcpy(script().deviceId, c.deviceId.c_str(), c.deviceId.size() + 1);
    EXPECT_EQ(command().CheckDeviceId(kPrinter, c.expected), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceId,
    testing::Values(
        DeviceIdCase{"PrefixRemovedFromDescription", "MFG:ORVAN;CMD:RM;DES:ORVAN MODEL-A;", "MODEL-A", 1},
        DeviceIdCase{"PrefixNotRemovedFromDriverName", "MFG:ORVAN;DES:MODEL-A;", "ORVAN MODEL-A", 0},
        DeviceIdCase{"WholeDescription", "DES:ORVAN MODEL-A;CLS:PRINTER;", "ORVAN MODEL-A", 1},
        DeviceIdCase{"CaseCounts", "DES:ORVAN Model-A;", "MODEL-A", 0},
        DeviceIdCase{"NoClosingSemicolon", "MFG:ORVAN;DES:MODEL-A", "MODEL-A", 0},
        DeviceIdCase{"EmptyDescription", "DES:;MDL:MODEL-A;", "", 0},
        DeviceIdCase{"NothingBehindDes", "MFG:ORVAN;DES:", "", 0},
        DeviceIdCase{"NoDes", "MFG:ORVAN;MDL:MODEL-A;", "MODEL-A", 0},
        DeviceIdCase{"FirstDesCounts", "DES:Kavra 640;DES:Lusen 24;", "Lusen 24", 0},
        DeviceIdCase{"SemicolonAtTheLastByte", std::string(505, 'x') + "DES:AB;", "AB", 1},
        DeviceIdCase{"SemicolonBeyond512Bytes", std::string(506, 'x') + "DES:AB;", "AB", 0}),
    [](const testing::TestParamInfo<DeviceIdCase>& info) { return info.param.name; });

TEST_F(Command, DeviceIdThatCannotBeReadFails)
{
    std::strcpy(script().deviceId, "DES:MODEL-A;");
    script().deviceIdResult = 1;
    EXPECT_EQ(command().CheckDeviceId(kPrinter, "MODEL-A"), 0);
}
