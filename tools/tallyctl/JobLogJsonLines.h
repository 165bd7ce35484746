// Typed JSON lines of a job log, for accounting systems and scripts: one object per job with every stored
// field as a value of its own type, read from the stored texts (never from what a list shows), so that no
// reader has to strip units or guess a year. Keys are fixed English words, whatever the catalogue's language:
//   printer, model, serial (strings), job (number), document, user, computer, result, job_state, print_mode
//   (strings), ink_ml (object: ink heading -> millilitres, null when the printer flagged the amount),
//   ink_flagged (object: ink heading -> true when flagged), total_ink_ml (number), start, end (ISO 8601 with
//   the local zone's offset), print_seconds, copies (numbers), paper_form, media, paper_source (strings),
//   paper_length_mm, paper_width_mm, paper_area_mm2 (numbers: one copy), paper_size_name, media_code
//   (strings).
// A field the printer's log does not have, or whose text holds no value of its type, is null.
#pragma once

#include "store/JobLogDateRange.h"
#include "store/JobLogPrinter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::tools
{

class JobLogJsonLines
{
public:
    JobLogJsonLines(const store::JobLogPrinter& printer, std::string printerName, std::string model,
                    std::string serial);

    // The stored columns every line is made from, in the order the query selects them.
    const std::vector<std::string>& Columns() const { return m_columns; }
    // "SELECT <Columns> FROM JobLog [<date clause>] ORDER BY [<start time>] DESC": newest first, as the
    // viewer. On the job store
    // server (server) the order and the date filter use the times it holds.
    std::string Sql(const std::optional<store::JobLogDateRange>& range, bool server = false) const;
    // One job's object and a line feed, from the cells of a row of Sql().
    void AppendLine(std::string& out, const std::vector<std::string_view>& cells) const;

    // A stored time "yy/mm/dd hh:mm:ss" (20yy) as "yyyy-mm-ddThh:mm:ss+hh:mm" with the local zone's offset
    // for that reading (LocalClock::Offset). False, with nothing written, when the text is not such a time.
    static bool AppendIsoTime(std::string& out, std::string_view stored);
    // The reading as seconds since 1970 of its civil date and time; false when the text is not a time.
    static bool ParseStoredTime(std::string_view stored, int64_t* wall);

private:
    std::string m_prefix; // "{"printer":..,"model":..,"serial":..,
    std::vector<std::string> m_columns;
    std::vector<std::string> m_inkKeys; // each ink's heading as a JSON string
    // The position in m_columns of identifier n (1 to 19; 0 the job number), -1 when the log has none.
    int m_at[20];
    int m_firstInk = -1;
    int m_inks = 0;
    std::string m_startColumn;
    std::string m_endColumn;
};

} // namespace tallywick::tools
