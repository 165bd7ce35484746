// CUPS through libcups: one connection per listing, an IPP CUPS-Get-Printers request, and the PPD of each
// queue over HTTP, all under one deadline (a scheduler that accepts and never answers, or answers a byte at a
// time, would otherwise hold a caller for minutes).
#include "platform/spooler/CupsQueues.h"

#include <cups/cups.h>

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tallywick::platform
{

namespace
{

using Clock = std::chrono::steady_clock;

struct PpdValues {
    std::string driverFile, dataFile, library;
};

// Printer classes and queues of other servers have no device of their own.
constexpr int kNotLocal = CUPS_PRINTER_CLASS | CUPS_PRINTER_REMOTE;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Ends an exchange from outside. libcups asks its timeout callback only after a pause in the data, so a
// scheduler that sends a byte every 100 ms would keep every read going for as long as it likes: at the
// deadline, or as soon as stop answers true, this shuts the connection's socket down, and whatever libcups
// waits in returns at once. The socket is only shut down, never closed, so its number cannot meanwhile name
// another file of the process; libcups closes or replaces it only between Detach and Attach.
class ExchangeWatch
{
public:
    ExchangeWatch(Clock::time_point deadline, std::function<bool()> stop)
        : m_deadline(deadline), m_stop(std::move(stop)), m_thread([this] { Run(); })
    {
    }
    ~ExchangeWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_fd = -1;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ExchangeWatch(const ExchangeWatch&) = delete;
    ExchangeWatch& operator=(const ExchangeWatch&) = delete;

    // The connection's socket from now on; shut down at once when the watch has fired already.
    void Attach(int fd)
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        if (m_fired && fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Before libcups closes or replaces the socket.
    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_fd = -1;
    }
    bool Fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }
    bool Stopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }
    // libcups asks this when the scheduler has been silent for a while: going on (1) only until the watch fires.
    static int KeepWaiting(http_t*, void* data)
    {
        const auto* watch = static_cast<const ExchangeWatch*>(data);
        return Clock::now() < watch->m_deadline && !watch->Fired() ? 1 : 0;
    }

private:
    // A stop is looked at every few tens of milliseconds: it has no way to wake the watch.
    static constexpr std::chrono::milliseconds kStopPoll{20};

    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            if (m_stop && m_stop()) {
                m_stopped = true;
                break;
            }
            const Clock::time_point now = Clock::now();
            if (now >= m_deadline)
                break;
            m_changed.wait_until(lock, m_stop ? std::min(m_deadline, now + kStopPoll) : m_deadline);
        }
        if (m_done)
            return;
        m_fired = true;
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
    }

    const Clock::time_point m_deadline;
    const std::function<bool()> m_stop;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_fired = false;
    bool m_stopped = false;
    int m_fd = -1;
    std::thread m_thread; // last: it starts in the constructor and uses everything above
};

// No terminal prompt for a password, ever: the worker and the windows have no terminal.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

std::string EncodeResourceName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The queue's PPD, or nullopt when the scheduler stopped answering. A queue without a PPD (a raw queue), or
// one too large to be ours, gives no values.
std::optional<PpdValues> FetchPpd(http_t* http, const std::string& queue, Clock::time_point deadline,
                                  ExchangeWatch& watch)
{
    const std::string resource = "/printers/" + EncodeResourceName(queue) + ".ppd";
    httpClearFields(http);
    if (httpGet(http, resource.c_str()) != 0) {
        // The scheduler may have closed the connection after the listing: one new connection, then give up.
        if (watch.Fired())
            return std::nullopt;
        watch.Detach();
        const int reconnected = httpReconnect2(http, std::max(1, RemainingMs(deadline)), nullptr);
        watch.Attach(httpGetFd(http));
        if (reconnected != 0)
            return std::nullopt;
        httpClearFields(http);
        if (httpGet(http, resource.c_str()) != 0)
            return std::nullopt;
    }
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (status == HTTP_STATUS_ERROR || watch.Fired())
        return std::nullopt;
    if (status != HTTP_STATUS_OK) {
        httpFlush(http);
        return PpdValues{};
    }
    std::string text;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > CupsQueues::kMaxPpdSize) {
            httpFlush(http);
            return PpdValues{};
        }
    }
    if (n < 0 || watch.Fired()) // a PPD cut off by the watch is not the queue's PPD
        return std::nullopt;
    return PpdValues{CupsQueues::PpdValue(text, CupsQueues::kDriverFileKeyword),
                     CupsQueues::PpdValue(text, CupsQueues::kDataFileKeyword),
                     CupsQueues::PpdValue(text, CupsQueues::kLibraryKeyword)};
}

