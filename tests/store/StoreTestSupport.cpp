// Shared set-up of the store's tests.
#include "StoreTestSupport.h"

#include "PrivatePostgres.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobStoreServer.h"
#include "store/StoreLog.h"
#include "TestFiles.h"

#include <odbcinst.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tallywick::test {

// Each test starts from a known global store state that an earlier test may have changed: errors
// are cleared, no SQL states are ignored, no report hook runs, and the store's log goes into
// logged. The link is reset before a new override is set, as the destructor does in reverse.
StoreTestBase::StoreTestBase()
{
    OdbcSandbox::Folder();
    store::DatabaseErrors::Reset();
    store::DatabaseErrors::SetIgnoredStates({});
    store::DatabaseErrors::SetReportHook({});
    // The writer captures this, so the destructor must remove it before the members it fills are
    // destroyed. The lock is held because the writer may be called from several threads at once.
    store::StoreLog::SetWriter([this](const std::string& unit, long position, const std::string& message) {
        std::lock_guard<std::mutex> guard(loggedLock);
        logged.push_back({unit, position, message});
    });
    store::JobStoreServer::ResetLink();
    // If no database could be made, m_server stays empty. The test is marked failed with the
    // server's reason but goes on, and Publish then copies nothing.
    if (ServerStore()) {
        PrivatePostgres& server = PrivatePostgres::Shared();
        m_server = server.NewDatabase();
        EXPECT_FALSE(m_server.empty()) << server.WhyNot();
        store::JobStoreServer::SetOverride(m_server);
    }
}

bool StoreTestBase::ServerStore()
{
    // Only the exact value "server" selects the server; unset or any other value means the files.
    const char* store = std::getenv("TALLYWICK_TEST_STORE");
    return store && std::strcmp(store, "server") == 0;
}

bool StoreTestBase::Publish(const std::string& model, const std::string& serial,
                            const store::JobLogPrinter& printer, const std::string& path)
{
    // With the files, the file is itself what the readers see, so there is nothing to copy.
    if (m_server.empty())
        return true;
    store::CMainMDBFileAccess log(model, serial, m_server);
    store::CMainMDBFileAccess::CopyCounts counts;
    std::string error;
    // CopyFromFile reports success as 1; any other result is a failure, explained in error.
    const bool copied = log.CopyFromFile(path, printer, &counts, &error) == 1;
    EXPECT_TRUE(copied) << error;
    // A copy that succeeds but leaves the server with another job count than the file still gives
    // false.
    return copied && counts.serverJobs == counts.fileJobs;
}

StoreTestBase::~StoreTestBase()
{
    // Clears the override before resetting the link, then drops the log writer that captures this
    // and the report hook.
    store::JobStoreServer::SetOverride(std::nullopt);
    store::JobStoreServer::ResetLink();
    store::StoreLog::SetWriter({});
    store::DatabaseErrors::SetReportHook({});
}

std::string StoreTestBase::CopyTemplate(const std::string& name) const
{
    const std::string path = dir.file(name);
    // An existing file of that name is replaced, so a second call with one name gives a fresh copy
    // of BASE.mdb.
    std::filesystem::copy_file(builtInstallation() / "Joblog" / "BASE.mdb", path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
}

void StoreTestBase::RegisterDataSource(int timeoutMs)
{
    // The attributes are key=value strings, each ended by a NUL, with the NUL from c_str closing
    // the list. The default gives "DSN=Tallywick\0Timeout=300\0" plus that final NUL.
    const std::string attributes =
        std::string("DSN=Tallywick") + '\0' + "Timeout=" + std::to_string(timeoutMs) + '\0';
    SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Microsoft Access Driver (*.mdb)", attributes.c_str());
}

bool StoreTestBase::Sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a path that does not exist fails. The SQL runs only after a
    // successful open.
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // sqlite3_open_v2 may hand back a handle even when it fails, so the handle is closed either
    // way. Closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

} // namespace tallywick::test
