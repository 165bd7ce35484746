// The job log database of one printer.
#include "store/CMainMDBFileAccess.h"

#include "platform/system/FileSystem.h"

#include "store/DatabaseErrors.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogSetup.h"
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
    : m_fileLock(LogName(model, serial))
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

int CMainMDBFileAccess::OpenDatabase(bool readOnly)
{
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
    if (m_filePath.empty())
        return 0;
    if (m_fileLock.Lock(5000)) {
        RemoveFile();
        m_fileLock.Unlock();
    }
    return 1;
}

} // namespace tallywick::store
