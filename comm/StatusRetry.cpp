// The wait before connecting again a printer whose status query failed.
#include "comm/StatusRetry.h"

#include <algorithm>

namespace tallywick::comm
{

void StatusRetry::Failed(uint32_t now)
{
    m_failedAt = now;
    m_failures = std::min(m_failures + 1, 32);
}

uint32_t StatusRetry::WaitMs() const
{
    if (m_failures < 2)
        return 0;
    uint32_t wait = kFirstWaitMs;
    for (int i = 2; i < m_failures && wait < kLongestWaitMs; ++i)
        wait *= 2;
    return std::min(wait, kLongestWaitMs);
}

bool StatusRetry::Due(uint32_t now) const
{
    // The same strict unsigned difference as every other tick comparison of the worker.
    const uint32_t wait = WaitMs();
    return wait == 0 || static_cast<uint32_t>(now - m_failedAt) > wait;
}

} // namespace tallywick::comm
