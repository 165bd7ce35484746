// Searching the reply marker.
#include "comm/CReplyMarker.h"

#include <algorithm>
#include <cstring>

namespace tallywick::comm {

int CReplyMarker::Find(const uint8_t* buffer, size_t size)
{
    // A buffer shorter than nine bytes cannot hold the marker.
    if (!buffer || size < kLength)
        return -1;
    // With size 100 this gives 91, the last start where nine bytes still fit; with size 600 it is
    // capped at 502.
    const size_t lastStart = std::min(kLastStart, size - kLength);
    for (size_t i = 0; i <= lastStart; ++i)
        if (std::memcmp(buffer + i, kBytes, kLength) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace tallywick::comm
