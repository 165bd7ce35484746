// One open channel of the communication library: a TCP connection to the printer (direct and command kinds,
// replies framed by a 16-bit length) or a connected UDP socket to its SNMP agent.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/lumo/DeviceAddress.h"

namespace tallywick::platform
{

class LumoChannel
{
public:
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kExchangeTimeoutMs = 5000; // status and device-ID questions

    // Connects a channel of the kind to the address; null with a LUMO_E_* code in *error on failure.
    static std::shared_ptr<LumoChannel> Open(int kind, const DeviceAddress& address, int* error);
    ~LumoChannel();
    LumoChannel(const LumoChannel&) = delete;
    LumoChannel& operator=(const LumoChannel&) = delete;

    int Kind() const { return m_kind; }

    // LumoSend, LumoReceive and LumoReceiveCancel of this channel (see Lumo.h for results).
    int Send(const void* data, int count);
    int Receive(void* buffer, int size, int timeoutMs);
    void Cancel();

    // LumoCancelWaits: ends the connect, send, exchange or receive under way on every channel, with
    // LUMO_E_CANCELLED. Unlike Cancel, nothing is left behind for a wait that begins later.
    static void CancelAllWaits();

    // Sends one remote-mode command (wrapped in an SNMP GetRequest on the SNMP kind) and waits for its reply,
    // dropping whatever earlier answers were still unread. The reply without the SNMP envelope and marker.
    int Exchange(const std::string& command, std::string* reply, int timeoutMs);

    int Slice() const { return m_sliceMs.load(); }
    void SetSlice(int ms) { m_sliceMs.store(ms); }

private:
    class WaitScope;

    LumoChannel(int kind, int fd, int cancelFd, int abortFd, const DeviceAddress& address);

    int m_kind;
    int m_fd;
    int m_cancelFd;
    int m_abortFd; // set by CancelAllWaits while this channel is inside a WaitScope
    bool m_udp;
    std::string m_community;
    std::mutex m_io;     // one reader or writer at a time; other channels never wait for it
    std::string m_inbox; // TCP bytes not yet framed into a reply
    std::string m_reply; // the rest of a reply longer than the caller's buffer
    std::optional<std::chrono::steady_clock::time_point> m_waitStart;
    std::atomic<int> m_sliceMs{50};
    int m_requestId = 0;
    std::optional<int64_t> m_awaited; // request-id of the SNMP request last sent through Send

    // Waits up to ms for the socket to connect; LUMO_OK, LUMO_E_IO, or LUMO_E_CANCELLED.
    int Connect(const DeviceAddress& address);
    int SendAll(const void* data, size_t size);
    // Waits up to ms for the socket (or either cancel event); 1 readable, 0 nothing, negative code on
    // failure.
    int WaitReadable(int ms);
    // Waits up to ms for events on the socket or either cancel event: 1 when the socket has one, 0 when none
    // came, LUMO_E_CANCELLED or LUMO_E_IO.
    int WaitFor(short events, int ms);
    // Reads what the socket holds into the inbox; LUMO_E_IO when the printer closed the connection.
    int Fill();
    // Moves one whole reply frame from the inbox into m_reply; false while none is complete.
    bool TakeFrame(int* error);
    void Drain();
};

} // namespace tallywick::platform
