// What a job log list is asked for.
#include "costview/JobLogRequest.h"

#include "costview/JobLogCostColumns.h"
#include "store/JobLogComputedColumns.h"
#include "store/JobLogSetup.h"
#include "store/JobLogViewSettings.h"

#include <algorithm>
#include <cctype>

namespace tallywick::costview
{

namespace
{

// Goes byte by byte through unsigned char, since std::tolower on a negative char value is
// undefined.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only spaces are removed, not tabs. An all-space text: find_first_not_of gives npos and the first
// erase empties it; find_last_not_of then gives npos, npos + 1 wraps to 0, and the second erase
// leaves it empty.
std::string Trimmed(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The ink group's heading: its inks are columns of identifier 7.
constexpr int kInkGroupId = 7;
// Catalogue number of the ink group's heading, looked up through JobLogSetup::Text.
constexpr int kInkGroupHeadingText = 50015;

} // namespace

JobLogRequest::JobLogRequest(std::string model, std::string serial, const store::JobLogPrinter& printer)
    : m_model(std::move(model)), m_serial(std::move(serial)), m_printer(printer)
{
}

JobLogRequest JobLogRequest::AsViewerShows(std::string model, std::string serial,
                                           const store::JobLogPrinter& printer)
{
    JobLogRequest request(std::move(model), std::move(serial), printer);
    request.m_columns = store::JobLogViewSettings::Columns(printer);
    request.m_unit = store::JobLogViewSettings::Unit();
    request.m_englishDates = store::JobLogViewSettings::EnglishDates();
    return request;
}

bool JobLogRequest::SelectColumns(const std::string& names, std::string* error)
{
    // Every column the printer has, whatever the viewer hides, with its heading.
    const std::vector<store::JobLogColumn> all =
        store::JobLogLayout::Columns(m_printer, [](int, int fallback) { return fallback; });
    // A query over every column in unit 0, kept only for its headings. The loop below reads
    // Headings()[c] as the heading of all[c].
    const store::JobLogQuery catalogue(m_printer, all, 0);
    const std::string jobNumber = store::JobLogSetup::Text(store::JobLogQuery::kJobNumberId);
    const std::string inkGroup = Lower(store::JobLogSetup::Text(kInkGroupHeadingText));

    std::vector<store::JobLogColumn> chosen;
    // The loop runs while start <= size, so an empty names or a trailing comma yields an empty
    // item that is looked up like any other name. For "Date, Ink": the comma is at 4 and start
    // becomes 5; " Ink" trims to "Ink", end is 9, start becomes 10 and the loop ends.
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find(',', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string item = Trimmed(names.substr(start, end - start));
        const std::string lower = Lower(item);
        start = end + 1;
        bool found = false;
        // Every matching column is taken, not only the first. The ink group's heading adds each
        // column of identifier 7 in catalogue order. A name given twice adds its column twice.
        for (size_t c = 0; c < all.size(); ++c) {
            // The number is compared as text, so "07" does not select column 7.
            const bool byNumber = item == std::to_string(all[c].id);
            const bool inInkGroup = all[c].id == kInkGroupId && lower == inkGroup;
            if (byNumber || inInkGroup || lower == Lower(catalogue.Headings()[c])) {
                chosen.push_back(all[c]);
                found = true;
            }
        }
        // The job number is not among all, so it is checked on its own and added as a column of
        // its own.
        if (lower == Lower(jobNumber)) {
            chosen.push_back({store::JobLogQuery::kJobNumberId, 0});
            found = true;
        }
        if (!found) {
            // The list of known names starts with the job number's heading; a comma goes before
            // each later heading.
            std::string known = jobNumber;
            for (const std::string& heading : catalogue.Headings())
                known += (known.empty() ? "" : ", ") + heading;
            *error = "no column \"" + item + "\" in this log; its columns are: " + known;
            return false;
        }
    }
    m_columns = std::move(chosen);
    return true;
}

void JobLogRequest::AddCostColumns()
{
    // Each computed identifier goes at the end in kIds order, and only when it is absent, so a
    // second call adds nothing.
    for (const int id : store::JobLogComputedColumns::kIds)
        if (std::none_of(m_columns.begin(), m_columns.end(), [id](const auto& c) { return c.id == id; }))
            m_columns.push_back({id, 0});
}

bool JobLogRequest::ShowsComputedColumns() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const auto& c) { return store::JobLogComputedColumns::IsComputed(c.id); });
}

store::JobLogQuery JobLogRequest::Query(const std::string& installationFolder, std::string* listError) const
{
    store::JobLogQuery query(m_printer, m_columns, m_unit);
    query.SetDateRange(m_range);
    // Worked out from the stored row, never from the shown texts, so that the unit changes nothing.
    if (ShowsComputedColumns()) {
        std::string error;
        query.SetComputedColumns(
            JobLogCostColumns::FromInstallation(installationFolder, m_model, m_printer, &error));
        if (listError && !error.empty())
            *listError = error;
    }
    return query;
}

store::JobLogTable::Options JobLogRequest::LoadOptions() const
{
    // Every option other than the date language keeps its default.
    store::JobLogTable::Options options;
    options.englishDates = m_englishDates;
    return options;
}

} // namespace tallywick::costview
