// The command object made for one use over a loaded communication library: it chooses and opens a printer's
// channel, exchanges one remote-mode command, queries the status block and checks the device ID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tallywick::comm {

class CStatusReply;
class LumoLibrary;

class CLumoapiCommand {
public:
    // Channel kinds Tallywick knows.
    static constexpr int kDirectChannelKind = 0x10010003;
    static constexpr int kSnmpChannelKind = 4;
    static constexpr int kCommandChannelKind = 0x10000005;
    // Every buffer exchanged with the library.
    static constexpr int kBufferSize = 512;
    // The pause before and after reading a command's reply; part of the pacing the printer sees.
    static constexpr int kPauseMs = 100;

    // How the object waits; tests and benchmarks put their own in place of a real sleep.
    using Pause = std::function<void(int milliseconds)>;
    // The object's sense of time for the reading deadline: 32-bit milliseconds, compared by difference.
    using Clock = std::function<uint32_t()>;
    // Asked between two reads of a reply; true ends the reading at once (the program is stopping).
    using StopRequest = std::function<bool()>;
    // Reads that delivered bytes but no reply (an SNMP response without the reply marker) that one reading
    // takes before it gives up: whoever can send to our port must not keep us reading for ever.
    static constexpr int kMostUnmatchedReads = 16;
    // What a reading ends with when its deadline passed, its reads ran out or a stop was asked for.
    static constexpr int kReadingAbandoned = -1;

    // library: not owned, may be none (every operation then fails at once). channelKind: the printer's
    // remembered kind, or -1 to choose one when needed.
    explicit CLumoapiCommand(LumoLibrary* library, int channelKind = -1);
    virtual ~CLumoapiCommand() = default;

    // The kind to use for the printer: the direct kind when the library lists it usable, else the SNMP kind
    // when usable, else 0. A failing library answer (0 or less) is passed on; a size question answered with
    // anything but -4, and a list size that is negative or absurd, give 0.
    int ChooseChannelKind(const std::string& printerName);
    // Opens a channel of the remembered kind (choosing one first when it is neither direct nor SNMP).
    // Stores the kind in *kind when given. Returns the library's channel handle (above 0), -1 when no usable
    // kind exists or no library is bound, or the library's failure value.
    int OpenPrinterChannel(const std::string& printerName, int* kind = nullptr);
    void ClosePrinterChannel(int channel);

    // Sends one command on a channel opened for it (the command channel kind for a direct printer, the
    // command wrapped into the SNMP command request for an SNMP printer) and reads the reply into reply
    // (replyCapacity bytes, zero-filled by the caller). Pauses 100 ms after sending and again after reading;
    // the channel is always closed again. The reading as a whole ends after timeoutMs (by the clock), after
    // kMostUnmatchedReads reads without a reply, or when the stop request answers true, with
    // kReadingAbandoned. Returns the read's result (above 0: a reply was read), the send's
    // result when it is 0 or less, or -1 when no library, no usable kind, an unbuildable request or an
    // unopened channel prevented the exchange.
    int ExchangeCommand(const std::string& printerName, const uint8_t* command, int commandLength,
                        uint8_t* reply, int replyCapacity, int timeoutMs);
    // Asks the library for the status reply on channel and keeps its status block in reply. Returns the
    // library's result when above 0 (reply holds the block, or keeps what it held when the reply had no
    // CR LF), the library's result when 0 or less, or -1 when no library is bound or the block is unusable.
    // Only the bytes the library says it delivered are read: a block cut short is unusable.
    int QueryStatus(int channel, CStatusReply& reply);
    // 1 when the printer's device-ID description ("DES:" up to ";"), with or without every "ORVAN ", equals
    // expected exactly; 0 otherwise, also without a library or when the device ID cannot be read.
    int CheckDeviceId(const std::string& printerName, const std::string& expected);

    int ChannelKind() const { return m_channelKind; }
    void SetPause(Pause pause) { m_pause = std::move(pause); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetStopRequest(StopRequest stop) { m_stop = std::move(stop); }
    // The community for SNMP command requests; "mosaic" unless set (see CCommSettings).
    void SetSnmpCommunity(std::string community) { m_community = std::move(community); }

private:
    bool HasUsableKind() const
    {
        return m_channelKind == kDirectChannelKind || m_channelKind == kSnmpChannelKind;
    }
    int ReadCommandReply(int channel, uint8_t* reply, int replyCapacity, int timeoutMs);
    int ReadSnmpReply(int channel, uint8_t* reply, int replyCapacity, int timeoutMs);
    void Wait(int milliseconds);
    // Whether a reading that began at started must end now (deadline, or a stop asked for).
    bool MustAbandon(uint32_t started, int timeoutMs) const;

    LumoLibrary* m_library;
    int m_channelKind;
    Pause m_pause;
    Clock m_clock;
    StopRequest m_stop;
    std::string m_community;
};

} // namespace tallywick::comm
