// The few parts of an SNMPv1 message that say whose answer a datagram is: the request-id of a GetRequest we
// send, and of a GetResponse we read, with its error status. Everything else of the envelope is left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tallywick::platform
{

class SnmpReply
{
public:
    // The request-id of an SNMPv1 GetRequest-PDU (tag A0); none when data is not one.
    static std::optional<int64_t> RequestIdOf(const uint8_t* data, size_t size);
    // True when data is an SNMPv1 GetResponse-PDU (tag A2) answering requestId with error-status 0 (noError).
    static bool Answers(const uint8_t* data, size_t size, int64_t requestId);
    // The reply text of an answer to requestId: everything behind the first reply marker ("@BDC PS" CR LF).
    // False when data does not answer requestId or holds no marker.
    static bool Extract(const uint8_t* data, size_t size, int64_t requestId, std::string* reply);

private:
    struct Pdu {
        uint8_t type = 0;
        int64_t requestId = 0;
        int64_t errorStatus = 0;
    };
    static std::optional<Pdu> ReadPdu(const uint8_t* data, size_t size);
};

} // namespace tallywick::platform
