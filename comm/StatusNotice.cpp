// Filling a status notice.
#include "comm/StatusNotice.h"

#include <algorithm>
#include <cstring>

namespace tallywick::comm
{

// The serial is cut to fit the field and the rest stays zero.
StatusNotice MakeStatusNotice(const std::string& serial, int32_t statusCode, int32_t valid)
{
    StatusNotice notice;
    // Zeroing first keeps every byte past the copied serial zero.
    std::memset(&notice, 0, sizeof notice);
    // At most 15 bytes are copied: a 20-character serial keeps its first 15, and byte 16 stays the
    // terminating zero.
    std::memcpy(notice.serialNumber, serial.data(), std::min(serial.size(), sizeof notice.serialNumber - 1));
    notice.statusCode = statusCode;
    notice.valid = valid;
    return notice;
}

} // namespace tallywick::comm
