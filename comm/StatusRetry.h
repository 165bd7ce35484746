// When a printer whose status query failed is connected again. One failure may be a connection the printer
// dropped, so the next cycle tries again at once; from the second failure in a row the worker waits, 10 s at
// first and twice as long after each further failure, up to the collection interval. A printer that takes
// connections but does not answer is then not connected three times in every cycle.
#pragma once

#include <cstdint>

namespace tallywick::comm
{

class StatusRetry
{
public:
    static constexpr uint32_t kFirstWaitMs = 10000;
    static constexpr uint32_t kLongestWaitMs = 300000;

    // A status query failed at now.
    void Failed(uint32_t now);
    // The printer answered: the count of failures starts again.
    void Answered() { m_failures = 0; }
    // Whether a connection may be made at now.
    bool Due(uint32_t now) const;
    // How long the next connection waits after the last failure; 0 for none.
    uint32_t WaitMs() const;

private:
    uint32_t m_failedAt = 0;
    int m_failures = 0;
};

} // namespace tallywick::comm
