// Channel choice, command exchange, status query and device-ID check over the communication library.
#include "comm/CLumoapiCommand.h"

#include "comm/CPrinterIdentity.h"
#include "comm/CReplyMarker.h"
#include "comm/CSnmpCommandRequest.h"
#include "comm/CStatusReply.h"
#include "comm/LumoLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tallywick::comm {

namespace {

// The size question's answer is outside input: a list larger than this is not believed.
constexpr int kLargestChannelList = 64 * 1024;
// What the library answers to the size question when it means "give me a buffer of *size bytes".
constexpr int kMoreData = -4;

uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

CLumoapiCommand::CLumoapiCommand(LumoLibrary* library, int channelKind)
    : m_library(library), m_channelKind(channelKind),
      m_pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      m_clock([] {
          return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
      }),
      m_community(CSnmpCommandRequest::kDefaultCommunity)
{
}

void CLumoapiCommand::Wait(int milliseconds)
{
    if (m_pause)
        m_pause(milliseconds);
}

int CLumoapiCommand::ChooseChannelKind(const std::string& printerName)
{
    if (!m_library)
        return -1;
    int size = 0;
    const int asked = m_library->GetAvailableChannel(printerName, nullptr, &size);
    if (asked != kMoreData)
        return asked > 0 ? 0 : asked; // a count without a buffer is no kind
    if (size < 0 || size > kLargestChannelList)
        return 0;

    const size_t capacity = static_cast<size_t>(size) + 1;
    std::vector<uint8_t> list(capacity, 0);
    const int count = m_library->GetAvailableChannel(printerName, list.data(), &size);
    if (count <= 0)
        return count;
    // Only entries that lie inside the buffer count, whatever number the library claims.
    const size_t entries = std::min(static_cast<size_t>(count), capacity / 8);
    for (const int wanted : {kDirectChannelKind, kSnmpChannelKind}) {
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* entry = list.data() + i * 8;
            if (littleEndian32(entry) == static_cast<uint32_t>(wanted) &&
                (littleEndian32(entry + 4) & 7u) == 7u)
                return wanted;
        }
    }
    return 0;
}

int CLumoapiCommand::OpenPrinterChannel(const std::string& printerName, int* kind)
{
    if (!m_library)
        return -1;
    if (!HasUsableKind()) {
        m_channelKind = ChooseChannelKind(printerName);
        if (!HasUsableKind())
            return -1;
    }
    if (kind)
        *kind = m_channelKind;
    return m_library->OpenChannel(printerName, m_channelKind);
}

void CLumoapiCommand::ClosePrinterChannel(int channel)
{
    if (m_library)
        m_library->CloseChannel(channel);
}

int CLumoapiCommand::ExchangeCommand(const std::string& printerName, const uint8_t* command,
                                     int commandLength, uint8_t* reply, int replyCapacity, int timeoutMs)
{
    if (!m_library || !command || commandLength <= 0 || !reply || replyCapacity <= 0)
        return -1;
    if (!HasUsableKind()) {
        m_channelKind = ChooseChannelKind(printerName);
        if (!HasUsableKind())
            return -1;
    }
    const bool snmp = m_channelKind == kSnmpChannelKind;
    std::vector<uint8_t> request;
    if (snmp) {
        // Built before the channel is opened, so a command or community that cannot travel opens nothing.
        if (CSnmpCommandRequest::Build(m_community, command, static_cast<size_t>(commandLength), request) <=
            0)
            return -1;
    } else {
        request.assign(command, command + commandLength);
    }

    const int channel = m_library->OpenChannel(printerName, snmp ? kSnmpChannelKind : kCommandChannelKind);
    if (channel <= 0)
        return -1;
    int result = m_library->Send(channel, request.data(), static_cast<int>(request.size()));
    Wait(kPauseMs);
    if (result > 0) {
        result = snmp ? ReadSnmpReply(channel, reply, replyCapacity, timeoutMs)
                      : ReadCommandReply(channel, reply, replyCapacity, timeoutMs);
        Wait(kPauseMs);
    }
    m_library->CloseChannel(channel);
    return result;
}

bool CLumoapiCommand::MustAbandon(uint32_t started, int timeoutMs) const
{
    if (m_stop && m_stop())
        return true;
    return m_clock && static_cast<uint32_t>(m_clock() - started) > static_cast<uint32_t>(std::max(timeoutMs, 0));
}

// Reads until the library answers other than 0. The library is meant to end a wait longer than the timeout
// itself; the deadline here holds when it does not.
int CLumoapiCommand::ReadCommandReply(int channel, uint8_t* reply, int replyCapacity, int timeoutMs)
{
    const uint32_t started = m_clock ? m_clock() : 0;
    for (;;) {
        int size = replyCapacity;
        const int result = m_library->Receive(channel, reply, &size, timeoutMs);
        if (result != 0)
            return result;
        if (MustAbandon(started, timeoutMs))
            return kReadingAbandoned;
    }
}

// Reads SNMP responses until one holds the reply marker; the reply from the marker on goes to reply. The size
// variable keeps what the library leaves in it, but never lets a read reach past the 512-byte work buffer.
// Only the bytes of the current read are searched: what an earlier, longer datagram left in the work buffer
// is no part of this one.
int CLumoapiCommand::ReadSnmpReply(int channel, uint8_t* reply, int replyCapacity, int timeoutMs)
{
    uint8_t work[kBufferSize] = {};
    int size = replyCapacity;
    const uint32_t started = m_clock ? m_clock() : 0;
    int unmatched = 0;
    for (;;) {
        size = std::clamp(size, 0, kBufferSize);
        const int received = m_library->Receive(channel, work, &size, timeoutMs);
        if (received < 0)
            return received;
        const int at = received == 0 ? -1 : CReplyMarker::Find(work, std::min<size_t>(received, sizeof work));
        if (at < 0) {
            if ((received > 0 && ++unmatched >= kMostUnmatchedReads) || MustAbandon(started, timeoutMs))
                return kReadingAbandoned;
            continue;
        }
        // m counts from the marker to the end of what the library says it read; only bytes inside the work
        // buffer and the reply buffer are ever copied.
        const long m = static_cast<long>(received) - at;
        if (m > 0 && m < size && at + m <= kBufferSize && m <= replyCapacity)
            std::memcpy(reply, work + at, static_cast<size_t>(m));
        return received;
    }
}

int CLumoapiCommand::QueryStatus(int channel, CStatusReply& reply)
{
    if (!m_library)
        return -1;
    uint8_t buffer[kBufferSize] = {};
    int size = kBufferSize;
    const int result = m_library->GetStatus(channel, buffer, &size);
    if (result <= 0)
        return result;
    // What lies behind the delivered bytes is the buffer's zero fill, not part of the reply.
    const size_t delivered = std::min<size_t>(static_cast<size_t>(result), sizeof buffer);
    const size_t textLength = strnlen(reinterpret_cast<const char*>(buffer), delivered);
    for (size_t i = 0; i + 1 < textLength; ++i) {
        if (buffer[i] == '\r' && buffer[i + 1] == '\n')
            return reply.Parse(buffer + i + 2, delivered - (i + 2)) ? result : -1;
    }
    return result;
}

int CLumoapiCommand::CheckDeviceId(const std::string& printerName, const std::string& expected)
{
    if (!m_library)
        return 0;
    char buffer[kBufferSize] = {};
    int size = kBufferSize;
    if (m_library->GetDeviceID(printerName, buffer, &size) != 0)
        return 0;
    return CPrinterIdentity::MatchDeviceId(buffer, sizeof buffer, expected);
}

} // namespace tallywick::comm
