// CUPS through libcups: one connection per listing, an IPP CUPS-Get-Printers request, and the PPD of each
// queue over HTTP, all under one deadline (a scheduler that accepts and never answers would otherwise hold a
// caller for minutes).
#include "platform/spooler/CupsQueues.h"

#include <cups/cups.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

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

// libcups asks this while it waits for the scheduler: going on (1) only until the deadline.
int KeepWaiting(http_t*, void* data)
{
    return Clock::now() < *static_cast<Clock::time_point*>(data) ? 1 : 0;
}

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
std::optional<PpdValues> FetchPpd(http_t* http, const std::string& queue, Clock::time_point deadline)
{
    const std::string resource = "/printers/" + EncodeResourceName(queue) + ".ppd";
    httpClearFields(http);
    if (httpGet(http, resource.c_str()) != 0) {
        // The scheduler may have closed the connection after the listing: one new connection, then give up.
        if (httpReconnect2(http, std::max(1, RemainingMs(deadline)), nullptr) != 0)
            return std::nullopt;
        httpClearFields(http);
        if (httpGet(http, resource.c_str()) != 0)
            return std::nullopt;
    }
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (status == HTTP_STATUS_ERROR)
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
    if (n < 0)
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

struct Listed {
    PrinterQueue queue;
    std::string cacheKey;
};

} // namespace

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
                                    std::string* detail)
{
    queues->clear();
    Clock::time_point end = Clock::now() + deadline;
    const std::string server = ServerName();
    auto notAnswering = [&] {
        *detail = "the CUPS scheduler at " + server + " did not answer within " +
                  std::to_string(deadline.count()) + " ms";
        return Answer::NotAnswering;
    };
    cupsSetPasswordCB2(NoPassword, nullptr);
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                std::max(1, RemainingMs(end)), nullptr);
    if (!http) {
        if (RemainingMs(end) == 0)
            return notAnswering();
        *detail = "no CUPS scheduler at " + server;
        return Answer::NoScheduler;
    }
    // Wake often enough to see the deadline; libcups gives up when KeepWaiting says 0.
    httpSetTimeout(http, 0.2, KeepWaiting, &end);

    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name", "printer-make-and-model", "device-uri",
                                         "printer-type", "printer-config-change-time"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/"); // frees request
    const ipp_status_t status = cupsLastError();
    if (!response && RemainingMs(end) == 0) {
        httpClose(http);
        return notAnswering();
    }
    if (status == IPP_STATUS_ERROR_NOT_FOUND) { // the scheduler's way of saying it has no queues
        ippDelete(response);
        httpClose(http);
        return Answer::Listed;
    }
    if (!response) { // the connection broke without an answer: as good as no scheduler
        *detail = "the CUPS scheduler at " + server +
                  " gave no answer: " + (cupsLastErrorString() ? cupsLastErrorString() : "unknown error");
        httpClose(http);
        return Answer::NoScheduler;
    }
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *detail = "the CUPS scheduler at " + server + " refused to list its queues: " +
                  (cupsLastErrorString() ? cupsLastErrorString() : "unknown error");
        ippDelete(response);
        httpClose(http);
        return Answer::Refused;
    }

    std::vector<Listed> listed;
    auto takeGroup = [&](Listed& item, int type, int configTime) {
        if (!item.queue.name.empty() && (type & kNotLocal) == 0) {
            item.cacheKey = PpdCache::Key(item.queue.name, configTime, item.queue.driverName);
            listed.push_back(std::move(item));
        }
        item = Listed{};
    };
    Listed item;
    int type = 0;
    int configTime = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name) { // the separator between two printers
            takeGroup(item, type, configTime);
            type = configTime = 0;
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
            item.queue.devices = {DeviceFromUri(text)};
        else if (attribute == "printer-type")
            type = ippGetInteger(a, 0);
        else if (attribute == "printer-config-change-time")
            configTime = ippGetInteger(a, 0);
    }
    takeGroup(item, type, configTime);
    ippDelete(response);

    for (Listed& entry : listed) {
        PpdValues values;
        if (!Cache().Find(entry.cacheKey, &values)) {
            const std::optional<PpdValues> fetched = FetchPpd(http, entry.queue.name, end);
            if (!fetched) {
                httpClose(http);
                if (RemainingMs(end) == 0)
                    return notAnswering();
                *detail = "the CUPS scheduler at " + server + " broke off while sending the PPD of " +
                          entry.queue.name;
                return Answer::NoScheduler;
            }
            values = *fetched;
            Cache().Keep(entry.cacheKey, values);
        }
        entry.queue.driverPath = values.driverFile;
        entry.queue.dataFile = values.dataFile;
        entry.queue.escapeLibrary = values.library;
        queues->push_back(std::move(entry.queue));
    }
    httpClose(http);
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
