// The local printer queues and their drivers: listing, opening by name, and the driver's private escape that
// names its communication library. The queues are the CUPS scheduler's when one answers, else the printer
// table file's; callers never need to know which.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/spooler/PrinterQueue.h"

namespace tallywick::platform
{

class Spooler
{
public:
    static constexpr uint32_t kQueryEscapeSupport = 8;
    static constexpr uint32_t kLibraryEscape = 0x71220;

    enum class Backend { PrinterTable, Cups };
    // How long one call may wait for the scheduler, connection included.
    static constexpr std::chrono::milliseconds kDefaultSchedulerDeadline{3000};
    // After a scheduler let a call run into its deadline, it is not asked again for this long: the printer
    // table serves meanwhile, so a hung scheduler costs one deadline per period, not one per call.
    static constexpr std::chrono::seconds kSchedulerRetryAfter{30};

    // $TALLYWICK_PRINTERS, else ${XDG_CONFIG_HOME:-$HOME/.config}/ORVAN/printers.ini.
    static std::string PrinterTablePath();
    // Local queues in the back end's order. The printer table serves when $TALLYWICK_PRINTERS is set (the
    // demo, tests) or no CUPS scheduler answers; otherwise CUPS does. Nothing found gives an empty list and,
    // when error is given, why (empty when all is well); queues without a driver name are left out (and named
    // in error). Relative paths in the table are taken from the table's own folder.
    static std::vector<PrinterQueue> EnumPrinters(std::string* error = nullptr);
    static bool OpenPrinter(const std::string& name, PrinterQueue* queue); // exact name; false when absent
    // QUERYESCSUPPORT: above 0 when the queue's driver supports escape (0x71220 for queues that name a
    // communication library: EscapeLibrary in the table, our PPD attribute in CUPS).
    static int QueryEscapeSupport(const std::string& printerName, uint32_t escape);
    // The driver's private escape: input bytes in, output buffer out; 1 on success as the Windows call
    // answers. 0x71220 takes four 32-bit little-endian values {0x702, what, 6, 0}: what 0x72 writes the size
    // of the library path (with its terminating zero) as a 32-bit value, 0x71 writes the path. 0 for an
    // escape the driver does not have, -1 for a short input or output buffer.
    static int DriverEscape(const std::string& printerName, uint32_t escape, const void* in, int inSize,
                            void* out, int outSize);

    // The back end that served the latest listing of this process (one listing is made when none was yet),
    // and a line that says which and where: "CUPS scheduler at /run/cups/cups.sock" or "printer table
    // /home/u/.config/ORVAN/printers.ini (no CUPS scheduler at localhost:631)".
    static Backend ServingBackend(std::string* description = nullptr);
    // The deadline of each call to the scheduler (tests shorten it); also forgets a scheduler that did not
    // answer, so the next call asks again.
    static void SetSchedulerDeadline(std::chrono::milliseconds deadline);

    // While one lives, every call to the scheduler that its thread makes also ends soon after stop answers
    // true, not only by its deadline: a worker or collector asked to stop is not held by a slow scheduler.
    // A stopped listing gives no queues, and error says it was stopped. Scopes nest; the innermost serves.
    class StopScope
    {
    public:
        explicit StopScope(std::function<bool()> stop);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        friend class Spooler;
        std::function<bool()> m_stop;
        const StopScope* m_outer;
    };

    // One listing of the queues shared by every thread that adopts it with a ListingScope: the first call
    // made under it lists the queues, and every later one (EnumPrinters, OpenPrinter, the escape) answers
    // from that listing, error included. A listing that a stop cut short is not kept. For a worker's round:
    // each printer of a large fleet would otherwise list every queue several times.
    class Listing
    {
    public:
        Listing() = default;
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

    private:
        friend class Spooler;
        std::mutex m_mutex;
        bool m_taken = false;
        std::vector<PrinterQueue> m_queues;
        std::unordered_map<std::string, size_t> m_byName;
        std::string m_error;
    };

    // While one lives, the calling thread's calls answer from the listing. Scopes nest; the innermost serves.
    class ListingScope
    {
    public:
        explicit ListingScope(std::shared_ptr<Listing> listing);
        ~ListingScope();
        ListingScope(const ListingScope&) = delete;
        ListingScope& operator=(const ListingScope&) = delete;

    private:
        friend class Spooler;
        std::shared_ptr<Listing> m_listing;
        const ListingScope* m_outer;
    };

private:
    // Lists the queues now, from the back end that serves.
    static std::vector<PrinterQueue> ListNow(std::string* error);
    // The calling thread's listing, taken if it was not yet; null when the thread adopted none.
    static Listing* AdoptedListing();
};

} // namespace tallywick::platform
