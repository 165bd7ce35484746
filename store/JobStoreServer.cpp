// The job store server: its setting, schema and reachability.
#include "store/JobStoreServer.h"

#include "platform/ini/ProfileFile.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"
#include "store/JsonText.h"
#include "store/ServerConnectionPool.h"
#include "store/StoreLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace tallywick::store
{

namespace
{

// Source name passed with each message this file writes to StoreLog.
constexpr const char* kUnit = "JobStoreServer";

// Process-wide state of the server link, shared by every thread. Each field is read and written
// only under lock.
struct Link {
    std::mutex lock;
    // The connection strings whose schema was found current by this process: not asked again.
    std::set<std::string> current;
    // Set by SetOverride. While present, ConnectionString returns it instead of reading
    // Setting.ini.
    std::optional<std::string> override;
    // Empty by default, so Now falls back to the steady clock.
    std::function<int64_t()> clock;
    // down, wait and nextTry form the backoff. Failed sets all three, Reached clears down and
    // wait, and MayTry reads them.
    bool down = false;
    int64_t wait = 0;    // the wait after the last failure
    int64_t nextTry = 0; // no try before this time while down
};

Link& TheLink()
{
    // A function-local static is built on first use in a thread-safe way, so no static
    // initialisation order matters.
    static Link link;
    return link;
}

int64_t Now(Link& link)
{
    if (link.clock)
        return link.clock();
    // Milliseconds of the steady clock, which never goes back, so changing the wall clock cannot
    // shorten or lengthen a wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a try may be made now: always while the server is reachable, else once the wait is over.
bool MayTry()
{
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    // nextTry is consulted only while down. Once Reached clears down, its old value is ignored.
    return !link.down || Now(link) >= link.nextTry;
}

// Records a failure and schedules the next try. Waits double from kFirstWaitMs up to
// kLongestWaitMs: consecutive failures give 1000, 2000, 4000 and so on up to 32000, then 60000
// instead of 64000, and 60000 from then on.
void Failed(const std::string& message)
{
    Link& link = TheLink();
    bool first = false;
    {
        const std::lock_guard<std::mutex> guard(link.lock);
        first = !link.down;
        link.down = true;
        link.wait =
            first ? JobStoreServer::kFirstWaitMs : std::min(link.wait * 2, JobStoreServer::kLongestWaitMs);
        link.nextTry = Now(link) + link.wait;
    }
    // The message is written after the lock is released, because ConnectionString takes the same
    // non-recursive mutex and would deadlock if called while it is held. Only the first failure of
    // a run is logged and counted.
    if (first) {
        StoreLog::Write(kUnit, 100,
                        StoreLog::Cut("the job store server cannot be reached (" +
                                          JobStoreServer::Masked(JobStoreServer::ConnectionString()) +
                                          "): " + message + "; jobs stay on the printers until it can",
                                      1000));
        DatabaseErrors::Add();
    }
}

// Clears the backoff. Recovery is logged only when the server had been marked down, so repeated
// successes write nothing.
void Reached()
{
    Link& link = TheLink();
    bool was = false;
    {
        const std::lock_guard<std::mutex> guard(link.lock);
        was = link.down;
        link.down = false;
        link.wait = 0;
    }
    if (was)
        StoreLog::Write(kUnit, 110, "the job store server can be reached again");
}

// One version's statements, applied in the upgrade's transaction.
const char* const kVersion1[] = {
    "CREATE TABLE tallywick.printers ("
    " serial text PRIMARY KEY,"
    " model text NOT NULL,"
    " added timestamptz NOT NULL DEFAULT now())",
    // texts holds each identifier's stored text at its identifier (1 to 19), ink_texts each ink's, so that
    // every list and export shows what the job log files show; the typed columns hold the values.
    "CREATE TABLE tallywick.jobs ("
    " id bigserial PRIMARY KEY,"
    " serial text NOT NULL REFERENCES tallywick.printers (serial) ON DELETE CASCADE,"
    " job_number integer NOT NULL,"
    " start_time timestamp NOT NULL,"
    " end_time timestamp,"
    " total_ink numeric,"
    " copies numeric,"
    " paper_area numeric,"
    " inks numeric[] NOT NULL,"
    " texts text[] NOT NULL,"
    " ink_texts text[] NOT NULL,"
    " stored timestamptz NOT NULL DEFAULT now(),"
    " UNIQUE (serial, job_number, start_time))",
    // The lists' newest-first order and first screen.
    "CREATE INDEX jobs_start ON tallywick.jobs (serial, start_time, id)",
    // The date filter, the totals over a range and the newest stored job of the missed-job count.
    "CREATE INDEX jobs_end ON tallywick.jobs (serial, end_time)",
    // One collector at a time per printer.
    "CREATE TABLE tallywick.leases ("
    " serial text PRIMARY KEY,"
    " holder text NOT NULL,"
    " expires timestamptz NOT NULL)",
    // The job log files a migration has copied in full.
    "CREATE TABLE tallywick.migrated ("
    " file text PRIMARY KEY,"
    " serial text NOT NULL,"
    " jobs bigint NOT NULL,"
    " done timestamptz NOT NULL DEFAULT now())",
};

// The schema's version; 0 without a schema, -1 when it cannot be read.
int SchemaVersion(CMDBFileAccess& database)
{
    // The first query avoids reading a table that may not exist. It yields 0 when
    // tallywick.schema_version is missing and the marker -2 when it exists.
    int version = -1;
    const long rows = database.ForEachRow(
        "SELECT CASE WHEN to_regclass('tallywick.schema_version') IS NULL THEN 0 ELSE -2 END",
        [&](const std::vector<std::string_view>& cells) {
            version = std::atoi(std::string(cells[0]).c_str());
            return false;
        });
    // Any row count other than one means the query failed, so the version is unknown.
    if (rows != 1)
        return -1;
    if (version != -2)
        return version;
    // Reset so that a failing second query leaves -1. An empty table yields 0 through coalesce.
    version = -1;
    database.ForEachRow("SELECT coalesce(max(version), 0) FROM tallywick.schema_version",
                        [&](const std::vector<std::string_view>& cells) {
                            version = std::atoi(std::string(cells[0]).c_str());
                            return false;
                        });
    return version;
}

// One "key=value" pair of a connection string: the key as written, its name to compare (lower case, without
// blanks), and where its value begins and ends (at the ";" after it, or the string's end).
struct ConnectionPair {
    std::string key;
    std::string name;
    size_t value = 0;
    size_t end = 0;
};

// The pairs of a connection string, separated by ";"; a value in braces may hold ";" and "}}", also after
// blanks. Text at the end without "=" goes to rest.
std::vector<ConnectionPair> ConnectionPairs(const std::string& text, std::string* rest)
{
    std::vector<ConnectionPair> pairs;
    size_t i = 0;
    while (i < text.size()) {
        const size_t equals = text.find('=', i);
        if (equals == std::string::npos) {
            if (rest)
                *rest = text.substr(i);
            break;
        }
        ConnectionPair pair;
        // Example: " User Id=x" gives key " User Id" and name "userid", so Masked matches PWD or
        // Password however they are cased or spaced.
        pair.key = text.substr(i, equals - i);
        for (char c : pair.key)
            if (c != ' ' && c != '\t')
                pair.name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        pair.value = equals + 1;
        size_t end = pair.value;
        // Blanks before a brace are skipped, so "PWD = {a;b}" is still read as a braced value.
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
            ++end;
        if (end < text.size() && text[end] == '{') {
            ++end;
            while (end < text.size()) {
                // Inside braces, "}}" stands for one "}" and does not close the value. Trace: for
                // "PWD={a;b}}c};Port=5432" the scan passes "a;b", skips "}}", and stops after the
                // final "}", so the value is "{a;b}}c}".
                if (text[end] == '}') {
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        }
        // The value runs to the first ";" after the scanned part, or to the string's end when none
        // follows.
        pair.end = std::min(text.find(';', end), text.size());
        pairs.push_back(std::move(pair));
        // end + 1 may pass text.size(), which simply ends the loop.
        i = pairs.back().end + 1;
    }
    return pairs;
}

} // namespace

std::string JobStoreServer::ReadSetting(const std::string& settingIniPath)
{
    return platform::ProfileFile::GetString(settingIniPath, kSection, kServerKey, "");
}

std::string JobStoreServer::ConnectionString()
{
    {
        Link& link = TheLink();
        const std::lock_guard<std::mutex> guard(link.lock);
        // The override is copied out under the lock; the settings file is read without holding it.
        if (link.override)
            return *link.override;
    }
    const std::string folder = JobLogSetup::InstallationFolder();
    // Without an installation folder there is no setting to read, so the job log files stay in
    // use.
    if (folder.empty())
        return {};
    return ReadSetting(folder + "/Settings/Setting.ini");
}

int JobStoreServer::ReadLeaseSeconds(const std::string& settingIniPath)
{
    const std::string text = platform::ProfileFile::GetString(settingIniPath, kSection, "LeaseSeconds", "");
    // Allowing at most five characters, all digits, keeps std::stoi from overflowing and rejects
    // signs or blanks. "30" gives 30; "-5" and "5" give the default; "99999" passes here but fails
    // the range check below.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return kDefaultLeaseSeconds;
    const int seconds = std::stoi(text);
    return seconds >= 10 && seconds <= 86400 ? seconds : kDefaultLeaseSeconds;
}

int JobStoreServer::LeaseSeconds()
{
    const std::string folder = JobLogSetup::InstallationFolder();
    return folder.empty() ? kDefaultLeaseSeconds : ReadLeaseSeconds(folder + "/Settings/Setting.ini");
}

std::string JobStoreServer::CollectorName()
{
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when
    // truncated. On failure the host part is empty, giving for example ":4242". Utf8 turns a host
    // name in another code page into text the server accepts.
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return Utf8(host) + ":" + std::to_string(::getpid());
}

void JobStoreServer::SetOverride(std::optional<std::string> connectionString)
{
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    link.override = std::move(connectionString);
}

std::string JobStoreServer::Masked(const std::string& connectionString)
{
    std::string rest;
    std::string out;
    for (const ConnectionPair& pair : ConnectionPairs(connectionString, &rest)) {
        out += pair.key + "=";
        // The key is kept as written while its value becomes "***". For example,
        // "PWD=secret;Port=1" gives "PWD=***;Port=1". Trailing text without "=" comes back
        // unchanged through rest.
        if (pair.name == "pwd" || pair.name == "password")
            out += "***";
        else
            out += connectionString.substr(pair.value, pair.end - pair.value);
        // A ";" is put back only where the original had one, so a string without a trailing ";"
        // stays without it.
        if (pair.end < connectionString.size())
            out += ";";
    }
    return out + rest;
}

std::string JobStoreServer::ReadingConnectionString(const std::string& connectionString)
{
    if (connectionString.empty())
        return connectionString;
    bool declareFetch = false;
    bool fetch = false;
    for (const ConnectionPair& pair : ConnectionPairs(connectionString, nullptr)) {
        // Both the long names and their short forms count. The match ignores case, because name is
        // lower case.
        declareFetch = declareFetch || pair.name == "usedeclarefetch" || pair.name == "b6";
        fetch = fetch || pair.name == "fetch" || pair.name == "a7";
    }
    // A UseDeclareFetch the user set, whatever its value, is left untouched, together with any
    // Fetch.
    if (declareFetch)
        return connectionString;
    std::string out = connectionString;
    // Example: "Server=db" becomes "Server=db;UseDeclareFetch=1;Fetch=10000". When "Fetch=500" is
    // already present, only UseDeclareFetch=1 is appended.
    if (out.back() != ';')
        out += ';';
    out += "UseDeclareFetch=1";
    if (!fetch)
        out += ";Fetch=" + std::to_string(kReadingFetchRows);
    return out;
}

int JobStoreServer::Connect(CMDBFileAccess& database, const std::string& connectionString)
{
    // During the wait after a failure this returns 0 without touching the server or logging again.
    if (connectionString.empty() || !MayTry())
        return 0;
    database.SetOnServer(true);
    // An idle connection of an earlier visit saves a connect. The server may have ended it since (restarted,
    // or an administrator's doing): such a one is closed, and the next one, or a fresh connect, is tried.
    while (database.Adopt(connectionString)) {
        if (database.Answers()) {
            Reached();
            return 1;
        }
        // A connection that no longer answers is not reported through Failed, so it neither logs
        // nor starts a wait.
        database.Discard();
    }
    std::string whyNot;
    // A failed fresh connect counts as a real failure. It starts or lengthens the wait and, the
    // first time, logs whyNot.
    if (database.OpenConnectionString(connectionString, &whyNot) != 1) {
        Failed(whyNot);
        return 0;
    }
    Link& link = TheLink();
    bool known = false;
    {
        // current is checked here and updated below, each under the lock, while EnsureSchema runs
        // between them without it. Two threads with the same new string may both run EnsureSchema;
        // its advisory lock puts them one after the other.
        const std::lock_guard<std::mutex> guard(link.lock);
        known = link.current.count(connectionString) > 0;
    }
    if (!known && !EnsureSchema(database)) {
        // ConnectionLost is read before CloseAll closes the connection. Only a lost connection
        // counts as unreachable; a newer schema or a refused statement is not reported through
        // Failed.
        const bool lost = database.ConnectionLost();
        database.CloseAll();
        if (lost)
            Failed("the connection was lost");
        return 0;
    }
    if (!known) {
        const std::lock_guard<std::mutex> guard(link.lock);
        link.current.insert(connectionString);
    }
    // Marked for the pool, so that CloseAll returns it to the idle connections of this string.
    database.KeepForPool(connectionString);
    Reached();
    return 1;
}

bool JobStoreServer::EnsureSchema(CMDBFileAccess& database)
{
    int version = SchemaVersion(database);
    if (version == kSchemaVersion)
        return true; // the usual case: nothing written, so a role that may only read connects as well
    // A newer schema is refused rather than written to. It is logged each time it is met, because
    // the string is then never added to current.
    if (version > kSchemaVersion) {
        StoreLog::Write(kUnit, 200,
                        "the job store's schema is of version " + std::to_string(version) +
                            ", newer than this program's " + std::to_string(kSchemaVersion) +
                            ": update Tallywick");
        DatabaseErrors::Add();
        return false;
    }
    // -1 means the version could not be read; nothing is attempted and nothing is logged here.
    if (version < 0 || !database.Begin())
        return false;
    // Collectors that start together upgrade one after the other; the later ones find the work done.
    bool ok = database.ForEachRow("SELECT pg_advisory_xact_lock(7368110)",
                                  [](const auto&) { return false; }) == 1 &&
              database.ExecuteWith("CREATE SCHEMA IF NOT EXISTS tallywick", {}) &&
              database.ExecuteWith("CREATE TABLE IF NOT EXISTS tallywick.schema_version ("
                                   " version integer PRIMARY KEY,"
                                   " upgraded timestamptz NOT NULL DEFAULT now())",
                                   {});
    if (ok) {
        // The version is read again under the lock, because a collector that held the lock first
        // may have upgraded meanwhile, and then nothing below runs. Right after the table is
        // created, the version reads 0.
        version = SchemaVersion(database);
        ok = version >= 0;
    }
    if (ok && version < 1) {
        // Statements stop at the first failure, because ok short-circuits every later call.
        for (const char* statement : kVersion1)
            ok = ok && database.ExecuteWith(statement, {});
        ok = ok && database.ExecuteWith("INSERT INTO tallywick.schema_version (version) VALUES (1)", {});
    }
    if (!ok) {
        // Rollback undoes the schema, the tables and the version row together, so a half-made
        // version is never left behind.
        database.Rollback();
        return false;
    }
    return database.Commit();
}

bool JobStoreServer::Reachable()
{
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    return !link.down;
}

void JobStoreServer::NoteLost(const std::string& message)
{
    Failed(message);
}

void JobStoreServer::SetClock(std::function<int64_t()> clock)
{
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    // The clock is copied here before being moved to the pool, so both use the same clock.
    link.clock = clock;
    ServerConnectionPool::SetClock(std::move(clock));
}

int64_t JobStoreServer::CurrentWaitMs()
{
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    return link.down ? link.wait : 0;
}

void JobStoreServer::ResetLink()
{
    ServerConnectionPool::CloseIdle();
    Link& link = TheLink();
    const std::lock_guard<std::mutex> guard(link.lock);
    link.down = false;
    link.wait = 0;
    link.nextTry = 0;
    // Clearing current makes the next Connect check the schema again.
    link.current.clear();
}

std::optional<std::string> JobStoreServer::TimestampOf(const std::string& stored)
{
    // "yy/mm/dd hh:mm:ss", the two-digit year of this century, as the files' texts sort.
    if (stored.size() != 17)
        return std::nullopt;
    int part[6];
    for (int p = 0; p < 6; ++p) {
        // Each field is two digits at every third position. The character after a field must be
        // "/" for the first two, " " after the day, and ":" after the hour and minute; size 17
        // leaves nothing after the seconds.
        const size_t at = static_cast<size_t>(p) * 3;
        const char a = stored[at];
        const char b = stored[at + 1];
        if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b)))
            return std::nullopt;
        part[p] = (a - '0') * 10 + (b - '0');
        const char separator = p == 5 ? '\0' : p < 2 ? '/' : p == 2 ? ' ' : ':';
        if (p < 5 && stored[at + 2] != separator)
            return std::nullopt;
    }
    // February allows 29 here, and the leap test below rejects 29 February in other years. Trace:
    // "24/03/05 10:20:30" gives "2024-03-05 10:20:30"; "23/02/29 00:00:00" gives nullopt;
    // "00/02/29 00:00:00" passes, because 2000 is divisible by 400.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2000 + part[0];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (part[1] < 1 || part[1] > 12 || part[2] < 1 || part[2] > days[part[1] - 1] ||
        (part[1] == 2 && part[2] == 29 && !leap) || part[3] > 23 || part[4] > 59 || part[5] > 59)
        return std::nullopt;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, part[1], part[2], part[3],
                  part[4], part[5]);
    return std::string(text);
}

