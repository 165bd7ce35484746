// Fuzz target: scanning replies of arbitrary bytes. The input is read three ways: as a buffer without a
// terminating zero searched for the reply marker and a job information record, and as a series of SNMP
// responses that an in-process library hands to the command object's SNMP reading, with result counts and
// size values of the fuzzer's choosing.
#include "comm/CJobInfoReply.h"
#include "comm/CLumoapiCommand.h"
#include "comm/CReplyMarker.h"
#include "comm/LumoLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// What the in-process library answers from: the rest of the input, read front to back.
const uint8_t* g_data = nullptr;
size_t g_left = 0;
int g_reads = 0;

int16_t take16()
{
    if (g_left < 2)
        return -1;
    const int16_t value = static_cast<int16_t>(g_data[0] | g_data[1] << 8);
    g_data += 2;
    g_left -= 2;
    return value;
}

int openChannel(int, const char*, int)
{
    return 3;
}
int closeChannel(int)
{
    return 0;
}
int send(int, const void*, int count)
{
    return count;
}

// Each read: a claimed result, the size left behind, then as many bytes as *size allows. Ends with -1 when
// the input runs out or after 16 reads, so the reading loop always ends.
int receive(int, void* buffer, int* size, int)
{
    if (++g_reads > 16 || g_left < 4)
        return -1;
    const int result = take16();
    const int sizeAfter = take16();
    const size_t n = std::min(g_left, static_cast<size_t>(std::max(*size, 0)));
    std::memcpy(buffer, g_data, n);
    g_data += n;
    g_left -= n;
    *size = sizeAfter;
    return result;
}

} // namespace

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
        if (reply.RecordText().size() + 3 > size || reply.RecordCount() > 0xFF ||
            reply.JobNumber() > 0xFFFF || reply.CodeB() > 0xFF)
            __builtin_trap();
    } else if (!reply.RecordText().empty()) {
        __builtin_trap();
    }

    tallywick::comm::LumoLibrary library;
    library.LumoOpenChannel = openChannel;
    library.LumoCloseChannel = closeChannel;
    library.LumoSend = send;
    library.LumoReceive = receive;
    g_data = bytes.data();
    g_left = bytes.size();
    g_reads = 0;
    tallywick::comm::CLumoapiCommand command(&library, tallywick::comm::CLumoapiCommand::kSnmpChannelKind);
    command.SetPause(nullptr);
    const uint8_t request[5] = {0x6A, 0x69, 0x01, 0x00, 0x00};
    std::vector<uint8_t> out(512, 0); // exact size: a copy past the reply buffer is a sanitizer report
    command.ExchangeCommand("fuzz", request, 5, out.data(), static_cast<int>(out.size()), 10);
    tallywick::comm::CJobInfoReply fromExchange;
    fromExchange.Parse(out.data(), out.size());
    return 0;
}
