// The job store on a PostgreSQL server (a private one, started for the run) against the job log files and
// against psql on the same data, in one run:
//   1. a round of N printers (default 1,000) each storing one collection of ten jobs, one after another,
//      through the server and through the files;
//   2. the viewer's first screen (the newest 100 rows) and all rows of a printer with M jobs (default
//      1,000,000) through the store's list core, against psql writing the same query's rows as CSV;
//   3. the totals by month over T jobs (default 10,000,000) through the totals core, against psql doing the
//      same sums, and against psql writing every job's texts as CSV (what a reader outside the server reads);
//   4. reading all rows of a printer with R jobs (default 200,000) one row at a time, as an export does: the
//      time and how much the process's peak resident memory grew.
// Usage: tallywick_server_store_bench [N M T R] (0 leaves a part out). The connection string is the one a
// user would set, without driver options: what the program adds to it is measured. Prints each time (best of
// three) and the ratios.
#include "PrivatePostgres.h"

#include "accounting/CostTotals.h"
#include "costview/TotalsSources.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"
#include "store/JobStoreServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::store;

namespace
{

constexpr int kInks = 11;

JobLogPrinter MorviPrinter()
{
    JobLogPrinter p;
    std::vector<int> ids = {1, 2, 3, 4, 5, 6};
    ids.insert(ids.end(), kInks, 7);
    ids.insert(ids.end(), {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15});
    for (int id : ids)
        p.columnIds[p.columnCount++] = id;
    p.GetInkColumnString = [](int ink, char* buffer, int size) {
        return std::snprintf(buffer, static_cast<size_t>(size), "Ink %02d (ml)", ink) < size ? 1 : 0;
    };
    p.GetInkInfo = [](const char* record, int ink, char* buffer, int size) {
        return std::snprintf(buffer, static_cast<size_t>(size), "%d.%02dml", (record[0] + ink) % 90, ink) <
                       size
                   ? 1
                   : 0;
    };
    p.GetColumnString = [](const char* record, int id, char* buffer, int size) {
        if (id == 9 || id == 10)
            return std::snprintf(buffer, static_cast<size_t>(size), "%s", record) < size ? 1 : 0;
        if (id == 16 || id == 17)
            return std::snprintf(buffer, static_cast<size_t>(size), "610 x 1000") < size ? 1 : 0;
        return std::snprintf(buffer, static_cast<size_t>(size), "Value %d of the job", id) < size ? 1 : 0;
    };
    return p;
}

std::string Text(int n)
{
    switch (n) {
    case 100001:
        return "Job No";
    case 100000:
        return "Media Code";
    case 30049:
        return "-";
    case 30050:
        return "mm";
    default:
        return "Heading " + std::to_string(n);
    }
}

double BestOfThree(const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// One round: each printer's log opened for writing (made when missing) and ten jobs stored.
void Round(int printers, int round, const std::string& server, const JobLogPrinter& printer)
{
    for (int p = 0; p < printers; ++p) {
        CMainMDBFileAccess log("Morvi 44", "RND" + std::to_string(p), server);
        if (!log.LogExists() && log.CreateDatabase(printer) != 1)
            std::abort();
        if (log.OpenDatabase(false) != 1)
            std::abort();
        for (int j = 0; j < 10; ++j) {
            char record[32];
            std::snprintf(record, sizeof record, "24/%02d/%02d %02d:%02d:%02d", 1 + round % 12, 1 + p % 28, j,
                          p % 60, round % 60);
            log.InsertJob(printer, round * 10 + j, record);
        }
        log.CloseAll();
    }
}

// SQL that fills the printer's jobs on the server as the collectors would have stored them.
std::string FillSql(const std::string& serial, long jobs)
{
    return "INSERT INTO tallywick.printers (serial, model) VALUES ('" + serial +
           "', 'Morvi 44') ON CONFLICT DO NOTHING;"
           "INSERT INTO tallywick.jobs (serial, job_number, start_time, end_time, total_ink, copies, "
           "paper_area, "
           "inks, texts, ink_texts) SELECT '" +
           serial +
           "', i % 65536, t, t + interval '10 minutes', 12.5, 1, 610000, "
           "array_fill(1.25::numeric, ARRAY[11]), "
           "ARRAY['Value 1 of the job','Value 2 of the job','Value 3 of the job','Value 4 of the job',"
           "'Value 5 of the job','Value 6 of the job',NULL,'Value 8 of the job',"
           "to_char(t, 'YY/MM/DD HH24:MI:SS'),to_char(t + interval '10 minutes', 'YY/MM/DD HH24:MI:SS'),"
           "'Value 11 of the job','Value 12 of the job','Value 13 of the job','Value 14 of the job',"
           "'Value 15 of the job','610 x 1000 mm','610000 mm2','Value 18 of the job','Value 19 of the job'], "
           "array_fill('1.25ml'::text, ARRAY[11]) "
           "FROM (SELECT i, timestamp '2020-01-01' + i * interval '37 seconds' AS t "
           "FROM generate_series(1, " +
           std::to_string(jobs) + ") AS i) AS g; ANALYZE tallywick.jobs";
}

// The process's peak resident memory in KiB (VmHWM); reset first sets the peak to the memory in use now.
long PeakResidentKb(bool reset)
{
    if (reset) {
        std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
        if (clear) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
    }
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    const int printers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const long listJobs = argc > 2 ? std::atol(argv[2]) : 1000000;
    const long totalJobs = argc > 3 ? std::atol(argv[3]) : 10000000;
    const long readJobs = argc > 4 ? std::atol(argv[4]) : 200000;

    char pattern[] = "/tmp/tallywick-server-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path folder = pattern;
    fs::create_directories(folder / "Joblog");
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : TALLYWICK_DIST_DIR_BUILT;
    fs::copy_file(dist / "Joblog" / "BASE.mdb", folder / "Joblog" / "BASE.mdb");
    fs::copy_file(dist / "odbc" / "odbcinst.ini", folder / "odbcinst.ini");
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    JobLogSetup::SetInstallationFolder(folder.string());
    JobLogSetup::SetTextLookup(Text);

    test::PrivatePostgres postgres;
    if (!postgres.Running()) {
        std::fprintf(stderr, "no server: %s\n", postgres.WhyNot().c_str());
        return 1;
    }
    std::string database;
    const std::string server = postgres.NewDatabase(&database);
    JobStoreServer::SetOverride(server);
    const JobLogPrinter printer = MorviPrinter();
    CMainMDBFileAccess keepRegistered("Morvi 44", "BENCH-KEEP", "");

    std::string output;
    // 4 first, while the process is small: reading every row of one printer, one row at a time.
    if (readJobs > 0) {
        // Makes the schema.
        if (CMainMDBFileAccess("Morvi 44", "READ", server).CreateDatabase(printer) != 1)
            return 1;
        if (postgres.Psql(database, FillSql("READ", readJobs), &output) != 0) {
            std::fprintf(stderr, "%s\n", output.c_str());
            return 1;
        }
        long rows = 0;
        long grown = 0;
        const double seconds = BestOfThree([&] {
            const long before = PeakResidentKb(true);
            CMainMDBFileAccess log("Morvi 44", "READ", server);
            log.SetPrinter(printer);
            if (log.OpenDatabase(true) != 1)
                std::abort();
            size_t bytes = 0;
            rows = log.ForEachRow("SELECT * FROM JobLog ORDER BY tallywick_start DESC, rowid DESC",
                                  [&](const std::vector<std::string_view>& cells) {
                                      for (std::string_view cell : cells)
                                          bytes += cell.size();
                                      return true;
                                  });
            if (rows != readJobs || bytes == 0)
                std::abort();
            grown = std::max(grown, PeakResidentKb(false) - before);
        });
        std::printf(
            "all %ld rows of a printer, one at a time: %.3f s, peak resident memory grew by %ld KiB\n", rows,
            seconds, grown);
    }

    // 1. A round of printers, one visit each, as a collecting lane makes them; the first round makes the
    // logs.
    if (printers > 0) {
        Round(printers, 0, server, printer);
        Round(printers, 0, "", printer);
        int round = 1;
        const double serverRound = BestOfThree([&] { Round(printers, round++, server, printer); });
        round = 1;
        const double fileRound = BestOfThree([&] { Round(printers, round++, "", printer); });
        std::printf("round of %d printers x 10 jobs: server %.3f s, files %.3f s, server/files %.2f\n",
                    printers, serverRound, fileRound, serverRound / fileRound);
    }

    // 2. A printer with listJobs jobs.
    if (listJobs > 0) {
        if (postgres.Psql(database, FillSql("BIG", listJobs), &output) != 0) {
            std::fprintf(stderr, "%s\n", output.c_str());
            return 1;
        }
        std::vector<JobLogColumn> columns;
        for (int id : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})
            columns.push_back({id, 0});
        for (int k = 0; k < kInks; ++k)
            columns.push_back({7, k});
        std::string psqlColumns;
        for (const JobLogColumn& c : columns)
            psqlColumns += std::string(psqlColumns.empty() ? "" : ", ") +
                           (c.id == 7 ? "ink_texts[" + std::to_string(c.ink + 1) + "]"
                                      : "texts[" + std::to_string(c.id) + "]");
        const std::string psqlList =
            "SELECT " + psqlColumns +
            " FROM tallywick.jobs WHERE serial = 'BIG' ORDER BY start_time DESC, id DESC";
        for (long limit : {100L, 0L}) {
            JobLogQuery query(printer, columns, 0);
            query.SetLimit(limit);
            long rows = 0;
            const double ours = BestOfThree([&] {
                JobLogTable table;
                if (table.Load("Morvi 44", "BIG", query, {}) != JobLogLoad::Loaded)
                    std::abort();
                rows = table.RowCount();
            });
            const std::string sql = "\\copy (" + psqlList +
                                    (limit ? " LIMIT " + std::to_string(limit) : std::string()) +
                                    ") TO '/dev/null' CSV";
            const double theirs = BestOfThree([&] {
                if (postgres.Psql(database, sql, &output) != 0)
                    std::abort();
            });
            std::printf(
                "list of %ld rows (%s) of a printer with %ld jobs: list core %.3f s, psql CSV %.3f s, "
                "ratio %.2f\n",
                rows, limit ? "first screen" : "all rows", listJobs, ours, theirs, ours / theirs);
        }
    }

    // 3. Totals by month.
    if (totalJobs > 0) {
        if (postgres.Psql(database, FillSql("HUGE", totalJobs), &output) != 0) {
            std::fprintf(stderr, "%s\n", output.c_str());
            return 1;
        }
        const double ours = BestOfThree([&] {
            accounting::CostTotals totals{accounting::PriceList(), accounting::AccountRules()};
            std::vector<std::string> errors;
            costview::TotalsSources::AddAll(totals, {{"Huge", "Morvi 44", "HUGE", printer}}, {}, &errors);
            if (!errors.empty())
                std::abort();
        });
        const double theirs = BestOfThree([&] {
            if (postgres.Psql(
                    database,
                    "SELECT date_trunc('month', start_time), count(*), sum(total_ink), sum(paper_area), "
                    "sum(end_time - start_time) FROM tallywick.jobs WHERE serial = 'HUGE' GROUP BY 1",
                    &output) != 0)
                std::abort();
        });
        // What any reader outside the server pays before it adds anything up: every job's texts through a
        // connection (the totals cost each job by the price list and account rules, which the server cannot).
        const double texts = BestOfThree([&] {
            if (postgres.Psql(
                    database,
                    "\\copy (SELECT job_number, texts, ink_texts FROM tallywick.jobs WHERE serial = "
                    "'HUGE') TO '/dev/null' CSV",
                    &output) != 0)
                std::abort();
        });
        std::printf("totals by month over %ld jobs: totals core %.3f s, psql sums %.3f s, ratio %.2f; "
                    "psql CSV of every job's texts %.3f s, ratio %.2f\n",
                    totalJobs, ours, theirs, ours / theirs, texts, ours / texts);
    }
    JobStoreServer::SetOverride(std::nullopt);
    fs::remove_all(folder);
    return 0;
}