// PPDs already read, by queue name, configuration time and make-and-model: a queue changed with lpadmin gets
// a new configuration time and so is read again.
class PpdCache
{
public:
    static std::string Key(const std::string& name, int configTime, const std::string& makeAndModel)
    {
        return name + '\n' + std::to_string(configTime) + '\n' + makeAndModel;
    }
    bool Find(const std::string& key, PpdValues* values)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return false;
        *values = it->second;
        return true;
    }
    void Keep(const std::string& key, const PpdValues& values)
    {
        std::lock_guard lock(m_mutex);
        if (m_values.size() >= 1024) // queues come and go over months; old keys are never asked for again
            m_values.clear();
        m_values[key] = values;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, PpdValues> m_values;
};

PpdCache& Cache()
{
    static PpdCache cache;
    return cache;
}

// The local queues of a CUPS-Get-Printers reply: the attributes of each printer group, groups parted by
// separators (attributes without a name).
std::vector<CupsQueues::ListedQueue> TakeQueues(ipp_t* response)
{
    std::vector<CupsQueues::ListedQueue> listed;
    CupsQueues::ListedQueue item;
    int type = 0;
    int configTime = 0;
    auto takeGroup = [&] {
        if (!item.queue.name.empty() && (type & kNotLocal) == 0) {
            item.ppdKey = PpdCache::Key(item.queue.name, configTime, item.queue.driverName);
            listed.push_back(std::move(item));
        }
        item = CupsQueues::ListedQueue{};
        type = configTime = 0;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name) { // the separator between two printers
            takeGroup();
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_PRINTER)
            continue;
        const std::string_view attribute = name;
        const char* text = ippGetString(a, 0, nullptr);
        if (attribute == "printer-name" && text)
            item.queue.name = text;
        else if (attribute == "printer-make-and-model" && text)
            item.queue.driverName = text;
        else if (attribute == "device-uri" && text)
            item.queue.devices = {CupsQueues::DeviceFromUri(text)};
        else if (attribute == "printer-type")
            type = ippGetInteger(a, 0);
        else if (attribute == "printer-config-change-time")
            configTime = ippGetInteger(a, 0);
    }
    takeGroup();
    return listed;
}

// Hands libcups the bytes of a message in memory.
struct MessageCursor {
    std::string_view rest;
};

ssize_t ReadFromMemory(void* data, ipp_uchar_t* buffer, size_t wanted)
{
    auto* cursor = static_cast<MessageCursor*>(data);
    const size_t n = std::min(wanted, cursor->rest.size());
    std::copy_n(cursor->rest.data(), n, buffer);
    cursor->rest.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

} // namespace

bool CupsQueues::ReadListing(std::string_view message, std::vector<ListedQueue>* listed)
{
    listed->clear();
    MessageCursor cursor{message};
    ipp_t* response = ippNew();
    const ipp_state_t state = ippReadIO(&cursor, ReadFromMemory, 1, nullptr, response);
    if (state == IPP_STATE_DATA)
        *listed = TakeQueues(response);
    ippDelete(response);
    return state == IPP_STATE_DATA;
}

std::string CupsQueues::ServerName()
{
    cupsSetServer(nullptr); // read $CUPS_SERVER and the client configuration afresh: they may have changed
    const char* server = cupsServer();
    std::string name = server ? server : "";
    if (!name.empty() && name[0] != '/' && name.find(':') == std::string::npos)
        name += ":" + std::to_string(ippPort());
    return name;
}

