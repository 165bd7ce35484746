// Byte layout of the SNMP command request.
#include "comm/CSnmpCommandRequest.h"

namespace tallywick::comm {

namespace {

// 1.3.6.1.4.1.12853.1.2.2.44.1.1.2.1, the prefix of every command's object identifier.
constexpr uint8_t kCommandPrefix[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xE4, 0x35, 0x01,
                                      0x02, 0x02, 0x2C, 0x01, 0x01, 0x02, 0x01};

} // namespace

int CSnmpCommandRequest::Build(const std::string& community, const uint8_t* command, size_t commandLength,
                               std::vector<uint8_t>& request)
{
    request.clear();
    const size_t n = commandLength;
    const size_t c = community.size();
    // The body after the two header bytes is n + 39 + c; with the community "mosaic" (c = 6),
    // commands of up to 82 bytes fit.
    if (!command || n == 0 || n + 39 + c > kLongestMessageBody)
        return -1;
    // Each command byte becomes one object identifier subidentifier, which is a single BER byte
    // only below 0x80.
    for (size_t i = 0; i < n; ++i)
        if (command[i] >= 0x80)
            return -1;

    auto byte = [](size_t value) { return static_cast<uint8_t>(value); };
    // This is a SEQUENCE of length n + 39 + c, version INTEGER 0 (SNMPv1), then the community
    // OCTET STRING. The length is 3 for the version, plus 2 + c for the community, plus 2 + (n +
    // 32) for the PDU.
    request = {0x30, byte(n + 39 + c), 0x02, 0x01, 0x00, 0x04, byte(c)};
    request.insert(request.end(), community.begin(), community.end());
    // clang-format off
    const uint8_t pdu[] = {0xA0, byte(n + 32),                   // GetRequest-PDU
                           0x02, 0x01, 0x01,                     // request-id 1
                           0x02, 0x01, 0x00,                     // error-status 0
                           0x02, 0x01, 0x00,                     // error-index 0
                           0x30, byte(n + 21),                   // variable-bindings
                           0x30, byte(n + 19),                   // the one binding
                           0x06, byte(n + sizeof kCommandPrefix)}; // its object identifier
    // clang-format on
    request.insert(request.end(), std::begin(pdu), std::end(pdu));
    request.insert(request.end(), std::begin(kCommandPrefix), std::end(kCommandPrefix));
    request.insert(request.end(), command, command + n);
    request.push_back(0x05); // value: NULL
    request.push_back(0x00);
    // For a 3-byte command with the community "mosaic", this returns 3 + 41 + 6 = 50.
    return static_cast<int>(request.size());
}

} // namespace tallywick::comm