std::optional<std::string> JobStoreServer::NumberOf(const std::string& text)
{
    size_t i = 0;
    // Leading spaces are skipped and left out of the result.
    while (i < text.size() && text[i] == ' ')
        ++i;
    const size_t begin = i;
    if (i < text.size() && text[i] == '-')
        ++i;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // At least one digit is needed, and at most 30 before the point and 30 after it; "-" and "abc"
    // give nullopt.
    if (i == digits || i - digits > 30)
        return std::nullopt;
    // A point counts only with a digit after it: "12.5 ml" gives "12.5", "12. ml" gives "12", and
    // " -3" gives "-3".
    if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        ++i;
        const size_t fraction = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i - fraction > 30)
            return std::nullopt;
    }
    return text.substr(begin, i - begin);
}

std::string JobStoreServer::Utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t length = JsonText::CharacterLength(rest);
        // A NUL byte is replaced too, as is each byte that starts no well-formed character. Only
        // one byte is dropped, so the next byte is tried as a fresh start.
        if (length == 0 || rest[0] == '\0') {
            out += "\xEF\xBF\xBD";
            rest.remove_prefix(1);
        } else {
            out.append(rest.substr(0, length));
            rest.remove_prefix(length);
        }
    }
    return out;
}

std::string JobStoreServer::ArrayLiteral(const std::vector<std::optional<std::string>>& elements)
{
    std::string out = "{";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i)
            out += ',';
        if (!elements[i]) {
            // A missing element becomes the unquoted NULL, which is distinct from the quoted text
            // "NULL".
            out += "NULL";
            continue;
        }
        out += '"';
        for (char c : Utf8(*elements[i])) {
            // Inside quotes only '"' and '\' need a backslash. For example, the elements a"b and
            // nullopt give {"a\"b",NULL}.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string JobStoreServer::Identifier(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        // NUL bytes are dropped and each '"' is doubled, so a"b becomes "a""b".
        if (c == '\0')
            continue;
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace tallywick::store
