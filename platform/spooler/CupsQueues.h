// The system's printer queues as a CUPS scheduler lists them: name, make-and-model, device URI, and the
// attributes of ours that the queue's PPD carries. Every call ends by its deadline, whatever the scheduler
// does (silence, or a reply trickled a byte at a time), and sooner when its caller is asked to stop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/PrinterQueue.h"

namespace tallywick::platform
{

class CupsQueues
{
public:
    // PPD keywords of our driver package: the driver file, its data file, the communication library.
    static constexpr const char* kDriverFileKeyword = "OrvanDriverFile";
    static constexpr const char* kDataFileKeyword = "OrvanDataFile";
    static constexpr const char* kLibraryKeyword = "OrvanCommLibrary";
    // A PPD larger than this is not ours; its attributes are not read.
    static constexpr size_t kMaxPpdSize = 1 << 20;

    enum class Answer {
        Listed,       // the scheduler answered with its queues (possibly none)
        Refused,      // the scheduler answered, but with an error; no queues
        NoScheduler,  // nothing listens where the scheduler should be, or it hung up without an answer
        NotAnswering, // something listens but gave no answer before the deadline
        Stopped,      // stop answered true before the scheduler had answered
    };

    // The scheduler libcups would use now: $CUPS_SERVER, the client configuration, else the local one.
    static std::string ServerName();
    // Lists the scheduler's local printer queues (classes and other servers' printers are left out), in the
    // scheduler's order: name = printer-name, driverName = printer-make-and-model (our PPD's NickName),
    // devices = the device URI made fit for libLumo (DeviceFromUri), and driverPath, dataFile and
    // escapeLibrary from the queue's PPD (PpdValue of the keywords above; PPDs are fetched once per queue
    // configuration and kept). The whole exchange ends by deadline from now, however the scheduler sends its
    // reply; with stop, also within a few tens of milliseconds after stop answers true (asked from another
    // thread). detail says what went wrong when the answer is not Listed.
    static Answer List(std::chrono::milliseconds deadline, std::vector<PrinterQueue>* queues,
                       std::string* detail, const std::function<bool()>& stop = {});

    // A local queue of a CUPS-Get-Printers reply, before its PPD is read, and the key its PPD values are
    // kept under (name, configuration time, make-and-model).
    struct ListedQueue {
        PrinterQueue queue;
        std::string ppdKey;
    };
    // The local queues of a CUPS-Get-Printers reply, from its IPP message as the scheduler sends it after the
    // HTTP header: each printer group with a printer-name that is neither a class nor another server's
    // printer, in the message's order. False, with no queues, when the bytes are not one whole IPP message.
    static bool ReadListing(std::string_view message, std::vector<ListedQueue>* listed);

    // The value of the first main keyword line "*keyword: value" of a PPD text: a quoted value without its
    // quotes (on one line), else the rest of the line trimmed. Empty when absent.
    static std::string PpdValue(std::string_view ppd, std::string_view keyword);
    // A device URI in the form libLumo reads: socket:// and snmp:// lose a query ("?waiteof=false") and
    // a trailing "/", and get their default port (9100, 161) when none is given. Other URIs are returned as
    // they are (libLumo ignores them).
    static std::string DeviceFromUri(const std::string& uri);
};

} // namespace tallywick::platform
