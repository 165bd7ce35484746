// The bytes Tallywick builds and parses itself: the SNMP command request, the status block, the job
// information reply and the reply marker.
#include "comm/CJobInfoReply.h"
#include "comm/CReplyMarker.h"
#include "comm/CSnmpCommandRequest.h"
#include "comm/CStatusReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tallywick::comm::CJobInfoReply;
using tallywick::comm::CReplyMarker;
using tallywick::comm::CSnmpCommandRequest;
using tallywick::comm::CStatusReply;

namespace {

// Five payload bytes carried inside the request; the length arithmetic in the tests below assumes
// this five-byte size.
const std::vector<uint8_t> kJobInfoRequest3 = {0x6A, 0x69, 0x01, 0x00, 0x03};

// Copies the characters with no terminating zero, so the vector's size equals the text's length.
std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace

TEST(SnmpCommandRequest, JobInformationRequestWithTheDefaultCommunityIs52Bytes)
{
    // Traced by BER tags: 0x30 with length 0x32 = 50 covers everything after its two header bytes;
    // community length 6 sits at offset 6; 0xA0 opens a PDU of 0x25 = 37 bytes; the object
    // identifier 0x06 0x14 has 20 bytes, 15 fixed ones and then the five payload bytes; 05 00 ends
    // the request with a null value.
    const std::vector<uint8_t> expected = {0x30, 0x32, 0x02, 0x01, 0x00, 0x04, 0x06, 'm',  'o',  's',  'a',
                                           'i',  'c',  0xA0, 0x25, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02,
                                           0x01, 0x00, 0x30, 0x1A, 0x30, 0x18, 0x06, 0x14, 0x2B, 0x06, 0x01,
                                           0x04, 0x01, 0xE4, 0x35, 0x01, 0x02, 0x02, 0x2C, 0x01, 0x01, 0x02,
                                           0x01, 0x6A, 0x69, 0x01, 0x00, 0x03, 0x05, 0x00};
    std::vector<uint8_t> request;
    // Build fills `request` and returns its length; 52 = 5 payload + 41 fixed + 6 community.
    EXPECT_EQ(CSnmpCommandRequest::Build("mosaic", kJobInfoRequest3.data(), kJobInfoRequest3.size(), request),
              52);
    EXPECT_EQ(request, expected);
}

// For payload length 5 and community length c, the total is 5 + 41 + c and the outer length is two
// less, 5 + 39 + c; with c = 6 these give the 52 and 0x32 above.
TEST(SnmpCommandRequest, CommunityLengthMovesEveryLaterByte)
{
    // The empty community is included, so a zero community length must still produce a well-formed
    // request.
    for (const std::string community : {"", "pub", "a-much-longer-community-name"}) {
        SCOPED_TRACE(community);
        const size_t c = community.size();
        std::vector<uint8_t> request;
        ASSERT_EQ(CSnmpCommandRequest::Build(community, kJobInfoRequest3.data(), 5, request),
                  static_cast<int>(5 + 41 + c));
        EXPECT_EQ(request[1], 5 + 39 + c);
        EXPECT_EQ(request[6], c);
        EXPECT_EQ(std::string(request.begin() + 7, request.begin() + 7 + static_cast<long>(c)), community);
        EXPECT_EQ(request[7 + c], 0xA0); // offset 13 moves by c - 6
        // The PDU length is 5 + 32 = 37 whatever the community, because the community lies outside
        // the PDU.
        EXPECT_EQ(request[8 + c], 5 + 32);
        // Whatever the community, the last two bytes are the null value 05 00.
        EXPECT_EQ(request.back(), 0x00);
        EXPECT_EQ(request[request.size() - 2], 0x05);
    }
}

TEST(SnmpCommandRequest, RefusesWhatSingleByteLengthsCannotCarry)
{
    std::vector<uint8_t> request;
    // A payload byte of 0x80 makes Build fail, and the check below shows `request` is left empty.
    const std::vector<uint8_t> highByte = {0x6A, 0x69, 0x01, 0x00, 0x80};
    EXPECT_EQ(CSnmpCommandRequest::Build("mosaic", highByte.data(), highByte.size(), request), -1);
    EXPECT_TRUE(request.empty());

    // N + 39 + C may reach 127 and no further.
    const std::vector<uint8_t> longest(82, 0x41);
    // Generalised, the total is N + 41 + C: 82 + 41 + 6 = 129, and the outer length 82 + 39 + 6 =
    // 127 still fits in one byte.
    EXPECT_EQ(CSnmpCommandRequest::Build("mosaic", longest.data(), longest.size(), request), 82 + 47);
    EXPECT_EQ(request[1], 127);
    const std::vector<uint8_t> tooLong(83, 0x41);
    // 83 + 39 + 6 = 128 exceeds 127, so Build returns -1.
    EXPECT_EQ(CSnmpCommandRequest::Build("mosaic", tooLong.data(), tooLong.size(), request), -1);
    // The same limit holds through the community: 5 + 39 + 84 = 128 fails, while 5 + 39 + 83 = 127
    // succeeds with 129 bytes.
    EXPECT_EQ(CSnmpCommandRequest::Build(std::string(84, 'c'), kJobInfoRequest3.data(), 5, request), -1);
    EXPECT_EQ(CSnmpCommandRequest::Build(std::string(83, 'c'), kJobInfoRequest3.data(), 5, request),
              5 + 41 + 83);
    // An empty payload is refused as well.
    EXPECT_EQ(CSnmpCommandRequest::Build("mosaic", kJobInfoRequest3.data(), 0, request), -1);
}

// A block starts with a 16-bit little-endian length L of the bytes after it, followed by fields of
// type, length and data; type 0x01 carries the status code and 0x1F the serial. `kept` is Parse's
// expected result, and `statusCode` is -1 when no code is read.
struct StatusCase {
    const char* name;
    std::vector<uint8_t> block; // exactly the received bytes
    bool kept;
    int statusCode;
    std::string serial;
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusBlock : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusBlock, ParsesOrRejects)
{
    const StatusCase& c = GetParam();
    CStatusReply reply;
    // HasBlock must agree with Parse's result, and both getters are checked even when Parse fails.
    EXPECT_EQ(reply.Parse(c.block.data(), c.block.size()), c.kept);
    EXPECT_EQ(reply.HasBlock(), c.kept);
    EXPECT_EQ(reply.GetStatusCode(), c.statusCode);
    EXPECT_EQ(reply.GetSerialNumber(), c.serial);
}

// The serial reported when no usable serial is held: ten '0' characters.
const std::string kNoSerial = "0000000000";

// The cases trace L: in CodeAndSerial, 10 = 3 status bytes + 7 serial bytes. With L = 11, one byte
// too few is received. With L = 5, the serial data runs past the block even though those bytes
// were received. With L = 4, the block ends between a field's type and its length. An L of 0 and a
// single byte are rejected. The first field of each type wins, other types are skipped whole, and
// a status field with no data is kept, leaving the code at -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBlock,
    testing::Values(
        StatusCase{"CodeAndSerial",
                   {0x0A, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A', 'B', '1', '2', '3'},
                   true,
                   4,
                   "AB123"},
        StatusCase{"NoSerialField", {0x03, 0x00, 0x01, 0x01, 0x09}, true, 9, kNoSerial},
        StatusCase{"EmptySerialField", {0x05, 0x00, 0x01, 0x01, 0x00, 0x1F, 0x00}, true, 0, kNoSerial},
        StatusCase{
            "FirstOccurrenceCounts",
            {0x0E, 0x00, 0x1F, 0x02, 'S', '1', 0x01, 0x01, 0x05, 0x1F, 0x02, 'S', '2', 0x01, 0x01, 0x06},
            true,
            5,
            "S1"},
        StatusCase{"OtherTypesSkipped",
                   {0x0B, 0x00, 0x07, 0x02, 0x1F, 0x01, 0x1F, 0x02, 'Q', '7', 0x01, 0x01, 0xFF},
                   true,
                   255,
                   "Q7"},
        StatusCase{"ZeroLength", {0x00, 0x00, 0x01, 0x01, 0x04}, false, -1, kNoSerial},
        StatusCase{"LengthPastReceivedBytes",
                   {0x0B, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A', 'B', '1', '2', '3'},
                   false,
                   -1,
                   kNoSerial},
        StatusCase{"FieldPastBlock",
                   {0x05, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A', 'B', '1', '2', '3'},
                   false,
                   -1,
                   kNoSerial},
        StatusCase{"FieldHeaderCutByBlock", {0x04, 0x00, 0x01, 0x01, 0x04, 0x1F}, false, -1, kNoSerial},
        StatusCase{"StatusFieldWithoutData", {0x02, 0x00, 0x01, 0x00}, true, -1, kNoSerial},
        StatusCase{"OneByte", {0x0A}, false, -1, kNoSerial}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// Block size 4 + 255 + 3 = 262 gives L = 260, so block[0] = 0x04 and block[1] = 0x01.
TEST(StatusBlockLength, SixteenBitLittleEndianLengthIsRead)
{
    // L = 0x0104 = 260: a serial field of 255 data bytes, then the status field.
    std::vector<uint8_t> block = {0, 0, 0x1F, 0xFF};
    // Grows the block to 259 bytes, which fills the 255 serial data bytes with 'Z'.
    block.resize(2 + 2 + 255, 'Z');
    block.push_back(0x01);
    block.push_back(0x01);
    block.push_back(0x2A);
    // L is computed from the final size and excludes the two length bytes themselves.
    block[0] = static_cast<uint8_t>((block.size() - 2) & 0xFF);
    block[1] = static_cast<uint8_t>((block.size() - 2) >> 8);
    CStatusReply reply;
    ASSERT_TRUE(reply.Parse(block.data(), block.size()));
    EXPECT_EQ(reply.GetStatusCode(), 0x2A);
    // Only the first 15 of the 255 serial bytes are kept.
    EXPECT_EQ(reply.GetSerialNumber(), std::string(15, 'Z'));
}

TEST(StatusBlockParse, AFailedParseDropsTheBlockHeldBefore)
{
    const std::vector<uint8_t> good = {0x03, 0x00, 0x01, 0x01, 0x04};
    const std::vector<uint8_t> bad = {0x00, 0x00};
    CStatusReply reply;
    ASSERT_TRUE(reply.Parse(good.data(), good.size()));
    EXPECT_FALSE(reply.Parse(bad.data(), bad.size()));
    // A failed Parse discards the earlier block, so the code returns to -1 instead of keeping the
    // previous 4.
    EXPECT_EQ(reply.GetStatusCode(), -1);
}

struct SerialCase {
    const char* name;
    std::string field;
    std::string serial;
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

class SerialForm : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialForm, IsKeptAsAtMostFifteenFileSafeCharacters)
{
    const SerialCase& c = GetParam();
    // A block holding only a serial field; every field here is at most 20 bytes, so its length
    // fits in one byte.
    std::vector<uint8_t> block = {0, 0, 0x1F, static_cast<uint8_t>(c.field.size())};
    block.insert(block.end(), c.field.begin(), c.field.end());
    // A single length byte is enough for these small blocks, and block[1] stays 0.
    block[0] = static_cast<uint8_t>(block.size() - 2);
    CStatusReply reply;
    ASSERT_TRUE(reply.Parse(block.data(), block.size()));
    EXPECT_EQ(reply.GetSerialNumber(), c.serial);
}

// The serial is cut to 15 characters and trailing zero bytes are dropped; an all-zero field reads
// as kNoSerial. Each '/', '\\', blank, control byte and non-ASCII byte becomes '_', so a two-byte
// non-ASCII character yields two underscores, while dots are kept.
INSTANTIATE_TEST_SUITE_P(Cases, SerialForm,
                         testing::Values(SerialCase{"Plain", "K640-0042", "K640-0042"},
                                         SerialCase{"Fifteen", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
                                         SerialCase{"LongerIsCut", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
                                         SerialCase{"ZeroPadded", std::string("AB12\0\0\0\0", 8), "AB12"},
                                         SerialCase{"AllZero", std::string(6, '\0'), "0000000000"},
                                         SerialCase{"Separators", "../a/b\\c", ".._a_b_c"},
                                         SerialCase{"BlanksAndControls", "A B\tC\r\n", "A_B_C__"},
                                         SerialCase{"NonAscii", "S\xC3\xA9N", "S__N"}),
                         [](const testing::TestParamInfo<SerialCase>& info) { return info.param.name; });

// The record text runs from after "ji:" to the first ';'. Hex digits 0–1 give the count (0A = 10),
// digits 4–7 the job number (01A3), and digits 8–11 CodeB (0001).
TEST(JobInfoReply, RecordFieldsAreReadFromTheText)
{
    const auto text = bytes("ji:0A0001A3000100;xyz");
    CJobInfoReply reply;
    ASSERT_TRUE(reply.Parse(text.data(), text.size()));
    EXPECT_EQ(reply.RecordText(), "0A0001A3000100");
    EXPECT_EQ(reply.RecordCount(), 10);
    EXPECT_EQ(reply.JobNumber(), 0x01A3);
    EXPECT_EQ(reply.CodeB(), 1);
}

// Each of these texts is rejected, and a rejected reply leaves no record text and a count of 0.
TEST(JobInfoReply, RepliesWithoutARecord)
{
    for (const std::string text :
         {"ji:NA;", "xx:0A0001A3000100;", "ji:0A00:NA01A3;", "", "0A;ji:0A0001A3000100"}) {
        SCOPED_TRACE(text);
        CJobInfoReply reply;
        // An empty string passes a size of 0.
        EXPECT_FALSE(reply.Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        EXPECT_TRUE(reply.RecordText().empty());
        EXPECT_EQ(reply.RecordCount(), 0);
    }
}

TEST(JobInfoReply, ATextAfterTheSemicolonIsIgnored)
{
    // Text before "ji:" is passed over, and ":NA" after the ending ';' does not reject the record
    // as it does inside one.
    const auto text = bytes("@BDC PS\r\nji:0201FFFF0003;:NA");
    CJobInfoReply reply;
    ASSERT_TRUE(reply.Parse(text.data(), text.size()));
    EXPECT_EQ(reply.RecordCount(), 2);
    EXPECT_EQ(reply.JobNumber(), 0xFFFF);
    EXPECT_EQ(reply.CodeB(), 3);
}

// Parse is given 512 bytes with no ';' inside them, so the record ends at the size: 512 − 3 = 509
// characters, and the "BC;" lying beyond is never read.
TEST(JobInfoReply, AFullBufferWithoutZeroEndsAtItsCapacity)
{
    // 512 bytes of reply with no terminating zero, followed in memory by text that must never be read.
    std::string memory = "ji:05";
    memory.resize(512, 'A');
    memory += "BC;more";
    CJobInfoReply reply;
    ASSERT_TRUE(reply.Parse(reinterpret_cast<const uint8_t*>(memory.data()), 512));
    EXPECT_EQ(reply.RecordText().size(), 509u);
    EXPECT_EQ(reply.RecordText().find('B'), std::string::npos);
}

TEST(JobInfoReply, AShortRecordReadsOnlyTheDigitsThere)
{
    // The count still comes from "0A"; "G1" is not hex and CodeB's digits are absent, so both read
    // as 0.
    const auto text = bytes("ji:0A00G1;");
    CJobInfoReply reply;
    ASSERT_TRUE(reply.Parse(text.data(), text.size()));
    EXPECT_EQ(reply.RecordCount(), 10);
    EXPECT_EQ(reply.JobNumber(), 0); // "G1" is no number
    EXPECT_EQ(reply.CodeB(), 0);
}

// The marker is 9 bytes long, so at 503 it ends exactly at byte 512 yet is still not found; in
// this 512-byte buffer, starts after 502 are not matched.
TEST(ReplyMarker, FoundOnlyAtStartPositionsUpTo502)
{
    const std::string marker = "@BDC PS\r\n";
    for (const size_t at : {size_t(0), size_t(40), size_t(502), size_t(503)}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> work(512, 0);
        // Copies only what fits before the end of the buffer.
        std::copy(marker.begin(), marker.begin() + static_cast<long>(std::min(marker.size(), 512 - at)),
                  work.begin() + static_cast<long>(at));
        EXPECT_EQ(CReplyMarker::Find(work.data(), work.size()), at <= 502 ? static_cast<int>(at) : -1);
    }
}

TEST(ReplyMarker, AllNineBytesMustMatchAndTheFirstMatchCounts)
{
    // One copy ends in '_' instead of '\n', and the other lacks the '\r', so neither is a full
    // match.
    const auto partial = bytes("xx@BDC PS\r_@BDC PS\n");
    EXPECT_EQ(CReplyMarker::Find(partial.data(), partial.size()), -1);
    const auto twice = bytes("ab@BDC PS\r\n@BDC PS\r\n");
    // The copy at 11 is ignored because the one at 2 comes first.
    EXPECT_EQ(CReplyMarker::Find(twice.data(), twice.size()), 2);
    EXPECT_EQ(CReplyMarker::Find(twice.data(), 10), -1); // a marker cut by the size is no marker
}
