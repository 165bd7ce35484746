// Fuzz target: what libLumo reads from a printer and from the printer table inside the program's process.
// The first input byte picks the parser: the TCP reply framing (the rest as a stream, cut into frames until
// none is whole), the SNMP reply matching and extraction (the rest as one datagram), or the device address
// (the rest as the text of a Device entry).
#include "platform/lumo/DeviceAddress.h"
#include "platform/lumo/ReplyFrame.h"
#include "platform/lumo/SnmpReply.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using tallywick::platform::DeviceAddress;
using tallywick::platform::ReplyFrame;
using tallywick::platform::SnmpReply;

namespace
{

void Frames(const uint8_t* data, size_t size)
{
    std::string inbox(reinterpret_cast<const char*>(data), size);
    for (;;) {
        const size_t before = inbox.size();
        std::string reply;
        const int taken = ReplyFrame::Take(inbox, &reply);
        if (taken != 1) {
            if (inbox.size() != before) // nothing is consumed unless a whole frame is
                __builtin_trap();
            return;
        }
        if (reply.empty() || reply.size() + 2 != before - inbox.size())
            __builtin_trap();
    }
}

void Datagram(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the datagram is a sanitizer report.
    const std::vector<uint8_t> bytes(data, data + size);
    const auto id = SnmpReply::RequestIdOf(bytes.data(), bytes.size());
    for (const int64_t wanted : {int64_t{1}, id.value_or(0)}) {
        std::string reply;
        const bool extracted = SnmpReply::Extract(bytes.data(), bytes.size(), wanted, &reply);
        if (extracted && (!SnmpReply::Answers(bytes.data(), bytes.size(), wanted) || reply.size() >= size))
            __builtin_trap();
    }
    if (id && SnmpReply::Answers(bytes.data(), bytes.size(), *id))
        __builtin_trap(); // a request is never its own answer
}

void Address(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    DeviceAddress address;
    if (DeviceAddress::Parse(text, &address) &&
        (address.port < 1 || address.port > 65535 || address.host.empty() || address.community.size() > 255))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        Frames(data + 1, size - 1);
        break;
    case 1:
        Datagram(data + 1, size - 1);
        break;
    default:
        Address(data + 1, size - 1);
        break;
    }
    return 0;
}
