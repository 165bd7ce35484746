// Choosing the back end for each call (CUPS or the printer table), and the driver escape over either.
#include "platform/spooler/Spooler.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/spooler/CupsQueues.h"
#include "platform/spooler/PrinterTable.h"

namespace tallywick::platform
{

namespace
{

using Clock = std::chrono::steady_clock;

// Shared, process-wide state: which back end served the last listing, and a scheduler that ran
// into its deadline. Every field is read and written under mutex. known stays false until a
// listing records a back end, which tells ServingBackend whether it must list first.
struct ServingState {
    std::mutex mutex;
    bool known = false;
    Spooler::Backend backend = Spooler::Backend::PrinterTable;
    std::string description;
    std::chrono::milliseconds deadline = Spooler::kDefaultSchedulerDeadline;
    Clock::time_point askAgainAt{}; // a scheduler that ran into the deadline is left alone until then
    std::string silentScheduler;    // what it was, for the description meanwhile
};

// A function-local static, so it is built on first use and every thread shares the one instance.
ServingState& State()
{
    static ServingState state;
    return state;
}

// Only FromTable and the Refused or Listed path of ListNow call this. A Stopped listing therefore
// leaves the previous record as it was.
void Record(Spooler::Backend backend, const std::string& description)
{
    ServingState& state = State();
    std::lock_guard lock(state.mutex);
    state.known = true;
    state.backend = backend;
    state.description = description;
}

// The printer table serves; why (the scheduler's trouble) goes into the description and before a table error.
std::vector<PrinterQueue> FromTable(const std::string& why, std::string* error)
{
    const std::string path = Spooler::PrinterTablePath();
    std::string tableError;
    std::vector<PrinterQueue> queues = PrinterTable::Read(path, &tableError);
    Record(Spooler::Backend::PrinterTable,
           "printer table " + path + " (" + (why.empty() ? "TALLYWICK_PRINTERS is set" : why) + ")");
    // why goes first, e.g. "no answer" and "not found" give "no answer; not found". When the table
    // itself gave no error, error is empty even though the scheduler had trouble; that trouble
    // then shows only in the description.
    if (error)
        *error = tableError.empty() || why.empty() ? tableError : why + "; " + tableError;
    return queues;
}

// The calling thread's innermost stop scope and listing scope, if any.
thread_local const Spooler::StopScope* t_stopScope = nullptr;
thread_local const Spooler::ListingScope* t_listingScope = nullptr;

} // namespace

// Scopes form a per-thread stack through m_outer, so they must end on the thread that made them,
// in reverse order.
Spooler::ListingScope::ListingScope(std::shared_ptr<Listing> listing)
    : m_listing(std::move(listing)), m_outer(t_listingScope)
{
    t_listingScope = this;
}

Spooler::ListingScope::~ListingScope()
{
    t_listingScope = m_outer;
}

// The first call under a round's listing scope lists once and fills the shared Listing; later
// calls, from any thread holding the same Listing, reuse it without asking the scheduler again.
Spooler::Listing* Spooler::AdoptedListing()
{
    if (!t_listingScope || !t_listingScope->m_listing)
        return nullptr;
    Listing& listing = *t_listingScope->m_listing;
    // Held while the listing is made: the other threads of the round wait for it rather than list too.
    std::lock_guard lock(listing.m_mutex);
    if (!listing.m_taken) {
        std::string error;
        std::vector<PrinterQueue> queues = ListNow(&error);
        // A stop during the listing discards its result: this caller sees no queues and the error,
        // but m_taken stays false, so the next call lists afresh.
        if (t_stopScope && t_stopScope->m_stop && t_stopScope->m_stop()) {
            listing.m_error = error;
            listing.m_queues.clear();
            listing.m_byName.clear();
            return &listing; // answered this once, taken again by the next call
        }
        listing.m_queues = std::move(queues);
        listing.m_error = std::move(error);
        listing.m_byName.clear();
        // emplace keeps the first index for a repeated name, so the first queue of that name wins,
        // as in the linear search of OpenPrinter.
        for (size_t i = 0; i < listing.m_queues.size(); ++i)
            listing.m_byName.emplace(listing.m_queues[i].name, i);
        listing.m_taken = true;
    }
    return &listing;
}

Spooler::StopScope::StopScope(std::function<bool()> stop) : m_stop(std::move(stop)), m_outer(t_stopScope)
{
    t_stopScope = this;
}

Spooler::StopScope::~StopScope()
{
    t_stopScope = m_outer;
}

std::string Spooler::PrinterTablePath()
{
    return PrinterTable::DefaultPath();
}

std::vector<PrinterQueue> Spooler::EnumPrinters(std::string* error)
{
    if (Listing* listing = AdoptedListing()) {
        // AdoptedListing has released the lock by now; it is taken again so the copy does not race
        // a refill after a stopped listing.
        std::lock_guard lock(listing->m_mutex);
        if (error)
            *error = listing->m_error;
        return listing->m_queues;
    }
    return ListNow(error);
}

std::vector<PrinterQueue> Spooler::ListNow(std::string* error)
{
    // A non-empty TALLYWICK_PRINTERS chooses the table for every call, without contacting the
    // scheduler.
    const char* table = std::getenv("TALLYWICK_PRINTERS");
    if (table && *table)
        return FromTable("", error);

    ServingState& state = State();
    std::chrono::milliseconds deadline;
    std::string silentScheduler;
    {
        std::lock_guard lock(state.mutex);
        // askAgainAt starts at the clock's zero point, so the scheduler is asked until a
        // NotAnswering answer sets it. Meanwhile the table serves, with the remembered detail as
        // the reason.
        if (Clock::now() < state.askAgainAt)
            silentScheduler = state.silentScheduler;
        deadline = state.deadline;
    }
    if (!silentScheduler.empty())
        return FromTable(silentScheduler, error);
    std::vector<PrinterQueue> queues;
    std::string detail;
    // With no stop scope on this thread, List gets an empty function and ends only by its
    // deadline.
    const std::function<bool()> stop = t_stopScope ? t_stopScope->m_stop : std::function<bool()>();
    switch (CupsQueues::List(deadline, &queues, &detail, stop)) {
    case CupsQueues::Answer::Stopped: // its caller is going away: the scheduler did nothing wrong
        if (error)
            *error = detail;
        return {};
    // NoScheduler sets no back-off: the next call asks the scheduler again.
    case CupsQueues::Answer::NoScheduler:
        return FromTable(detail, error);
    // Only this answer backs off, for kSchedulerRetryAfter from now; SetSchedulerDeadline cancels
    // the back-off.
    case CupsQueues::Answer::NotAnswering: {
        {
            std::lock_guard lock(state.mutex);
            state.askAgainAt = Clock::now() + kSchedulerRetryAfter;
            state.silentScheduler = detail;
        }
        return FromTable(detail, error);
    }
    // A refusal still records CUPS as the serving back end; its detail becomes the error below,
    // and it brings no queues.
    case CupsQueues::Answer::Refused:
    case CupsQueues::Answer::Listed:
        break;
    }
    const std::string server = CupsQueues::ServerName();
    Record(Backend::Cups, "CUPS scheduler at " + server);
    std::string skipped;
    std::vector<PrinterQueue> kept;
    // Queues without a make-and-model are dropped and named, like table sections without a Driver.
    for (PrinterQueue& queue : queues) {
        if (queue.driverName.empty())
            skipped += (skipped.empty() ? "" : ", ") + queue.name;
        else
            kept.push_back(std::move(queue));
    }
    // The scheduler's detail comes first, then the dropped queues, then an empty list. clear()
    // leaves no stale text in a reused string.
    if (error) {
        if (!detail.empty())
            *error = detail;
        else if (!skipped.empty())
            *error = "CUPS queues without a make and model left out: " + skipped;
        else if (kept.empty())
            *error = "the CUPS scheduler at " + server + " has no printer queues";
        else
            error->clear();
    }
    return kept;
}

// Names are compared exactly. Without a listing scope, each call makes a full listing.
bool Spooler::OpenPrinter(const std::string& name, PrinterQueue* queue)
{
    if (Listing* listing = AdoptedListing()) {
        std::lock_guard lock(listing->m_mutex);
        const auto found = listing->m_byName.find(name);
        if (found == listing->m_byName.end())
            return false;
        if (queue)
            *queue = listing->m_queues[found->second];
        return true;
    }
    for (PrinterQueue& candidate : EnumPrinters()) {
        if (candidate.name == name) {
            if (queue)
                *queue = std::move(candidate);
            return true;
        }
    }
    return false;
}

// Returns 0 for an unknown printer. For a known one, the query escape itself is always supported,
// and kLibraryEscape only when the queue names a library.
int Spooler::QueryEscapeSupport(const std::string& printerName, uint32_t escape)
{
    PrinterQueue queue;
    if (!OpenPrinter(printerName, &queue))
        return 0;
    if (escape == kQueryEscapeSupport)
        return 1;
    return escape == kLibraryEscape && !queue.escapeLibrary.empty() ? 1 : 0;
}

// Returns 0 when the request is not handled, -1 when a buffer is missing or too small, and 1 when
// answered. in holds four 32-bit words: the first and third must equal fixed values, and the
// second selects the request.
int Spooler::DriverEscape(const std::string& printerName, uint32_t escape, const void* in, int inSize,
                          void* out, int outSize)
{
    PrinterQueue queue;
    if (escape != kLibraryEscape || !OpenPrinter(printerName, &queue) || queue.escapeLibrary.empty())
        return 0;
    if (!in || inSize < 16 || !out || outSize < 1)
        return -1;
    uint32_t values[4];
    std::memcpy(values, in, sizeof values); // little-endian on every machine we build for
    if (values[0] != 0x702 || values[2] != 6)
        return 0;
    const std::string& path = queue.escapeLibrary;
    // The size counts the terminating NUL: "/opt/lib/libx.so" is 16 bytes, so needed is 17.
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    // Asks only for the size, written as a 4-byte value.
    if (values[1] == 0x72) {
        if (outSize < 4)
            return -1;
        std::memcpy(out, &needed, sizeof needed);
        return 1;
    }
    // Copies the path with its NUL; it must fit into outSize whole.
    if (values[1] == 0x71) {
        if (static_cast<uint32_t>(outSize) < needed)
            return -1;
        std::memcpy(out, path.c_str(), needed);
        return 1;
    }
    return 0;
}

// Checking known again under first means that threads asking together wait for one listing instead
// of each listing. If that listing is stopped, the default PrinterTable and an empty description
// are returned.
Spooler::Backend Spooler::ServingBackend(std::string* description)
{
    ServingState& state = State();
    bool known = false;
    {
        std::lock_guard lock(state.mutex);
        known = state.known;
    }
    if (!known) {
        // Threads that ask at once share the one listing that answers them all.
        static std::mutex first;
        std::lock_guard listing(first);
        {
            std::lock_guard lock(state.mutex);
            known = state.known;
        }
        if (!known)
            EnumPrinters();
    }
    std::lock_guard lock(state.mutex);
    if (description)
        *description = state.description;
    return state.backend;
}

// The back-off is cleared, so the next listing asks the scheduler at once, with the new deadline.
void Spooler::SetSchedulerDeadline(std::chrono::milliseconds deadline)
{
    ServingState& state = State();
    std::lock_guard lock(state.mutex);
    state.deadline = deadline;
    state.askAgainAt = {};
    state.silentScheduler.clear();
}

} // namespace tallywick::platform
