// A bounded BER reader for the head of an SNMPv1 message: every length is checked against what is left.
#include "platform/lumo/SnmpReply.h"

#include <cstring>

namespace tallywick::platform
{

namespace
{

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kGetRequest = 0xA0;
constexpr uint8_t kGetResponse = 0xA2;
const char kReplyMarker[] = "@BDC PS\r\n";

// A cursor over [at, end) of one buffer.
struct Reader {
    const uint8_t* data;
    size_t at;
    size_t end;

    // Reads a tag and its length; on success the contents are [at, at + *length).
    bool Header(uint8_t* tag, size_t* length)
    {
        // Fewer than two bytes cannot hold a tag and a length; at never passes end, so end - at
        // cannot wrap.
        if (end - at < 2)
            return false;
        *tag = data[at++];
        const uint8_t first = data[at++];
        if (first < 0x80) {
            *length = first;
        } else {
            // In the long form the low seven bits count big-endian length bytes, so 0x82 0x01 0x2C
            // gives 0x012C = 300.
            const size_t bytes = first & 0x7F;
            if (bytes == 0 || bytes > 2 || end - at < bytes)
                return false; // no indefinite lengths, nothing longer than a datagram
            *length = 0;
            for (size_t i = 0; i < bytes; ++i)
                *length = *length << 8 | data[at++];
        }
        // The contents must fit in what is left, so callers can narrow end to them without ever
        // widening it.
        return *length <= end - at;
    }

    bool Integer(int64_t* value)
    {
        uint8_t tag = 0;
        size_t length = 0;
        if (!Header(&tag, &length) || tag != kInteger || length == 0 || length > 8)
            return false;
        // This is two's complement: the first byte's top bit seeds all ones, so FF gives -1 and 00
        // 80 gives 128.
        int64_t result = (data[at] & 0x80) ? -1 : 0;
        for (size_t i = 0; i < length; ++i)
            result = static_cast<int64_t>(static_cast<uint64_t>(result) << 8 | data[at + i]);
        at += length;
        *value = result;
        return true;
    }

    bool Skip(uint8_t expected)
    {
        uint8_t tag = 0;
        size_t length = 0;
        if (!Header(&tag, &length) || tag != expected)
            return false;
        at += length;
        return true;
    }
};

} // namespace

std::optional<SnmpReply::Pdu> SnmpReply::ReadPdu(const uint8_t* data, size_t size)
{
    if (!data)
        return std::nullopt;
    Reader reader{data, 0, size};
    uint8_t tag = 0;
    size_t length = 0;
    int64_t version = -1;
    if (!reader.Header(&tag, &length) || tag != kSequence)
        return std::nullopt;
    // From here on, reads stay inside the outer SEQUENCE even when the datagram carries trailing
    // bytes.
    reader.end = reader.at + length;
    // Only version 0 (SNMPv1) is accepted; the community string is skipped unread.
    if (!reader.Integer(&version) || version != 0 || !reader.Skip(kOctetString))
        return std::nullopt;
    Pdu pdu;
    // The PDU tag is not checked here; RequestIdOf and Answers decide which kind they accept.
    if (!reader.Header(&pdu.type, &length))
        return std::nullopt;
    reader.end = reader.at + length;
    int64_t errorIndex = 0;
    // The error-index must parse, but its value is not used.
    if (!reader.Integer(&pdu.requestId) || !reader.Integer(&pdu.errorStatus) || !reader.Integer(&errorIndex))
        return std::nullopt;
    return pdu;
}

std::optional<int64_t> SnmpReply::RequestIdOf(const uint8_t* data, size_t size)
{
    const std::optional<Pdu> pdu = ReadPdu(data, size);
    if (!pdu || pdu->type != kGetRequest)
        return std::nullopt;
    return pdu->requestId;
}

bool SnmpReply::Answers(const uint8_t* data, size_t size, int64_t requestId)
{
    const std::optional<Pdu> pdu = ReadPdu(data, size);
    return pdu && pdu->type == kGetResponse && pdu->requestId == requestId && pdu->errorStatus == 0;
}

bool SnmpReply::Extract(const uint8_t* data, size_t size, int64_t requestId, std::string* reply)
{
    if (!Answers(data, size, requestId))
        return false;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The marker is searched for in the raw datagram, not in a parsed variable binding, and its
    // first occurrence wins. The reply starts right after it (sizeof counts the terminating NUL,
    // hence the - 1) and runs to the datagram's end.
    const size_t at = bytes.find(kReplyMarker);
    if (at == std::string::npos)
        return false;
    *reply = bytes.substr(at + sizeof kReplyMarker - 1);
    return true;
}

} // namespace tallywick::platform
