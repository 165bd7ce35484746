// Reading a printer's jobs from the job store server's tables.
#include "StoredOnServer.h"

#include "store/CMDBFileAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallywick::test
{

std::vector<std::pair<int, std::string>> StoredOnServer(const std::string& connectionString,
                                                        const std::string& serial)
{
    std::vector<std::pair<int, std::string>> jobs;
    store::CMDBFileAccess database;
    std::string why;
    // Any result other than 1 records the reason as a non-fatal test failure and returns the still
    // empty list.
    if (database.OpenConnectionString(connectionString, &why) != 1) {
        ADD_FAILURE() << why;
        return jobs;
    }
    // Ordering by id keeps the jobs in the order the server stored them.
    database.ForEachRowWith(
        "SELECT job_number, start_time::text FROM tallywick.jobs WHERE serial = ? ORDER BY id", {serial},
        [&](const std::vector<std::string_view>& cells) {
            // Cell 0 is the job number and cell 1 the start time cast to text; atoi yields 0 for a
            // non-numeric cell.
            jobs.emplace_back(std::atoi(std::string(cells[0]).c_str()), std::string(cells[1]));
            return true;
        });
    database.CloseAll();
    return jobs;
}

} // namespace tallywick::test
