// Fuzz target: scanning a reply of arbitrary bytes, without a terminating zero, for the reply marker and for a
// job information record.
#include "comm/CJobInfoReply.h"
#include "comm/CReplyMarker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size copies: neither scan may read one byte beyond what it was given.
    std::vector<uint8_t> bytes(data, data + size);
    const int at = tallywick::comm::CReplyMarker::Find(bytes.data(), bytes.size());
    if (at >= 0 && (at > 502 || static_cast<size_t>(at) + 9 > size ||
                    std::memcmp(bytes.data() + at, tallywick::comm::CReplyMarker::kBytes, 9) != 0))
        __builtin_trap();

    tallywick::comm::CJobInfoReply reply;
    if (reply.Parse(bytes.data(), bytes.size())) {
        if (reply.RecordText().size() + 3 > size || reply.RecordCount() > 0xFF || reply.JobNumber() > 0xFFFF ||
            reply.CodeB() > 0xFF)
            __builtin_trap();
    } else if (!reply.RecordText().empty()) {
        __builtin_trap();
    }
    return 0;
}
