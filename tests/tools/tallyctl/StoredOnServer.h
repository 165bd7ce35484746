// What a job store server holds of a printer, read straight from its tables for the tests' checks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tallywick::test
{

// The printer's jobs on the server at connectionString as (job number, start time), in the order stored; none
// when the server holds no schema yet. A server that cannot be reached fails the test.
std::vector<std::pair<int, std::string>> StoredOnServer(const std::string& connectionString,
                                                        const std::string& serial);

} // namespace tallywick::test
