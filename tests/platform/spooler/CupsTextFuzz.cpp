// Feeds arbitrary bytes, as a scheduler could send them, to the readers of a queue's PPD text and device URI:
// they must never crash or read outside the text, and what they give back lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/spooler/CupsQueues.h"

using tallywick::platform::CupsQueues;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* keyword :
         {CupsQueues::kDriverFileKeyword, CupsQueues::kDataFileKeyword, CupsQueues::kLibraryKeyword}) {
        const std::string value = CupsQueues::PpdValue(text, keyword);
        if (!value.empty() && text.find(value) == std::string::npos)
            std::abort();
    }
    const std::string device = CupsQueues::DeviceFromUri(text);
    if (device.size() > text.size() + 6) // at most ":" and a five-digit default port are added
        std::abort();
    return 0;
}