CupsQueues::Answer CupsQueues::List(std::chrono::milliseconds deadline, std::vector<PrinterQueue>* queues,
                                    std::string* detail, const std::function<bool()>& stop)
{
    queues->clear();
    const Clock::time_point end = Clock::now() + deadline;
    const std::string server = ServerName();
    auto stopped = [&] {
        *detail = "stopped while the CUPS scheduler at " + server + " was asked for its queues";
        return Answer::Stopped;
    };
    if (stop && stop())
        return stopped();
    // Watching from before the connection: a connection that is made late is shut down as soon as it is
    // attached. The connection itself is bounded by the deadline, not by a stop.
    ExchangeWatch watch(end, stop);
    auto notAnswering = [&] {
        if (watch.Stopped())
            return stopped();
        *detail = "the CUPS scheduler at " + server + " did not answer within " +
                  std::to_string(deadline.count()) + " ms";
        return Answer::NotAnswering;
    };
    cupsSetPasswordCB2(NoPassword, nullptr);
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                std::max(1, RemainingMs(end)), nullptr);
    if (!http) {
        if (RemainingMs(end) == 0 || watch.Fired())
            return notAnswering();
        *detail = "no CUPS scheduler at " + server;
        return Answer::NoScheduler;
    }
    watch.Attach(httpGetFd(http));
    const auto hangUp = [&] {
        watch.Detach();
        httpClose(http);
    };
    // Wake often enough to see the deadline when the scheduler is silent; libcups gives up when KeepWaiting
    // says 0. A scheduler that keeps sending is ended by the watch.
    httpSetTimeout(http, 0.2, ExchangeWatch::KeepWaiting, &watch);

    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name", "printer-make-and-model", "device-uri",
                                         "printer-type", "printer-config-change-time"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/"); // frees request
    const ipp_status_t status = cupsLastError();
    if (watch.Fired()) { // whatever came, it came cut off
        ippDelete(response);
        hangUp();
        return notAnswering();
    }
    if (!response && RemainingMs(end) == 0) {
        hangUp();
        return notAnswering();
    }
    if (status == IPP_STATUS_ERROR_NOT_FOUND) { // the scheduler's way of saying it has no queues
        ippDelete(response);
        hangUp();
        return Answer::Listed;
    }
    if (!response) { // the connection broke without an answer: as good as no scheduler
        *detail = "the CUPS scheduler at " + server +
                  " gave no answer: " + (cupsLastErrorString() ? cupsLastErrorString() : "unknown error");
        hangUp();
        return Answer::NoScheduler;
    }
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *detail = "the CUPS scheduler at " + server + " refused to list its queues: " +
                  (cupsLastErrorString() ? cupsLastErrorString() : "unknown error");
        ippDelete(response);
        hangUp();
        return Answer::Refused;
    }

    std::vector<ListedQueue> listed = TakeQueues(response);
    ippDelete(response);

    for (ListedQueue& entry : listed) {
        PpdValues values;
        if (!Cache().Find(entry.ppdKey, &values)) {
            const std::optional<PpdValues> fetched = FetchPpd(http, entry.queue.name, end, watch);
            if (!fetched) {
                hangUp();
                if (RemainingMs(end) == 0 || watch.Fired())
                    return notAnswering();
                *detail = "the CUPS scheduler at " + server + " broke off while sending the PPD of " +
                          entry.queue.name;
                return Answer::NoScheduler;
            }
            values = *fetched;
            Cache().Keep(entry.ppdKey, values);
        }
        entry.queue.driverPath = values.driverFile;
        entry.queue.dataFile = values.dataFile;
        entry.queue.escapeLibrary = values.library;
        queues->push_back(std::move(entry.queue));
    }
    hangUp();
    return Answer::Listed;
}

std::string CupsQueues::PpdValue(std::string_view ppd, std::string_view keyword)
{
    size_t start = 0;
    while (start < ppd.size()) {
        size_t end = ppd.find('\n', start);
        if (end == std::string_view::npos)
            end = ppd.size();
        std::string_view line = ppd.substr(start, end - start);
        start = end + 1;
        if (line.size() < keyword.size() + 2 || line[0] != '*' || line.substr(1, keyword.size()) != keyword ||
            line[keyword.size() + 1] != ':')
            continue;
        line.remove_prefix(keyword.size() + 2);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '"') {
            const size_t close = line.find('"', 1);
            return close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
        }
        return std::string(line);
    }
    return {};
}

std::string CupsQueues::DeviceFromUri(const std::string& uri)
{
    int defaultPort = 0;
    if (uri.rfind("socket://", 0) == 0)
        defaultPort = 9100;
    else if (uri.rfind("snmp://", 0) == 0)
        defaultPort = 161;
    else
        return uri;
    const size_t authority = uri.find("://") + 3;
    std::string rest = uri.substr(authority);
    rest = rest.substr(0, rest.find_first_of("?/#"));
    const size_t at = rest.rfind('@');
    const std::string host = at == std::string::npos ? rest : rest.substr(at + 1);
    if (!host.empty() && host.find(':') == std::string::npos)
        rest += ":" + std::to_string(defaultPort);
    return uri.substr(0, authority) + rest;
}

} // namespace tallywick::platform
