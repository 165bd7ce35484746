// Shared set-up of the store's tests.
#include "StoreTestSupport.h"

#include "TestFiles.h"
#include "store/DatabaseErrors.h"
#include "store/StoreLog.h"

#include <odbcinst.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace tallywick::test {

StoreTestBase::StoreTestBase()
{
    OdbcSandbox::Folder();
    store::DatabaseErrors::Reset();
    store::DatabaseErrors::SetIgnoredStates({});
    store::DatabaseErrors::SetReportHook({});
    store::StoreLog::SetWriter([this](const std::string& unit, long position, const std::string& message) {
        std::lock_guard<std::mutex> guard(loggedLock);
        logged.push_back({unit, position, message});
    });
}

StoreTestBase::~StoreTestBase()
{
    store::StoreLog::SetWriter({});
    store::DatabaseErrors::SetReportHook({});
}

std::string StoreTestBase::CopyTemplate(const std::string& name) const
{
    const std::string path = dir.file(name);
    std::filesystem::copy_file(builtInstallation() / "Joblog" / "BASE.mdb", path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
}

void StoreTestBase::RegisterDataSource(int timeoutMs)
{
    const std::string attributes =
        std::string("DSN=Tallywick") + '\0' + "Timeout=" + std::to_string(timeoutMs) + '\0';
    SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Microsoft Access Driver (*.mdb)", attributes.c_str());
}

bool StoreTestBase::Sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Reads a CSV file with Python's csv module and returns its rows.
std::vector<std::vector<std::string>> ReadWithPythonCsv(const std::string& path)
{
    // Each row comes back as its cell count on a line, then per cell its byte length on a line, the bytes and
    // a line end, so that cells holding line breaks arrive intact.
    const std::string script = path + ".read.py";
    writeFile(script, "import csv, sys\n"
                      "out = sys.stdout.buffer\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                      "    for row in csv.reader(f):\n"
                      "        out.write(b'%d\\n' % len(row))\n"
                      "        for cell in row:\n"
                      "            data = cell.encode()\n"
                      "            out.write(b'%d\\n' % len(data) + data + b'\\n')\n");
    const std::string command = "python3 '" + script + "' '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::vector<std::string>> rows;
    if (!pipe)
        return rows;
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        all.append(buffer, n);
    const int status = ::pclose(pipe);
    fs::remove(script);
    if (status != 0) // the reader failed: no rows, which every caller's checks catch
        return rows;
    size_t at = 0;
    const auto number = [&]() {
        const size_t end = all.find('\n', at);
        const long value = std::stol(all.substr(at, end - at));
        at = end + 1;
        return value;
    };
    while (at < all.size()) {
        std::vector<std::string> row;
        for (long cells = number(); cells > 0; --cells) {
            const long length = number();
            row.push_back(all.substr(at, static_cast<size_t>(length)));
            at += static_cast<size_t>(length) + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace tallywick::test
