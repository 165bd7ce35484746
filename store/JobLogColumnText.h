// The names and value texts of job log columns, shared by the store and the job log viewer.
#pragma once

#include "store/JobLogPrinter.h"

#include <string>

namespace tallywick::store {

class JobLogColumnText {
public:
    // The plug-in's heading of ink inkIndex; catalogue text 30049 when the plug-in fails.
    static std::string GetInkColumnTitle(const JobLogPrinter& printer, int inkIndex);
    // The database column name of identifier columnId (1 to 19): the ink heading for 7, else text 50008 + id.
    // For a computed column (the account, the cost) its heading, which names no stored field.
    static std::string ColumnName(const JobLogPrinter& printer, int columnId, int inkIndex);
    // The stored text of identifier columnId for a record: the plug-in's text, the paper size (16) and area (17)
    // in whole numbers with the length unit, or catalogue text 30049 when the plug-in fails.
    static std::string GetColumnValueText(const JobLogPrinter& printer, const std::string& record, int columnId,
                                          int inkIndex);
};

} // namespace tallywick::store
