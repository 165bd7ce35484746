// Fuzz target: the device-ID check over arbitrary device-ID bytes, without a terminating zero. The first byte
// says how many of the following bytes are the expected driver name; the rest is the printer's device ID.
#include "comm/CPrinterIdentity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    const std::string expected(reinterpret_cast<const char*>(data + 1), split);
    // An exact-size copy, so that any read past the device ID is a sanitizer report.
    const std::vector<char> deviceId(data + 1 + split, data + size);
    const int match =
        tallywick::comm::CPrinterIdentity::MatchDeviceId(deviceId.data(), deviceId.size(), expected);
    if (match != 0 && match != 1)
        __builtin_trap();
    if (match == 1 && std::string(deviceId.begin(), deviceId.end()).find("DES:") == std::string::npos)
        __builtin_trap();
    return 0;
}
