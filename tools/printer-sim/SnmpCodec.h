// SNMPv1 messages in BER: decoding a request from a datagram and encoding the GetResponse that answers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::tools
{

using SnmpOid = std::vector<uint32_t>;

// One decoded request: the parts the agent needs to check it and to answer it.
struct SnmpRequest {
    int64_t version = -1;
    std::string community;
    uint8_t pduType = 0; // 0xA0 GetRequest, 0xA1 GetNextRequest, 0xA3 SetRequest, ...
    int64_t requestId = 0;
    std::vector<SnmpOid> names; // the object identifiers of the variable bindings, in order
};

class SnmpCodec
{
public:
    enum : uint8_t { GetRequest = 0xA0, GetNextRequest = 0xA1, GetResponse = 0xA2, SetRequest = 0xA3 };
    enum : int { NoError = 0, TooBig = 1, NoSuchName = 2, GenErr = 5 };

    static constexpr size_t kMaxBindings = 32;
    static constexpr size_t kMaxOidLength = 128;

    // Decodes one SNMP message. False for anything that is not a well-formed message with a request-like PDU:
    // truncated or overlong parts, lengths beyond the datagram, more than kMaxBindings bindings or
    // kMaxOidLength sub-identifiers, integers wider than 8 bytes. Never reads outside data[0, size).
    static bool DecodeRequest(const uint8_t* data, size_t size, SnmpRequest* request);

    // A GetResponse for the request. With errorStatus 0, binding i carries values[i] as an OCTET STRING;
    // otherwise every binding carries NULL, as SNMPv1 answers an error with the request's own bindings.
    static std::vector<uint8_t> EncodeResponse(const SnmpRequest& request, int errorStatus, int errorIndex,
                                               const std::vector<std::string>& values);

    // A GetRequest with one binding of `name` and a NULL value (used by tests and tools that ask the agent).
    static std::vector<uint8_t> EncodeGetRequest(const std::string& community, int64_t requestId,
                                                 const SnmpOid& name);
};

} // namespace tallywick::tools
