// The job log database of one printer.
#include "store/CMainMDBFileAccess.h"

#include "app/CTallywickApp.h"
#include "platform/system/FileSystem.h"

#include "store/DatabaseErrors.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogSetup.h"
#include "store/StoreLog.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallywick::store {

namespace {

// The data source registration is shared by every object in the process: it is added by the first object and
// removed with the last, so that one object's end never pulls it from under another's connect.
std::mutex g_registrationLock;
int g_users = 0;
bool g_registered = false;

const int kJobNumberText = 100001;
const int kMediaCodeText = 100000;
const int kStartText = 50017; // identifier 9
const int kEndText = 50018;   // identifier 10

std::string Escape(const std::string& part)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : part) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%') {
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

CMainMDBFileAccess::CMainMDBFileAccess(const std::string& model, const std::string& serial)
    : m_fileLock(LogName(model, serial))
{
    const std::string folder = JobLogSetup::InstallationFolder();
    m_filePath = folder.empty() ? std::string() : folder + "/Joblog/" + LogName(model, serial) + ".mdb";
    SetDatabasePath(m_filePath);
    std::lock_guard<std::mutex> guard(g_registrationLock);
    ++g_users;
    if (!g_registered)
        g_registered = ConfigureDataSource(kDataSource, true) == 1;
}

CMainMDBFileAccess::~CMainMDBFileAccess()
{
    // Our own connection does not depend on the registration, but close it first all the same.
    CloseAll();
    std::lock_guard<std::mutex> guard(g_registrationLock);
    if (--g_users == 0 && g_registered) {
        ConfigureDataSource(kDataSource, false);
        g_registered = false;
    }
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
    const int opened = Open(kDataSource, "", readOnly);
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

int CMainMDBFileAccess::InsertJob(const JobLogPrinter& printer, int jobNumber, const std::string& record)
{
    if (record.empty())
        return 1;
    // A deletion takes this lock; holding it from the check to the end of the insert keeps a deletion from
    // slipping in between. Without the lock file the check still catches a deletion made before it.
    const bool locked = m_fileLock.Lock(kInsertLockWaitMs);
    const int result = InsertJobInPlace(printer, jobNumber, record);
    if (locked)
        m_fileLock.Unlock();
    return result;
}

int CMainMDBFileAccess::InsertJobInPlace(const JobLogPrinter& printer, int jobNumber, const std::string& record)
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
    return Execute("INSERT INTO JobLog(" + columns + ") VALUES (" + values + ")");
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
