// Feeds arbitrary bytes, as a scheduler could send them for a CUPS-Get-Printers reply, to the reading of the
// queue listing: it must never crash or read outside the message, and every queue it gives has a name, with
// its texts taken from the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/CupsQueues.h"

using tallywick::platform::CupsQueues;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    std::vector<CupsQueues::ListedQueue> listed{CupsQueues::ListedQueue{}};
    const bool read = CupsQueues::ReadListing(message, &listed);
    if (!read && !listed.empty())
        std::abort();
    for (const CupsQueues::ListedQueue& entry : listed) {
        if (entry.queue.name.empty() || message.find(entry.queue.name) == std::string_view::npos)
            std::abort();
        if (!entry.queue.driverName.empty() && message.find(entry.queue.driverName) == std::string_view::npos)
            std::abort();
        if (entry.ppdKey.rfind(entry.queue.name + '\n', 0) != 0)
            std::abort();
        if (entry.queue.devices.size() > 1)
            std::abort();
    }
    return 0;
}
