// The job log database of one printer.
#include "store/CMainMDBFileAccess.h"

#include "platform/system/FileSystem.h"

#include "store/DatabaseErrors.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogSetup.h"
#include "store/JobStoreServer.h"
#include "store/StoreLog.h"

#include <odbcinst.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tallywick::store {

namespace {

// The user data source is looked at once per process. It is never removed: other processes (the program, the
// command line, the user's own tools) may use it at any time.
std::once_flag g_registration;

const int kJobNumberText = 100001;
const int kMediaCodeText = 100000;
const int kStartText = 50017; // identifier 9
const int kEndText = 50018;   // identifier 10
// The table's columns are named after texts 50008 + identifier, 1 to 19, and the ink columns after the
// plug-ins' ink headings, catalogue texts 30008 to 30018.
const int kLastColumnId = 19;
const int kFirstInkHeadingText = 30008;
const int kLastInkHeadingText = 30018;

// Written as %XX in a log name. Without '_' this is the rule of older names.
bool Escaped(unsigned char c, bool underscore)
{
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (underscore && c == '_');
}

std::string Escape(const std::string& part, bool underscore = true)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : part) {
        if (Escaped(c, underscore)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string QuotedValue(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Walks the column table with the ink index rule: each 7 takes the current index and adds one, any other
// identifier but 0 starts it again at 0.
template <typename Visit>
void ForEachColumn(const JobLogPrinter& printer, Visit visit)
{
    int ink = 0;
    const int count = printer.columnCount < JobLogPrinter::kMaxColumns ? printer.columnCount
                                                                       : JobLogPrinter::kMaxColumns;
    for (int i = 0; i < count; ++i) {
        const int id = printer.columnIds[i];
        if (id == 0)
            continue;
        if (id == 7) {
            visit(id, ink);
            ++ink;
        } else {
            ink = 0;
            visit(id, 0);
        }
    }
}

} // namespace

std::string CMainMDBFileAccess::LogName(const std::string& model, const std::string& serial)
{
    return Escape(model) + "_" + Escape(serial);
}

bool CMainMDBFileAccess::ParseLogName(const std::string& name, std::string* model, std::string* serial)
{
    const size_t cut = name.find('_');
    if (cut == std::string::npos)
        return false;
    const auto undo = [](const std::string& part) {
        std::string out;
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '%' && i + 2 < part.size() &&
                std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
                out += static_cast<char>(std::stoi(part.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += part[i];
            }
        }
        return out;
    };
    std::string m = undo(name.substr(0, cut));
    std::string s = undo(name.substr(cut + 1));
    // Only names the store itself makes or made: anything else (other escapes, a stray file) is not a log.
    if (LogName(m, s) != name && Escape(m, false) + "_" + Escape(s, false) != name)
        return false;
    *model = std::move(m);
    *serial = std::move(s);
    return true;
}

std::string CMainMDBFileAccess::LogFilePath(const std::string& folder, const std::string& model,
                                            const std::string& serial)
{
    if (folder.empty())
        return {};
    const std::string path = folder + "/Joblog/" + LogName(model, serial) + ".mdb";
    const std::string older =
        folder + "/Joblog/" + Escape(model, false) + "_" + Escape(serial, false) + ".mdb";
    // The older name is read back as a model without "_" (ParseLogName); for another model it could name
    // another printer's log.
    std::error_code ec;
    if (model.find('_') == std::string::npos && older != path && !fs::exists(path, ec) &&
        fs::is_regular_file(older, ec))
        return older;
    return path;
}

CMainMDBFileAccess::CMainMDBFileAccess(const std::string& model, const std::string& serial)
    : CMainMDBFileAccess(model, serial, JobStoreServer::ConnectionString())
{
}

CMainMDBFileAccess::CMainMDBFileAccess(const std::string& model, const std::string& serial,
                                       const std::string& server)
    : m_fileLock(LogName(model, serial)), m_serial(JobStoreServer::Utf8(serial)),
      m_model(JobStoreServer::Utf8(model)), m_server(server)
{
    m_filePath = LogFilePath(JobLogSetup::InstallationFolder(), model, serial);
    SetDatabasePath(m_filePath);
    std::call_once(g_registration, [] {
        // Added only when missing (as a user or a system data source), so that the user's file is not
        // rewritten under a reader in another process.
        char driver[256] = {};
        SQLGetPrivateProfileString(kDataSource, "Driver", "", driver, sizeof driver, "odbc.ini");
        if (driver[0] == '\0')
            ConfigureDataSource(kDataSource, true);
    });
}

CMainMDBFileAccess::~CMainMDBFileAccess()
{
    CloseAll();
}

std::string CMainMDBFileAccess::StartIndexStatement()
{
    // Lists show the newest jobs first: with this index their first screen is read without sorting the log.
    return "CREATE INDEX IF NOT EXISTS Start ON JobLog ([" + JobLogSetup::Text(kStartText) + "])";
}

bool CMainMDBFileAccess::LogExists()
{
    std::error_code ec;
    if (!UsesServer())
        return !m_filePath.empty() && fs::exists(m_filePath, ec);
    // A server that cannot be asked may hold the log: the open that follows fails and says so.
    if (ConnectServer() != 1)
        return true;
    bool found = false;
    const long rows = ForEachRowWith("SELECT 1 FROM tallywick.printers WHERE serial = ?", {m_serial},
                                     [&](const std::vector<std::string_view>&) {
                                         found = true;
                                         return false;
                                     });
    if (rows < 0) {
        AfterServerFailure();
        return true;
    }
    m_printerKnown = found;
    return found;
}

int CMainMDBFileAccess::ConnectServer(bool reading)
{
    if (IsConnected() && m_reading == reading)
        return 1;
    if (IsConnected())
        CloseAll();
    m_printerKnown = false;
    m_viewMade = false;
    m_reading = reading;
    return JobStoreServer::Connect(*this, reading ? JobStoreServer::ReadingConnectionString(m_server) : m_server);
}

void CMainMDBFileAccess::AfterServerFailure()
{
    if (!ConnectionLost())
        return;
    JobStoreServer::NoteLost("the connection to the server was lost");
    CloseAll();
}

int CMainMDBFileAccess::OpenOnServer(bool readOnly)
{
    if (ConnectServer(readOnly) != 1)
        return 0;
    // The view's filter reads the printer from the session, so that the serial number is bound, never
    // written into a statement.
    ResetOnReturn("RESET tallywick.serial");
    if (ForEachRowWith("SELECT set_config('tallywick.serial', ?, false)", {m_serial},
                       [](const std::vector<std::string_view>&) { return false; }) != 1) {
        AfterServerFailure();
        return 0;
    }
    const std::string number = JobLogSetup::Text(kJobNumberText);
    std::string columns = "id AS rowid, start_time AS tallywick_start, end_time AS tallywick_end, "
                          "job_number::text AS " +
                          JobStoreServer::Identifier(number);
    std::unordered_set<std::string> used{"rowid", "tallywick_start", "tallywick_end", number};
    const auto add = [&](const std::string& expression, const std::string& name) {
        // A name the list cannot tell apart from another (or none) would make the view fail as a whole.
        if (name.empty() || !used.insert(name).second)
            return;
        columns += ", " + expression + " AS " + JobStoreServer::Identifier(name);
    };
    for (int id = 1; id <= 18; ++id)
        if (id != 7)
            add("texts[" + std::to_string(id) + "]", JobLogSetup::Text(50008 + id));
    add("texts[19]", JobLogSetup::Text(kMediaCodeText));
    if (m_hasPrinter)
        for (int k = 0; k < JobLogLayout::InkCount(m_printer); ++k)
            add("ink_texts[" + std::to_string(k + 1) + "]",
                JobLogColumnText::GetInkColumnTitle(m_printer, k));
    if (!readOnly) {
        // The collector writes its jobs straight into the table and asks for its newest job by the session's
        // serial number (MissedJobs): a view would cost each visit catalogue writes of its own.
        return 1;
    }
    ResetOnReturn("DROP VIEW IF EXISTS pg_temp.joblog");
    if ((m_viewMade && !ExecuteQuietly("DROP VIEW IF EXISTS pg_temp.joblog")) ||
        ExecuteWith("CREATE TEMP VIEW joblog AS SELECT " + columns +
                        " FROM tallywick.jobs WHERE serial = current_setting('tallywick.serial')",
                    {}) != 1) {
        AfterServerFailure();
        if (IsConnected())
            CloseAll();
        return 0;
    }
    m_viewMade = true;
    return 1;
}

int CMainMDBFileAccess::CreateOnServer(const JobLogPrinter&)
{
    if (ConnectServer() != 1)
        return 0;
    if (ExecuteWith(
            "INSERT INTO tallywick.printers (serial, model) VALUES (?, ?) ON CONFLICT (serial) DO NOTHING",
            {m_serial, m_model}) != 1) {
        AfterServerFailure();
        return 0;
    }
    m_printerKnown = true;
    return 1;
}

int CMainMDBFileAccess::InsertOnServer(const JobLogPrinter& printer, int jobNumber, const std::string& record,
                                       bool* added)
{
    if (ConnectServer() != 1)
        return 0;
    if (!m_printerKnown && CreateOnServer(printer) != 1)
        return 0;
    Texts texts(19);
    Texts inkTexts;
    ForEachColumn(printer, [&](int id, int ink) {
        const std::string text = JobLogColumnText::GetColumnValueText(printer, record, id, ink);
        if (id == 7) {
            if (inkTexts.size() <= static_cast<size_t>(ink))
                inkTexts.resize(static_cast<size_t>(ink) + 1);
            inkTexts[static_cast<size_t>(ink)] = text;
        } else if (id >= 1 && id <= 18) {
            texts[static_cast<size_t>(id - 1)] = text;
        }
    });
    texts[18] = JobLogColumnText::GetColumnValueText(printer, record, 19, 0);
    const int stored = InsertTexts(jobNumber, texts, inkTexts, added);
    if (stored == 1 || ConnectionLost())
        return stored;
    // The printer may have been deleted meanwhile (and its jobs with it): it is added again, as a deleted
    // log file is made again.
    if (CreateOnServer(printer) != 1)
        return 0;
    return InsertTexts(jobNumber, texts, inkTexts, added);
}

void CMainMDBFileAccess::AppendJobValues(Parameters& values, int jobNumber, const Texts& texts,
                                         const Texts& inkTexts) const
{
    Texts inks;
    for (const std::optional<std::string>& text : inkTexts)
        inks.push_back(text ? JobStoreServer::NumberOf(*text) : std::nullopt);
    const auto text = [&](int id) {
        return static_cast<size_t>(id) <= texts.size()
                   ? texts[static_cast<size_t>(id - 1)].value_or(std::string())
                   : std::string();
    };
    // A start that is no real time still keys the job, as its text keys it in a file, and sorts before or
    // after all times as its text sorts before or after theirs (which begin with a digit).
    const std::string startText = text(9);
    std::optional<std::string> start = JobStoreServer::TimestampOf(startText);
    if (!start)
        start =
            !startText.empty() && static_cast<unsigned char>(startText[0]) > '9' ? "infinity" : "-infinity";
    values.insert(values.end(),
                  {m_serial, std::to_string(jobNumber), start, JobStoreServer::TimestampOf(text(10)),
                   JobStoreServer::NumberOf(text(8)), JobStoreServer::NumberOf(text(13)),
                   JobStoreServer::NumberOf(text(17)), JobStoreServer::ArrayLiteral(inks),
                   JobStoreServer::ArrayLiteral(texts), JobStoreServer::ArrayLiteral(inkTexts)});
}

int CMainMDBFileAccess::InsertRows(const Parameters& values, size_t rows, long* inserted)
{
    // Two collectors that read the same job store it once: the second insert changes nothing.
    std::string insert =
        "INSERT INTO tallywick.jobs (serial, job_number, start_time, end_time, total_ink, copies, "
        "paper_area, inks, texts, ink_texts) VALUES ";
    for (size_t r = 0; r < rows; ++r)
        insert += std::string(r ? ", " : "") +
                  "(?, CAST(? AS integer), CAST(? AS timestamp), CAST(? AS timestamp), CAST(? AS numeric), "
                  "CAST(? AS numeric), CAST(? AS numeric), CAST(? AS numeric[]), CAST(? AS text[]), "
                  "CAST(? AS text[]))";
    insert += " ON CONFLICT (serial, job_number, start_time) DO NOTHING";
    long changed = 0;
    if (ExecuteWith(insert, values, &changed) != 1) {
        AfterServerFailure();
        return 0;
    }
    if (inserted)
        *inserted = changed;
    return 1;
}

int CMainMDBFileAccess::InsertTexts(int jobNumber, const Texts& texts, const Texts& inkTexts, bool* inserted)
{
    Parameters values;
    AppendJobValues(values, jobNumber, texts, inkTexts);
    long changed = 0;
    const int stored = InsertRows(values, 1, &changed);
    if (inserted)
        *inserted = changed > 0;
    return stored;
}

bool CMainMDBFileAccess::TakeLease(const std::string& collector, double seconds)
{
    if (!UsesServer() || ConnectServer() != 1)
        return false;
    long changed = 0;
    if (ExecuteWith("INSERT INTO tallywick.leases AS l (serial, holder, expires) "
                    "VALUES (?, ?, clock_timestamp() + make_interval(secs => CAST(? AS double precision))) "
                    "ON CONFLICT (serial) DO UPDATE SET holder = EXCLUDED.holder, expires = EXCLUDED.expires "
                    "WHERE l.holder = EXCLUDED.holder OR l.expires < clock_timestamp()",
                    {m_serial, JobStoreServer::Utf8(collector), std::to_string(seconds)}, &changed) != 1) {
        AfterServerFailure();
        return false;
    }
    return changed == 1;
}

bool CMainMDBFileAccess::ReleaseLeases(const std::string& connectionString, const std::string& collector)
{
    if (connectionString.empty())
        return false;
    CMDBFileAccess database;
    if (JobStoreServer::Connect(database, connectionString) != 1)
        return false;
    // Run out now rather than removed: the collecting role may only insert and update leases.
    const bool released = database.ExecuteWith("UPDATE tallywick.leases SET expires = clock_timestamp() "
                                               "WHERE holder = ? AND expires > clock_timestamp()",
                                               {JobStoreServer::Utf8(collector)}) == 1;
    database.CloseAll();
    return released;
}

bool CMainMDBFileAccess::LeaseHolder(std::string* collector, bool* expired)
{
    if (!UsesServer() || ConnectServer() != 1)
        return false;
    bool found = false;
    if (ForEachRowWith("SELECT holder, CASE WHEN expires < clock_timestamp() THEN 1 ELSE 0 END "
                       "FROM tallywick.leases WHERE serial = ?",
                       {m_serial}, [&](const std::vector<std::string_view>& cells) {
                           *collector = std::string(cells[0]);
                           *expired = cells[1] == "1";
                           found = true;
                           return false;
                       }) < 0)
        AfterServerFailure();
    return found;
}

int CMainMDBFileAccess::CopyFromFile(const std::string& filePath, const JobLogPrinter& printer,
                                     CopyCounts* counts, std::string* error)
{
    *counts = CopyCounts();
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (IsConnected())
            Rollback();
        return 0;
    };
    if (!UsesServer())
        return fail("no job store server is set");
    CMDBFileAccess file;
    file.SetDatabasePath(filePath);
    if (file.OpenWithDriver("", true) != 1)
        return fail("the file cannot be opened");
    std::string columns = "[" + JobLogSetup::Text(kJobNumberText) + "]";
    struct Place {
        int id;
        int ink;
    };
    std::vector<Place> places;
    ForEachColumn(printer, [&](int id, int ink) {
        if (id != 7 && (id < 1 || id > 18))
            return;
        columns += ", [" + JobLogColumnText::ColumnName(printer, id, ink) + "]";
        places.push_back({id, ink});
    });
    columns += ", [" + JobLogSetup::Text(kMediaCodeText) + "]";
    places.push_back({19, 0});
    if (file.ForEachRow("SELECT count(*) FROM JobLog", [&](const std::vector<std::string_view>& cells) {
            counts->fileJobs = std::atol(std::string(cells[0]).c_str());
            return false;
        }) != 1)
        return fail("the file's jobs cannot be counted");
    if (ConnectServer() != 1)
        return fail("the job store server cannot be reached");
    if (CreateOnServer(printer) != 1)
        return fail("the printer cannot be added on the server");
    const auto countServer = [&] {
        return ForEachRowWith("SELECT count(*) FROM tallywick.jobs WHERE serial = ?", {m_serial},
                              [&](const std::vector<std::string_view>& cells) {
                                  counts->serverJobs = std::atol(std::string(cells[0]).c_str());
                                  return false;
                              }) == 1;
    };
    // A file copied in full before, unchanged in its number of jobs, is not read again.
    const std::string fileName = JobStoreServer::Utf8(fs::path(filePath).filename().string());
    long copiedBefore = -1;
    if (ForEachRowWith("SELECT jobs FROM tallywick.migrated WHERE file = ?", {fileName},
                       [&](const std::vector<std::string_view>& cells) {
                           copiedBefore = std::atol(std::string(cells[0]).c_str());
                           return false;
                       }) < 0)
        return fail("the copies made before cannot be read");
    if (copiedBefore == counts->fileJobs) {
        if (!countServer())
            return fail("the server's jobs cannot be counted");
        if (counts->serverJobs >= counts->fileJobs)
            return 1;
    }
    // A batch of jobs per transaction: an interrupted copy keeps the batches it wrote, and the next run
    // passes over them (each job is stored once).
    constexpr long kBatch = 2000;
    // Jobs per INSERT: one round trip for many jobs.
    constexpr size_t kRowsPerInsert = 200;
    bool ok = Begin();
    long inBatch = 0;
    Texts texts(19);
    Texts inkTexts;
    Parameters values;
    size_t pending = 0;
    const auto flush = [&] {
        long inserted = 0;
        const bool done = pending == 0 || InsertRows(values, pending, &inserted) == 1;
        counts->copied += inserted;
        values.clear();
        pending = 0;
        return done;
    };
    const long read = file.ForEachRow(
        "SELECT " + columns + " FROM JobLog ORDER BY rowid", [&](const std::vector<std::string_view>& cells) {
            std::fill(texts.begin(), texts.end(), std::nullopt);
            inkTexts.clear();
            for (size_t i = 0; i < places.size(); ++i) {
                const std::string text(cells[i + 1]);
                if (places[i].id == 7) {
                    if (inkTexts.size() <= static_cast<size_t>(places[i].ink))
                        inkTexts.resize(static_cast<size_t>(places[i].ink) + 1);
                    inkTexts[static_cast<size_t>(places[i].ink)] = text;
                } else {
                    texts[static_cast<size_t>(places[i].id - 1)] = text;
                }
            }
            AppendJobValues(values, std::atoi(std::string(cells[0]).c_str()), texts, inkTexts);
            if (++pending == kRowsPerInsert)
                ok = flush();
            if (ok && ++inBatch == kBatch) {
                inBatch = 0;
                ok = flush() && Commit() && Begin();
            }
            return ok;
        });
    if (read >= 0 && ok)
        ok = flush();
    if (read < 0 || !ok)
        return fail(read < 0 ? "the file's jobs cannot be read (its columns are not the plug-in's?)"
                             : "the server refused a job (the diagnostic log says why)");
    counts->fileJobs = read;
    if (ExecuteWith(
            "INSERT INTO tallywick.migrated (file, serial, jobs) VALUES (?, ?, CAST(? AS bigint)) "
            "ON CONFLICT (file) DO UPDATE SET serial = EXCLUDED.serial, jobs = EXCLUDED.jobs, done = now()",
            {fileName, m_serial, std::to_string(read)}) != 1)
        return fail("the copy could not be recorded");
    if (!Commit())
        return fail("the last jobs could not be committed");
    if (!countServer())
        return fail("the server's jobs cannot be counted");
    return 1;
}

int CMainMDBFileAccess::OpenDatabase(bool readOnly)
{
    if (UsesServer())
        return OpenOnServer(readOnly);
    std::error_code ec;
    if (m_filePath.empty() || !fs::exists(m_filePath, ec))
        return 0;
    m_openedDevice = m_openedInode = 0;
    struct stat before {};
    const bool known = ::stat(m_filePath.c_str(), &before) == 0;
    const int opened = OpenWithDriver("", readOnly);
    if (opened == 1)
        LearnColumnNames();
    if (opened == 1 && !readOnly) {
        if (known) {
            m_openedDevice = before.st_dev;
            m_openedInode = before.st_ino;
        }
        // Kept in the file: once set, every later connection (ours or another tool's) uses the log this way.
        // When a reader of an old-style log holds it just now, the next visit tries again.
        ExecuteQuietly("PRAGMA journal_mode=WAL");
        // Logs made before the start time had an index get it here, once.
        ExecuteQuietly(StartIndexStatement());
    }
    return opened;
}

void CMainMDBFileAccess::LearnColumnNames()
{
    std::vector<std::string> names;
    // A log just copied from the template has no table yet: nothing to learn, and no failure.
    ResultColumnsQuietly("SELECT * FROM JobLog LIMIT 0", &names);
    const std::unordered_set<std::string> present(names.begin(), names.end());
    std::unordered_map<std::string, std::string> aliases;
    const auto learn = [&](int number) {
        const std::string ours = JobLogSetup::Text(number);
        if (ours.empty() || present.count(ours))
            return;
        for (const std::string& theirs : JobLogSetup::TextsInEveryLanguage(number))
            if (theirs != ours && present.count(theirs)) {
                aliases.emplace(ours, theirs);
                return;
            }
    };
    learn(kJobNumberText);
    learn(kMediaCodeText);
    for (int id = 1; id <= kLastColumnId; ++id)
        learn(50008 + id);
    for (int number = kFirstInkHeadingText; number <= kLastInkHeadingText; ++number)
        learn(number);
    SetColumnAliases(std::move(aliases));
}

bool CMainMDBFileAccess::IsOpenedFileInPlace() const
{
    if (m_openedInode == 0)
        return true; // nothing known to compare with
    struct stat now {};
    return ::stat(m_filePath.c_str(), &now) == 0 && static_cast<unsigned long long>(now.st_dev) == m_openedDevice
           && static_cast<unsigned long long>(now.st_ino) == m_openedInode;
}

void CMainMDBFileAccess::RemoveFile() const
{
    if (m_filePath.empty())
        return;
    ::unlink(m_filePath.c_str());
    // A journal left by a crash would otherwise be rolled into the next file made under this name.
    ::unlink((m_filePath + "-journal").c_str());
    // So would a write-ahead log; its index goes with it.
    ::unlink((m_filePath + "-wal").c_str());
    ::unlink((m_filePath + "-shm").c_str());
}

int CMainMDBFileAccess::CreateDatabase(const JobLogPrinter& printer)
{
    if (UsesServer())
        return CreateOnServer(printer);
    const std::string folder = JobLogSetup::InstallationFolder();
    const std::string source = folder.empty() ? std::string() : folder + "/Joblog/BASE.mdb";
    if (source.empty() || m_filePath.empty()) {
        RemoveFile();
        return 0;
    }
    // Made new, never through a file or link someone else put under this name in a shared Joblog folder,
    // and shared with the folder's group (read and write for the group, nothing for others) as the
    // installation's other job logs are.
    const int copied = platform::FileSystem::CopyToNewFile(source, m_filePath, kJobLogMode);
    if (copied != 1) {
        StoreLog::Write(kUnit, 216, "ファイルのコピーに失敗");
        DatabaseErrors::Add();
        if (copied == 0)
            RemoveFile();
        return 0;
    }
    if (OpenDatabase(false) != 1) {
        RemoveFile();
        return 0;
    }
    std::string columns = "[" + JobLogSetup::Text(kJobNumberText) + "] CHAR(50),";
    ForEachColumn(printer, [&](int id, int ink) {
        columns += "[" + JobLogColumnText::ColumnName(printer, id, ink) + "] CHAR(50),";
    });
    columns += "[" + JobLogSetup::Text(kMediaCodeText) + "] CHAR(50),";
    int ok = Execute("CREATE TABLE JobLog ( " + columns + " PRIMARY KEY([" + JobLogSetup::Text(kJobNumberText)
                     + "],[" + JobLogSetup::Text(kStartText) + "]))");
    if (ok)
        ok = Execute("CREATE INDEX End ON JobLog ([" + JobLogSetup::Text(kEndText) + "])");
    if (ok)
        ok = Execute(StartIndexStatement());
    CloseAll();
    if (!ok) {
        RemoveFile();
        return 0;
    }
    return 1;
}

int CMainMDBFileAccess::InsertJob(const JobLogPrinter& printer, int jobNumber, const std::string& record,
                                  bool* added)
{
    if (added)
        *added = false;
    if (record.empty())
        return 1;
    if (UsesServer())
        return InsertOnServer(printer, jobNumber, record, added);
    // A deletion takes this lock; holding it from the check to the end of the insert keeps a deletion from
    // slipping in between. Without the lock file the check still catches a deletion made before it.
    const bool locked = m_fileLock.Lock(kInsertLockWaitMs);
    const int result = InsertJobInPlace(printer, jobNumber, record, added);
    if (locked)
        m_fileLock.Unlock();
    return result;
}

int CMainMDBFileAccess::InsertJobInPlace(const JobLogPrinter& printer, int jobNumber,
                                         const std::string& record, bool* added)
{
    if (!IsOpenedFileInPlace()) {
        // The log was deleted (or replaced) while we held it open: rows written now would vanish with the
        // old file. Start on the file that the path names now, made afresh when it is gone.
        CloseAll();
        m_openedDevice = m_openedInode = 0;
        std::error_code ec;
        if (!fs::exists(m_filePath, ec) && CreateDatabase(printer) != 1)
            return 0;
        if (OpenDatabase(false) != 1)
            return 0;
    }
    std::string columns = "[" + JobLogSetup::Text(kJobNumberText) + "]";
    std::string values = std::to_string(jobNumber);
    ForEachColumn(printer, [&](int id, int ink) {
        columns += ", [" + JobLogColumnText::ColumnName(printer, id, ink) + "]";
        values += ", " + QuotedValue(JobLogColumnText::GetColumnValueText(printer, record, id, ink));
    });
    columns += ", [" + JobLogSetup::Text(kMediaCodeText) + "]";
    values += ", " + QuotedValue(JobLogColumnText::GetColumnValueText(printer, record, 19, 0));
    if (Execute("INSERT INTO JobLog(" + columns + ") VALUES (" + values + ")") != 1)
        return 0;
    if (!LastExecuteIgnored()) {
        if (added)
            *added = true;
        return 1;
    }
    // The ignored state is there for a job stored already, but the driver reports every refused constraint
    // with it: a 1 must mean that the job is in the log.
    const std::string stored =
        "SELECT 1 FROM JobLog WHERE [" + JobLogSetup::Text(kJobNumberText) + "] = '" +
        std::to_string(jobNumber) + "' AND [" + JobLogSetup::Text(kStartText) +
        "] = " + QuotedValue(JobLogColumnText::GetColumnValueText(printer, record, 9, 0));
    const long rows = ForEachRow(stored, [](const std::vector<std::string_view>&) { return false; });
    if (rows > 0)
        return 1;
    if (rows == 0) {
        StoreLog::Write(kUnit, kNotStoredPosition,
                        "job " + std::to_string(jobNumber) + " was refused by the log and is not stored");
        DatabaseErrors::Add();
    }
    return 0;
}

int CMainMDBFileAccess::GetJobNumber(const std::string& record)
{
    if (record.size() < 5)
        return 0;
    int value = 0;
    for (size_t i = 4; i < 8 && i < record.size(); ++i) {
        const char c = record[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

int CMainMDBFileAccess::SelectJobs(const std::string& orderColumn, bool ascending, const std::string& whereClause)
{
    std::string query = "SELECT * FROM JobLog " + whereClause;
    if (!orderColumn.empty())
        query += " ORDER BY " + orderColumn + (ascending ? " ASC" : " DESC");
    return OpenRecordset(query);
}

int CMainMDBFileAccess::DeleteDatabase()
{
    if (UsesServer()) {
        if (ConnectServer() != 1)
            return 0;
        if (ExecuteWith("DELETE FROM tallywick.printers WHERE serial = ?", {m_serial}) != 1) {
            AfterServerFailure();
            return 0;
        }
        return 1;
    }
    if (m_filePath.empty())
        return 0;
    if (m_fileLock.Lock(5000)) {
        RemoveFile();
        m_fileLock.Unlock();
    }
    return 1;
}

} // namespace tallywick::store
