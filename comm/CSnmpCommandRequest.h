// The SNMP command request that carries a remote-mode command to a printer reached over SNMP: an SNMPv1
// GetRequest whose one variable names a fixed object identifier prefix followed by the command bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::comm {

class CSnmpCommandRequest {
public:
    // The community used when the settings name none.
    static constexpr const char* kDefaultCommunity = "mosaic";
    // Every length of the request is one BER byte, so the message after its first two bytes stays below 128.
    static constexpr size_t kLongestMessageBody = 127;

    // Builds the request for command (length N) and the community (length C) into request: N + 41 + C bytes.
    // Returns the request's length, or -1 (request left empty) when a command byte is 0x80 or above (it
    // would need base-128 encoding), when the command is empty or when N + 39 + C exceeds 127.
    static int Build(const std::string& community, const uint8_t* command, size_t commandLength,
                     std::vector<uint8_t>& request);
};

} // namespace tallywick::comm
