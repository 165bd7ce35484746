// The agent's BER decoder and encoder: the command request as Tallywick builds it, malformed input, and
// responses a real SNMP client reads.
#include <gtest/gtest.h>

#include "tools/printer-sim/SnmpCodec.h"

using tallywick::tools::SnmpCodec;
using tallywick::tools::SnmpOid;
using tallywick::tools::SnmpRequest;

namespace
{

// The job information request for record 3 wrapped in an SNMP command request, 52 bytes.
const std::vector<uint8_t> kJobRequest = {0x30, 0x32, 0x02, 0x01, 0x00, 0x04, 0x06, 'm',  'o',  's',  'a',
                                          'i',  'c',  0xA0, 0x25, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02,
                                          0x01, 0x00, 0x30, 0x1A, 0x30, 0x18, 0x06, 0x14, 0x2B, 0x06, 0x01,
                                          0x04, 0x01, 0xE4, 0x35, 0x01, 0x02, 0x02, 0x2C, 0x01, 0x01, 0x02,
                                          0x01, 0x6A, 0x69, 0x01, 0x00, 0x03, 0x05, 0x00};

// The object identifier that kJobRequest carries; the tests compare decoded names against it and
// encode requests from it.
const SnmpOid kJobOid = {1, 3, 6, 1, 4, 1, 12853, 1, 2, 2, 44, 1, 1, 2, 1, 0x6A, 0x69, 1, 0, 3};

} // namespace

// Each header field and the single variable name are checked, so a decoder that skipped or misread
// any element would fail here.
TEST(SnmpCodec, DecodesTheCommandRequestByteForByte)
{
    ASSERT_EQ(kJobRequest.size(), 52u);
    SnmpRequest request;
    ASSERT_TRUE(SnmpCodec::DecodeRequest(kJobRequest.data(), kJobRequest.size(), &request));
    EXPECT_EQ(request.version, 0);
    EXPECT_EQ(request.community, "mosaic");
    EXPECT_EQ(request.pduType, SnmpCodec::GetRequest);
    EXPECT_EQ(request.requestId, 1);
    ASSERT_EQ(request.names.size(), 1u);
    EXPECT_EQ(request.names[0], kJobOid);
}

// The encoder must reproduce the same 52 bytes, which pins encoder and decoder to one layout in
// both directions.
TEST(SnmpCodec, EncodedGetRequestMatchesTheFixedLayout)
{
    EXPECT_EQ(SnmpCodec::EncodeGetRequest("mosaic", 1, kJobOid), kJobRequest);
}

// Every proper prefix, from 0 up to 51 bytes (the empty one included), must be refused, and each
// failure reports its size.
TEST(SnmpCodec, RejectsEveryTruncation)
{
    for (size_t size = 0; size < kJobRequest.size(); ++size) {
        SnmpRequest request;
        EXPECT_FALSE(SnmpCodec::DecodeRequest(kJobRequest.data(), size, &request)) << "size " << size;
    }
}

// Each case overwrites one byte in a fresh copy of the request, so exactly one element is broken
// per run; the case's text names what that byte now claims.
TEST(SnmpCodec, RejectsMalformedParts)
{
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"not a sequence", 0, 0x31},
        {"length beyond the datagram", 1, 0x40},
        {"indefinite length", 1, 0x80},
        {"five length bytes", 1, 0x85},
        {"version not an integer", 2, 0x04},
        {"community not a string", 5, 0x02},
        {"a response instead of a request", 13, 0xA2},
        {"a trap", 13, 0xA4},
        {"object identifier tag", 28, 0x04},
        {"last sub-identifier cut off", 49, 0x83},
        {"multi-byte tag", 24, 0x3F},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = kJobRequest;
        bytes[c.offset] = c.value;
        SnmpRequest request;
        EXPECT_FALSE(SnmpCodec::DecodeRequest(bytes.data(), bytes.size(), &request)) << c.what;
    }
    // Null data with a nonzero size must be refused rather than read.
    SnmpRequest request;
    EXPECT_FALSE(SnmpCodec::DecodeRequest(nullptr, 10, &request));
}

// A 150-byte community pushes the outer length past 127, so BER needs the long form: 0x81 followed
// by one length byte.
TEST(SnmpCodec, AcceptsLongFormLengthsAndWideRequestIds)
{
    // The same message with a two-byte long-form outer length and a request-id of 0x12345678.
    const std::vector<uint8_t> bytes =
        SnmpCodec::EncodeGetRequest(std::string(150, 'c'), 0x12345678, kJobOid);
    ASSERT_EQ(bytes[1], 0x81);
    SnmpRequest request;
    ASSERT_TRUE(SnmpCodec::DecodeRequest(bytes.data(), bytes.size(), &request));
    EXPECT_EQ(request.community, std::string(150, 'c'));
    EXPECT_EQ(request.requestId, 0x12345678);
    EXPECT_EQ(request.names.at(0), kJobOid);
}

// The values sit on two's-complement byte boundaries: 127 and 128, 255 and 256, and -128 and -129
// each need a different number of content bytes, and the int32 limits need four.
TEST(SnmpCodec, IntegersRoundTripWithTheirSign)
{
    for (const int64_t id :
         {0LL, 1LL, 127LL, 128LL, 255LL, 256LL, -1LL, -128LL, -129LL, 2147483647LL, -2147483648LL}) {
        const std::vector<uint8_t> bytes = SnmpCodec::EncodeGetRequest("mosaic", id, kJobOid);
        SnmpRequest request;
        ASSERT_TRUE(SnmpCodec::DecodeRequest(bytes.data(), bytes.size(), &request)) << id;
        EXPECT_EQ(request.requestId, id);
    }
}

TEST(SnmpCodec, ResponseCarriesTheValueOrTheError)
{
    SnmpRequest request;
    ASSERT_TRUE(SnmpCodec::DecodeRequest(kJobRequest.data(), kJobRequest.size(), &request));
    // The 300-byte value needs a two-byte long-form length, and so does every enclosing sequence.
    const std::string value(300, 'x'); // longer than 127: long-form lengths all the way up
    const std::vector<uint8_t> ok = SnmpCodec::EncodeResponse(request, SnmpCodec::NoError, 0, {value});
    ASSERT_GT(ok.size(), value.size());
    EXPECT_EQ(ok[0], 0x30);
    // The value's bytes must be the last bytes of the datagram, after every header and length.
    EXPECT_EQ(std::string(ok.end() - static_cast<long>(value.size()), ok.end()),
              value); // the value comes last

    // Although a value is passed, the error response must carry the request's variable binding
    // unchanged, so its length bytes equal the request's.
    const std::vector<uint8_t> error = SnmpCodec::EncodeResponse(request, SnmpCodec::NoSuchName, 1, {value});
    // Same shape as the request, with error-status 2, error-index 1 and the type of a response.
    std::vector<uint8_t> expected = kJobRequest;
    // Only three bytes differ from the request: the PDU tag, error-status and error-index, at the
    // offsets the malformed-input cases also use.
    expected[13] = 0xA2;
    expected[20] = 2;
    expected[23] = 1;
    EXPECT_EQ(error, expected);
}
