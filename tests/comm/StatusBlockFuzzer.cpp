// Fuzz target: the status block parser and its field lookups over arbitrary bytes, and the status reply's
// CR LF search in front of it.
#include "comm/CStatusReply.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tallywick::comm::CStatusReply reply;
    // An exact-size copy, so that any read past the received bytes is a sanitizer report.
    std::vector<uint8_t> block(data, data + size);
    if (reply.Parse(block.data(), block.size())) {
        const int code = reply.GetStatusCode();
        if (code < -1 || code > 255)
            __builtin_trap();
        if (reply.GetSerialNumber().size() > 15)
            __builtin_trap();
    } else if (reply.HasBlock() || reply.GetStatusCode() != -1 || reply.GetSerialNumber() != "0000000000") {
        __builtin_trap();
    }
    return 0;
}
