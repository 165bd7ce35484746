// The twelve exported functions of libLumo.so, and LumoCancelWaits. Each checks its arguments, finds the
// printer through the printer table and hands the work to a channel; nothing here throws across the C
// boundary.
#include "platform/lumo/Lumo.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/lumo/DeviceAddress.h"
#include "platform/lumo/LumoChannel.h"
#include "platform/lumo/LumoRuntime.h"
#include "platform/lumo/LumoTrace.h"

using tallywick::platform::DeviceAddress;
using tallywick::platform::LumoChannel;
using tallywick::platform::LumoRuntime;
using tallywick::platform::LumoTrace;

namespace
{

// The port argument of the calls that take a printer name; callers always pass this constant.
constexpr int kPort = 1;

// One 8-byte entry of LumoGetAvailableChannel's list. Its two fields are written out byte by byte,
// not copied, so the buffer's layout does not depend on the host's byte order or on struct
// padding.
struct ChannelEntry {
    uint32_t kind;
    uint32_t attributes;
};

bool Offers(const DeviceAddress& address, int kind)
{
    if (address.scheme == DeviceAddress::Scheme::Snmp)
        return kind == LUMO_CHANNEL_SNMP;
    return kind == LUMO_CHANNEL_DIRECT || kind == LUMO_CHANNEL_COMMAND;
}

// Lists each kind at most once, in the order it first appears. For example, addresses socket,
// snmp, socket give DIRECT, COMMAND, SNMP: three entries, 24 bytes.
std::vector<ChannelEntry> ChannelsOf(const std::vector<DeviceAddress>& addresses)
{
    // Every listed kind gets all three bits, which the header defines as usable.
    const uint32_t usable = LUMO_ATTR_OPEN | LUMO_ATTR_SEND | LUMO_ATTR_RECEIVE;
    std::vector<ChannelEntry> entries;
    // The linear scan keeps duplicates out; with at most three kinds it stays short.
    auto add = [&](uint32_t kind) {
        for (const ChannelEntry& entry : entries)
            if (entry.kind == kind)
                return;
        entries.push_back({kind, usable});
    };
    for (const DeviceAddress& address : addresses) {
        if (address.scheme == DeviceAddress::Scheme::Socket) {
            add(LUMO_CHANNEL_DIRECT);
            add(LUMO_CHANNEL_COMMAND);
        } else {
            add(LUMO_CHANNEL_SNMP);
        }
    }
    return entries;
}

// Finds the printer's reachable devices; a LUMO_E_* code when the call cannot go on.
int Devices(int port, const char* printerName, std::vector<DeviceAddress>* addresses)
{
    // Readiness is checked before the arguments, so an uninitialised library answers
    // LUMO_E_NOT_READY even to bad arguments.
    if (!LumoRuntime::Instance().Ready())
        return LUMO_E_NOT_READY;
    if (port != kPort || !printerName)
        return LUMO_E_ARGUMENT;
    bool known = false;
    *addresses = DeviceAddress::ForPrinter(printerName, &known);
    // A known queue whose Device entries all fail to parse is reported like an unknown one.
    return known && !addresses->empty() ? LUMO_OK : LUMO_E_NO_PRINTER;
}

// Runs body, turning anything thrown (memory exhaustion, in practice) into a failure code.
template <typename Body> int Guard(Body body)
{
    // Every exported function runs its body through this, so no exception reaches a C caller.
    try {
        return body();
    } catch (...) {
        return LUMO_E_IO;
    }
}

} // namespace

