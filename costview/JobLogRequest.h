// What a job log list is asked for: one printer's log (model, serial number, plug-in columns), the list's
// columns, the length unit, the date range and the date language. The viewer and the command line's export
// both build their query and load options here, so that both read the same rows with the same texts.
#pragma once

#include "store/JobLogDateRange.h"
#include "store/JobLogLayout.h"
#include "store/JobLogPrinter.h"
#include "store/JobLogQuery.h"
#include "store/JobLogTable.h"

#include <optional>
#include <string>
#include <vector>

namespace tallywick::costview
{

class JobLogRequest
{
public:
    // No log and no columns (a viewer before it has a printer entry).
    JobLogRequest() = default;
    // The log of model and serial, read with the printer's columns; no list columns yet, metre, the whole
    // log, dates as stored.
    JobLogRequest(std::string model, std::string serial, const store::JobLogPrinter& printer);

    // As the viewer shows the log: its column layout, unit and date language from the user's settings, the
    // whole log.
    static JobLogRequest AsViewerShows(std::string model, std::string serial,
                                       const store::JobLogPrinter& printer);

    // Chooses the list columns from a list of names separated by commas (blanks around a name do not
    // count), in the order given: a column identifier, a heading of the catalogue or of the plug-in's inks,
    // the ink group's heading (every ink), or the job number's heading; case does not count. False with a
    // line naming the unknown name and every known one; the columns are then left as they were.
    bool SelectColumns(const std::string& names, std::string* error);
    // Appends the account and cost columns that are not among the list's columns yet.
    void AddCostColumns();
    // True when the account or cost column is among the list's columns.
    bool ShowsComputedColumns() const;

    void SetColumns(std::vector<store::JobLogColumn> columns) { m_columns = std::move(columns); }
    // 0 metre, 1 feet.
    void SetUnit(int unit) { m_unit = unit == 1 ? 1 : 0; }
    void SetDateRange(const std::optional<store::JobLogDateRange>& range) { m_range = range; }
    void SetEnglishDates(bool english) { m_englishDates = english; }

    // The query of the list's columns in the unit and date range. When the account or cost column is
    // shown, they are worked out with the installation's price list and account rules, read afresh here; a
    // list that cannot be read counts as empty (its jobs then show as not costed) and listError says why
    // (left alone otherwise).
    store::JobLogQuery Query(const std::string& installationFolder, std::string* listError = nullptr) const;
    // The load options of the date language; progress and row delivery are the caller's.
    store::JobLogTable::Options LoadOptions() const;

    const std::string& Model() const { return m_model; }
    const std::string& Serial() const { return m_serial; }
    const store::JobLogPrinter& Printer() const { return m_printer; }
    const std::vector<store::JobLogColumn>& Columns() const { return m_columns; }
    int Unit() const { return m_unit; }
    const std::optional<store::JobLogDateRange>& DateRange() const { return m_range; }
    bool EnglishDates() const { return m_englishDates; }

private:
    std::string m_model;
    std::string m_serial;
    store::JobLogPrinter m_printer;
    std::vector<store::JobLogColumn> m_columns;
    int m_unit = 0;
    std::optional<store::JobLogDateRange> m_range;
    bool m_englishDates = false;
};

} // namespace tallywick::costview
