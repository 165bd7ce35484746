// The reply marker "@BDC PS" CR LF, where a command's reply begins inside a printer's SNMP response (the SNMP
// envelope itself is never decoded).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tallywick::comm {

class CReplyMarker {
public:
    static constexpr uint8_t kBytes[9] = {0x40, 0x42, 0x44, 0x43, 0x20, 0x50, 0x53, 0x0D, 0x0A};
    static constexpr size_t kLength = sizeof kBytes;
    // Start positions looked at: 0 to 502, so the marker always lies inside a 512-byte work buffer.
    static constexpr size_t kLastStart = 502;

    // Position of the first whole marker in buffer (size bytes) at a start position of 0 to 502, or -1.
    // Never reads past size bytes.
    static int Find(const uint8_t* buffer, size_t size);
};

} // namespace tallywick::comm