extern "C" {

LUMO_API int LumoInitialize(void)
{
    return Guard([] { return LumoRuntime::Instance().Initialize(); });
}

LUMO_API int LumoRelease(void)
{
    return Guard([] { return LumoRuntime::Instance().Release(); });
}

LUMO_API int LumoGetDeviceID(int port, const char* printerName, char* buffer, int* size)
{
    // Tries the addresses in table order until one answers; result keeps the last failure, so the
    // caller sees why the final attempt failed. Devices guarantees at least one address, so Open
    // always sets result.
    return Guard([&] {
        std::vector<DeviceAddress> addresses;
        const int found = Devices(port, printerName, &addresses);
        if (found != LUMO_OK)
            return found;
        if (!buffer || !size || *size < 1)
            return LUMO_E_ARGUMENT;
        int result = LUMO_E_IO;
        for (const DeviceAddress& address : addresses) {
            // Socket addresses ask over the command kind, because the device-ID question is a
            // single exchange.
            const int kind =
                address.scheme == DeviceAddress::Scheme::Snmp ? LUMO_CHANNEL_SNMP : LUMO_CHANNEL_COMMAND;
            std::shared_ptr<LumoChannel> channel = LumoChannel::Open(kind, address, &result);
            // A cancel ends the whole call instead of moving on to the next address.
            if (result == LUMO_E_CANCELLED)
                return result;
            if (!channel)
                continue;
            std::string reply;
            result = channel->Exchange(std::string("di\0\0", 4), &reply, LumoChannel::kExchangeTimeoutMs);
            if (result == LUMO_E_CANCELLED)
                return result;
            if (result < 0) {
                LumoTrace::Line(1, "device ID of %s from %s:%d failed: %d", printerName, address.host.c_str(),
                                address.port, result);
                continue;
            }
            LumoTrace::Line(2, "device ID of %s: %s", printerName, reply.c_str());
            // The reply needs one more byte for the terminator. For example, a 40-byte reply with
            // *size 40 sets *size to 41 and returns LUMO_E_SIZE; the caller's retry asks the
            // printer again.
            if (reply.size() + 1 > static_cast<size_t>(*size)) {
                *size = static_cast<int>(reply.size() + 1);
                return LUMO_E_SIZE;
            }
            std::memcpy(buffer, reply.c_str(), reply.size() + 1);
            return LUMO_OK;
        }
        return result;
    });
}

LUMO_API int LumoGetAvailableChannel(int port, const char* printerName, void* buffer, int* size)
{
    return Guard([&] {
        std::vector<DeviceAddress> addresses;
        const int found = Devices(port, printerName, &addresses);
        if (found != LUMO_OK)
            return found;
        if (!size)
            return LUMO_E_ARGUMENT;
        const std::vector<ChannelEntry> entries = ChannelsOf(addresses);
        // Each entry takes 8 bytes: 4 for the kind, 4 for the attributes.
        const int needed = static_cast<int>(entries.size() * 8);
        // A null buffer doubles as a size query: the caller learns the bytes needed and calls
        // again.
        if (!buffer || *size < needed) {
            *size = needed;
            return LUMO_E_SIZE;
        }
        uint8_t* out = static_cast<uint8_t*>(buffer);
        for (const ChannelEntry& entry : entries) {
            for (int i = 0; i < 4; ++i) {
                // Byte i takes bits 8i to 8i+7, least significant first; kind 0x10010003 is
                // written as 03 00 01 10.
                out[i] = static_cast<uint8_t>(entry.kind >> (8 * i));
                out[4 + i] = static_cast<uint8_t>(entry.attributes >> (8 * i));
            }
            out += 8;
        }
        // Success counts entries, not bytes.
        return static_cast<int>(entries.size());
    });
}

LUMO_API int LumoOpenChannel(int port, const char* printerName, int kind)
{
    return Guard([&] {
        std::vector<DeviceAddress> addresses;
        const int found = Devices(port, printerName, &addresses);
        if (found != LUMO_OK)
            return found;
        // Stays LUMO_E_KIND when no address offers the kind; Open overwrites it otherwise.
        int result = LUMO_E_KIND;
        for (const DeviceAddress& address : addresses) {
            if (!Offers(address, kind))
                continue;
            std::shared_ptr<LumoChannel> channel = LumoChannel::Open(kind, address, &result);
            // Break rather than return, so the failure trace below still records the cancel.
            if (result == LUMO_E_CANCELLED)
                break;
            if (!channel)
                continue;
            // The runtime's table takes the channel; a result not above 0 is reported as
            // LUMO_E_NOT_READY.
            const int handle = LumoRuntime::Instance().Add(std::move(channel));
            LumoTrace::Line(1, "open %s kind 0x%x to %s:%d: channel %d", printerName,
                            static_cast<unsigned>(kind), address.host.c_str(), address.port, handle);
            return handle > 0 ? handle : LUMO_E_NOT_READY;
        }
        LumoTrace::Line(1, "open %s kind 0x%x failed: %d", printerName, static_cast<unsigned>(kind), result);
        return result;
    });
}

LUMO_API int LumoCloseChannel(int channel)
{
    return Guard([&] {
        LumoTrace::Line(1, "close channel %d", channel);
        return LumoRuntime::Instance().Remove(channel) ? LUMO_OK : LUMO_E_HANDLE;
    });
}

LUMO_API int LumoSetOption(int channel, int option, const void* value, int size)
{
    return Guard([&] {
        // Holding the returned shared_ptr keeps the channel alive for this call even if another
        // thread closes its handle meanwhile.
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        // The receive slice is the only option; its value must be exactly one int.
        if (option != LUMO_OPTION_RECEIVE_SLICE || !value || size != static_cast<int>(sizeof(int)))
            return LUMO_E_ARGUMENT;
        int ms = 0;
        std::memcpy(&ms, value, sizeof ms);
        // The range is 1 to 1000 milliseconds, as the header gives it.
        if (ms < 1 || ms > 1000)
            return LUMO_E_ARGUMENT;
        open->SetSlice(ms);
        return LUMO_OK;
    });
}

LUMO_API int LumoGetOption(int channel, int option, void* value, int* size)
{
    return Guard([&] {
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        if (option != LUMO_OPTION_RECEIVE_SLICE || !value || !size)
            return LUMO_E_ARGUMENT;
        // Too small a *size gets the needed size back, as the other size arguments do.
        if (*size < static_cast<int>(sizeof(int))) {
            *size = sizeof(int);
            return LUMO_E_SIZE;
        }
        const int ms = open->Slice();
        std::memcpy(value, &ms, sizeof ms);
        *size = sizeof(int);
        return LUMO_OK;
    });
}

LUMO_API int LumoReceiveCancel(int channel)
{
    return Guard([&] {
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        // Cancel raises the channel's cancel counter; when no receive is waiting, it stays set and
        // ends the next wait.
        open->Cancel();
        return LUMO_OK;
    });
}

LUMO_API int LumoCancelWaits(void)
{
    return Guard([] {
        LumoChannel::CancelAllWaits();
        return LUMO_OK;
    });
}

LUMO_API int LumoGetStatus(int channel, void* buffer, int* size)
{
    return Guard([&] {
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        if (!buffer || !size || *size < 1)
            return LUMO_E_ARGUMENT;
        std::string reply;
        // The result is the reply's byte count or a failure code.
        const int result = open->Exchange(std::string("st\0\0", 4), &reply, LumoChannel::kExchangeTimeoutMs);
        if (result < 0) {
            LumoTrace::Line(1, "status on channel %d failed: %d", channel, result);
            return result;
        }
        LumoTrace::Bytes("status", channel, reply.data(), reply.size());
        // An empty reply is reported as LUMO_E_PROTOCOL rather than as a count of 0.
        if (reply.empty())
            return LUMO_E_PROTOCOL;
        // Unlike LumoGetDeviceID, a long status is cut, not refused: a 300-byte reply with *size
        // 256 gives 256 bytes and returns 256.
        const size_t n = std::min(reply.size(), static_cast<size_t>(*size));
        std::memcpy(buffer, reply.data(), n);
        return static_cast<int>(n);
    });
}

LUMO_API int LumoSend(int channel, const void* data, int count)
{
    return Guard([&] {
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        // The upper bound 0xFFFF matches the longest reply the channel accepts.
        if (!data || count < 1 || count > 0xFFFF)
            return LUMO_E_ARGUMENT;
        LumoTrace::Bytes("send", channel, data, static_cast<size_t>(count));
        const int result = open->Send(data, count);
        if (result < 0)
            LumoTrace::Line(1, "send on channel %d failed: %d", channel, result);
        return result;
    });
}

LUMO_API int LumoReceive(int channel, void* buffer, int* size, int timeoutMs)
{
    return Guard([&] {
        std::shared_ptr<LumoChannel> open = LumoRuntime::Instance().Find(channel);
        if (!open)
            return LUMO_E_HANDLE;
        if (!buffer || !size || *size < 1)
            return LUMO_E_ARGUMENT;
        // Above 0 is bytes copied, 0 is nothing yet within this slice, below 0 is a failure such
        // as LUMO_E_TIMEOUT.
        const int result = open->Receive(buffer, *size, timeoutMs);
        if (result > 0)
            LumoTrace::Bytes("received", channel, buffer, static_cast<size_t>(result));
        else if (result < 0)
            LumoTrace::Line(1, "receive on channel %d failed: %d", channel, result);
        return result;
    });
}

} // extern "C"
