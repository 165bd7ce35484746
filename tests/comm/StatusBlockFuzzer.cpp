// Fuzz target: the status block parser and its field lookups over arbitrary bytes, and the whole status query
// with the bytes as the library's status reply (CR LF search, then the block behind it).
#include "comm/CLumoapiCommand.h"
#include "comm/CStatusReply.h"
#include "comm/LumoLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> g_status;

int getStatus(int, void* buffer, int* size)
{
    const size_t n = std::min(g_status.size(), static_cast<size_t>(std::max(*size, 0)));
    if (n > 0)
        std::memcpy(buffer, g_status.data(), n);
    return n > 0 ? static_cast<int>(n) : 1;
}

void check(const tallywick::comm::CStatusReply& reply)
{
    const int code = reply.GetStatusCode();
    if (code < -1 || code > 255 || reply.GetSerialNumber().size() > 15 || reply.GetSerialNumber().empty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tallywick::comm::CStatusReply reply;
    // An exact-size copy, so that any read past the received bytes is a sanitizer report.
    std::vector<uint8_t> block(data, data + size);
    if (reply.Parse(block.data(), block.size()))
        check(reply);
    else if (reply.HasBlock() || reply.GetStatusCode() != -1 || reply.GetSerialNumber() != "0000000000")
        __builtin_trap();

    tallywick::comm::LumoLibrary library;
    library.LumoGetStatus = getStatus;
    g_status.assign(data, data + size);
    tallywick::comm::CLumoapiCommand command(&library);
    tallywick::comm::CStatusReply queried;
    const int result = command.QueryStatus(5, queried);
    if (result <= 0 && result != -1)
        __builtin_trap();
    check(queried);
    return 0;
}
