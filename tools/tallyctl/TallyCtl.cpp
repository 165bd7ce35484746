// The subcommands of tallyctl.
#include "tools/tallyctl/TallyCtl.h"

#include "accounting/AccountRules.h"
#include "accounting/CostTotals.h"
#include "accounting/PriceList.h"
#include "app/CollectorLock.h"
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/OdbcDriverSetup.h"
#include "app/TextCatalogue.h"
#include "comm/MissedJobs.h"
#include "comm/PrinterStatus.h"
#include "comm/PrinterStatusBoard.h"
#include "costview/JobLogRequest.h"
#include "platform/ini/ProfileFile.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogExport.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"
#include "store/JobStoreServer.h"
#include "store/SavedFile.h"
#include "store/StoreLog.h"
#include "tools/tallyctl/Collector.h"
#include "tools/tallyctl/JobLogCatalog.h"
#include "tools/tallyctl/JobLogJsonLines.h"
#include "tools/tallyctl/OutputTable.h"
#include "tools/tallyctl/ReportMail.h"
#include "tools/tallyctl/TotalsTable.h"

#include "costview/TotalsSources.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>
#include <unistd.h>

namespace tallywick::tools
{

namespace
{

// Export buffers are handed to the sink once they hold this many bytes (64 KiB); they reserve
// twice as much, so the row that crosses the mark seldom makes them grow.
constexpr size_t kFlushBytes = 1 << 16;

// --format, and --raw-csv for CSV with every text as it stands.
bool ParseFormat(const std::string& text, bool rawCsv, OutputFormat* format, bool terminal)
{
    // No --format: an aligned table when standard output is a terminal, CSV when it goes to a pipe
    // or file.
    if (text.empty())
        *format = terminal ? OutputFormat::Table : OutputFormat::Csv;
    else if (text == "table")
        *format = OutputFormat::Table;
    else if (text == "csv")
        *format = OutputFormat::Csv;
    else if (text == "json")
        *format = OutputFormat::Json;
    else
        return false;
    // --raw-csv only changes CSV; with table or json it has no effect.
    if (*format == OutputFormat::Csv && rawCsv)
        *format = OutputFormat::CsvRaw;
    return true;
}

// A log's jobs in the order they were printed: by start time.
// The query of ReadJobs: its column names come from the catalogue, which reads its file at every question, so
// a command that reads many logs asks for it once.
std::string JobsQuery(bool server = false)
{
    // On a job store server the order is by tallywick_start, with rowid deciding between jobs that
    // started together; on a file, by the stored start column.
    const std::string order =
        server ? std::string("tallywick_start, rowid") : "[" + store::JobLogSetup::Text(50017) + "]";
    // Three columns, catalogue texts 100001, 50017 and 50018, which ReadJobs stores in this order.
    return "SELECT [" + store::JobLogSetup::Text(100001) + "], [" + store::JobLogSetup::Text(50017) + "], [" +
           store::JobLogSetup::Text(50018) + "] FROM JobLog ORDER BY " + order;
}

// Each row becomes a StoredJob of the three cells in order; the number goes through atoi, so a
// cell without a number gives job 0. False only when the query fails.
bool ReadJobs(store::CMDBFileAccess& log, std::vector<comm::MissedJobs::StoredJob>* jobs,
              const std::string& query = JobsQuery())
{
    // A log on the server is ordered by the times it holds, which its index covers.
    const std::string& sql = log.OnServer() ? JobsQuery(true) : query;
    return log.ForEachRow(sql, [&](const std::vector<std::string_view>& cells) {
        jobs->push_back(
            {std::atoi(std::string(cells[0]).c_str()), std::string(cells[1]), std::string(cells[2])});
        return true;
    }) >= 0;
}

// One writer for the whole process, empty until SetReportWriter fills it; Report checks it before
// it promises a PDF.
TallyCtl::ReportWriter& Writer()
{
    static TallyCtl::ReportWriter writer;
    return writer;
}

// month must be 1 to 12. Leap years follow the Gregorian rule: DaysIn(2024, 2) is 29, DaysIn(2100,
// 2) is 28.
int DaysIn(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

store::JobLogDateRange MonthRange(int year, int month)
{
    // From the first to the last day of the month, both included.
    return store::JobLogDateRange({year, month, 1}, {year, month, DaysIn(year, month)});
}

std::string DateText(const store::JobLogDate& date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// The period in a file name and a mail's subject: "2026-11" for a whole month, "FROM_TO" for other dates.
std::string PeriodLabel(const std::optional<store::JobLogDateRange>& range)
{
    if (!range)
        return "all";
    const store::JobLogDate& s = range->Start();
    const store::JobLogDate& e = range->End();
    // Only a range from the 1st to the last day of one month is shown as that month: 2026-02-01 to
    // 2026-02-28 gives "2026-02", 2026-02-01 to 2026-03-31 gives "2026-02-01_2026-03-31"; no range
    // gives "all".
    if (s.year == e.year && s.month == e.month && s.day == 1 && e.day == DaysIn(e.year, e.month))
        return DateText(s).substr(0, 7);
    return DateText(s) + "_" + DateText(e);
}

// --by: "day", "week" or "month"; false for anything else.
bool ParseBy(const std::string& by, accounting::TotalsPeriod* period)
{
    if (by == "day")
        *period = accounting::TotalsPeriod::Day;
    else if (by == "week")
        *period = accounting::TotalsPeriod::Week;
    else if (by == "month")
        *period = accounting::TotalsPeriod::Month;
    else
        return false;
    return true;
}

// The totals sources of job log files, labelled as the totals and the report label them (the printer, or
// the model and serial number of a log no queue owns), with their model's plug-in columns. plugins keeps the
// plug-ins loaded while the sources are in use; a log whose plug-in cannot be loaded is left out with a line
// in errors.
std::vector<costview::TotalsSource>
TotalsSourcesOf(const std::vector<JobLogFile>& files,
                std::map<std::string, std::unique_ptr<ModelPlugin>>* plugins,
                std::vector<std::string>* errors)
{
    std::vector<costview::TotalsSource> sources;
    for (const JobLogFile& file : files) {
        std::string error;
        // operator[] makes an empty slot for a new model, so each plug-in is loaded once and
        // shared by all logs of its model; a model that fails keeps an empty slot, and each of its
        // logs tries again and adds its own error.
        auto& plugin = (*plugins)[file.model];
        if (!plugin && !(plugin = ModelPlugin::Load(file.model, &error))) {
            errors->push_back(error);
            continue;
        }
        // The label is the printer's name, or "model serial" for a log no queue owns.
        sources.push_back({file.printer.empty() ? file.model + " " + file.serial : file.printer, file.model,
                           file.serial, plugin->Printer()});
    }
    return sources;
}

} // namespace

void TallyCtl::SetReportWriter(ReportWriter writer)
{
    // Replaces the writer used by every later Report in this process.
    Writer() = std::move(writer);
}

bool TallyCtl::ParsePeriod(const std::string& text, const store::JobLogDate& today,
                           std::optional<store::JobLogDateRange>* range)
{
    if (text == "this-month") {
        *range = MonthRange(today.year, today.month);
        return true;
    }
    // January's last month is December of the year before: today 2026-01-15 gives 2025-12-01 to
    // 2025-12-31.
    if (text == "last-month") {
        *range = today.month == 1 ? MonthRange(today.year - 1, 12) : MonthRange(today.year, today.month - 1);
        // False for January 2000, whose last month lies before the years ParseDate accepts.
        return today.year > 2000 || today.month > 1;
    }
    const size_t dots = text.find("..");
    // FROM..TO: two dates as ParseDate takes them, FROM not after TO; equal dates give a single
    // day.
    if (dots != std::string::npos) {
        store::JobLogDate from, to;
        if (!ParseDate(text.substr(0, dots), &from) || !ParseDate(text.substr(dots + 2), &to) ||
            std::tie(from.year, from.month, from.day) > std::tie(to.year, to.month, to.day))
            return false;
        *range = store::JobLogDateRange(from, to);
        return true;
    }
    store::JobLogDate month;
    // YYYY-MM is checked by making it the first of that month: "2026-11" becomes 2026-11-01, and
    // the range 2026-11-01 to 2026-11-30.
    if (text.size() != 7 || !ParseDate(text + "-01", &month))
        return false;
    *range = MonthRange(month.year, month.month);
    return true;
}

std::string TallyCtl::Usage()
{
    return "usage: tallyctl [--installation DIR] COMMAND [OPTIONS]\n"
           "\n"
           "  collect  [--jobs]                       collect the watched printers' jobs until stopped\n"
           "  printers [--format table|csv|json] [--raw-csv]   printer queues with a supported model\n"
           "  logs     [--format table|csv|json] [--raw-csv]   every job log with its jobs and missed jobs\n"
           "  export   (--printer NAME | --file PATH) [--format csv|jsonl|jsonl-text] [--raw-csv] "
           "[--iso-dates]\n"
           "           [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--columns LIST] [--unit mm|in] [--cost] "
           "[--output FILE]\n"
           "  totals   [--printer NAME | --file PATH] [--by day|week|month] [--group printer|account|media]\n"
           "           [--from ..] [--to ..] [--format table|csv|json] [--raw-csv] [--prices FILE]\n"
           "           [--accounts FILE]\n"
           "  gaps     (--printer NAME | --file PATH) [--format table|csv|json] [--raw-csv]\n"
           "  migrate  --to STORE [--format table|csv|json] [--raw-csv]   copy every job log file into the\n"
           "           job store server of the ODBC connection string STORE (again at any time: each job "
           "once)\n"
           "  report   [--period last-month|this-month|YYYY-MM|FROM..TO | --from .. --to ..] [--by ..]\n"
           "           [--group printer|account|media] [--pdf FILE] [--csv FILE] [--folder DIR] "
           "[--mail-to ADDRESSES]\n"
           "\n"
           "report writes the totals window's report without a desktop: --pdf the table and charts, --csv\n"
           "the window's CSV; --folder DIR writes both as DIR/totals-<period>.pdf and .csv. With --mail-to\n"
           "(or TALLYWICK_REPORT_MAIL) the files are mailed through /usr/sbin/sendmail -t.\n"
           "export writes what the job log viewer saves as CSV: its columns and unit unless --columns\n"
           "(headings or column numbers, separated by commas) or --unit say otherwise; --cost adds the\n"
           "account and cost columns (from the price list and account rules) where they are not shown;\n"
           "--iso-dates writes times as ISO 8601 with the zone's offset; the job number's heading is a "
           "column.\n"
           "--format jsonl writes every stored field typed (numbers in ml, mm, mm2 and seconds, ISO 8601\n"
           "times), one object per job; jsonl-text writes the list's columns as strings.\n"
           "totals costs the jobs with the installation's Settings/PriceList.txt and "
           "Settings/AccountRules.txt\n"
           "unless --prices or --accounts name other files; --group takes several parts joined by commas.\n"
           "CSV is for spreadsheets: a text that begins with = + - @, a tab or a carriage return and is\n"
           "not a plain number gets an apostrophe in front, so that a spreadsheet shows it and runs "
           "nothing.\n"
           "--raw-csv writes every text as it stands; JSON (--format json, jsonl, jsonl-text) always does. "
           "JSON is UTF-8:\n"
           "each byte that is not part of a UTF-8 character is written as U+FFFD.\n";
}

std::string TallyCtl::Options::Get(const std::string& name) const
{
    // The first value of that name, or empty when there is none; Has tells an empty value from a
    // missing option.
    for (const auto& [key, value] : values)
        if (key == name)
            return value;
    return {};
}

bool TallyCtl::Options::Has(const std::string& name) const
{
    return std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
}

// Fail is for a command that could not do its work and returns kFailed; BadArguments also points
// to the usage and returns kBadArguments. Both write to m_err.
int TallyCtl::Fail(const std::string& message)
{
    m_err << "tallyctl: " << message << std::endl;
    return kFailed;
}

int TallyCtl::BadArguments(const std::string& message)
{
    m_err << "tallyctl: " << message << " (tallyctl help shows the usage)" << std::endl;
    return kBadArguments;
}

bool TallyCtl::ParseDate(const std::string& text, store::JobLogDate* date)
{
    int y = 0, m = 0, d = 0;
    char rest = 0;
    // Exactly ten characters with '-' as the fifth and eighth, year 2000 to 2099, month 1 to 12
    // and day 1 to 31.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 ||
        text[4] != '-' || text[7] != '-' || y < 2000 || y > 2099 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    *date = {y, m, d};
    return true;
}

bool TallyCtl::ParseOptions(const std::vector<std::string>& arguments, size_t first,
                            const std::vector<std::string>& valued, const std::vector<std::string>& switches,
                            Options* options)
{
    // Every argument from first on must be an option; first lies just past the command, which
    // arguments[first - 1] names in the messages.
    for (size_t i = first; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.rfind("--", 0) != 0) {
            BadArguments("unexpected argument \"" + a + "\"");
            return false;
        }
        const size_t equals = a.find('=');
        // The name lies between "--" and any '=': "--from=2026-01-01" has '=' at 6 and gives
        // "from".
        const std::string name = a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        // A switch counts only without '='; "--raw-csv=yes" goes on as a valued option and is
        // refused unless the command also lists it as one.
        if (std::find(switches.begin(), switches.end(), name) != switches.end() &&
            equals == std::string::npos) {
            options->values.emplace_back(name, "");
            continue;
        }
        if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
            BadArguments("unknown option --" + name + " for " + arguments[first - 1]);
            return false;
        }
        // Without '=' the next argument is taken as the value whatever it is, so "--output --cost"
        // gives --output the value "--cost".
        std::string value;
        if (equals != std::string::npos)
            value = a.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else {
            BadArguments("--" + name + " needs a value");
            return false;
        }
        // Only valued options are checked for repeats; a switch given twice is stored twice, which
        // Has and Get do not mind.
        if (options->Has(name)) {
            BadArguments("--" + name + " is given twice");
            return false;
        }
        options->values.emplace_back(name, value);
    }
    return true;
}

bool TallyCtl::DateRange(const Options& options, std::optional<store::JobLogDateRange>* range)
{
    // The side not given is filled with the widest date ParseDate accepts: --from 2026-03-01 alone
    // gives 2026-03-01 to 2099-12-31.
    store::JobLogDate from{2000, 1, 1}, to{2099, 12, 31};
    if (options.Has("from") && !ParseDate(options.Get("from"), &from)) {
        BadArguments("--from needs a date YYYY-MM-DD between 2000 and 2099, not \"" + options.Get("from") +
                     "\"");
        return false;
    }
    if (options.Has("to") && !ParseDate(options.Get("to"), &to)) {
        BadArguments("--to needs a date YYYY-MM-DD between 2000 and 2099, not \"" + options.Get("to") + "\"");
        return false;
    }
    if (std::tie(from.year, from.month, from.day) > std::tie(to.year, to.month, to.day)) {
        BadArguments("--from is after --to");
        return false;
    }
    // With neither option range stays empty, meaning every job rather than 2000 to 2099.
    if (options.Has("from") || options.Has("to"))
        *range = store::JobLogDateRange(from, to);
    return true;
}

std::string TallyCtl::InstallationArgument(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return {};
    // Only the first argument is looked at, as Run takes --installation only before the command.
    const std::string& a = arguments[0];
    if (a.rfind("--installation=", 0) == 0)
        return a.substr(15);
    if (a == "--installation" && arguments.size() > 1)
        return arguments[1];
    return {};
}

int TallyCtl::Run(const std::vector<std::string>& arguments)
{
    size_t at = 0;
    m_folder.clear();
    // The prefix test also lets "--installationX" in; InstallationArgument then returns empty and
    // the command line is refused.
    if (at < arguments.size() && arguments[at].rfind("--installation", 0) == 0) {
        m_folder = InstallationArgument(arguments);
        if (m_folder.empty())
            return BadArguments("--installation needs a folder");
        // Skip two arguments for "--installation DIR", one for "--installation=DIR".
        at = arguments[at] == "--installation" ? 2 : 1;
        app::Installation::SetInstallFolder(m_folder);
    }
    if (at >= arguments.size())
        return BadArguments("no command given");
    const std::string command = arguments[at++];
    if (command == "help" || command == "--help" || command == "-h") {
        m_out << Usage();
        return kOk;
    }
    struct Known {
        const char* name;
        std::vector<std::string> valued;
        std::vector<std::string> switches;
        int (TallyCtl::*run)(const Options&);
    };
    // Each command with the options that take a value, its switches and the member that runs it;
    // ParseOptions refuses any option not listed here for that command.
    const Known commands[] = {
        {"collect", {}, {"jobs"}, &TallyCtl::Collect},
        {"printers", {"format"}, {"raw-csv"}, &TallyCtl::Printers},
        {"logs", {"format"}, {"raw-csv"}, &TallyCtl::Logs},
        {"export",
         {"printer", "file", "format", "from", "to", "columns", "unit", "output"},
         {"cost", "raw-csv", "iso-dates"},
         &TallyCtl::Export},
        {"totals",
         {"printer", "file", "by", "group", "from", "to", "format", "prices", "accounts"},
         {"raw-csv"},
         &TallyCtl::Totals},
        {"gaps", {"printer", "file", "format"}, {"raw-csv"}, &TallyCtl::Gaps},
        {"migrate", {"to", "format"}, {"raw-csv"}, &TallyCtl::Migrate},
        {"report",
         {"period", "from", "to", "by", "group", "pdf", "csv", "folder", "mail-to"},
         {},
         &TallyCtl::Report},
    };
    for (const Known& known : commands) {
        if (command != known.name)
            continue;
        Options options;
        // Options are checked before the installation, so a mistyped option is reported as such
        // even where no installation is found; ParseOptions has already printed why.
        if (!ParseOptions(arguments, at, known.valued, known.switches, &options))
            return kBadArguments;
        // Without --installation the folder comes from app::Installation.
        if (m_folder.empty())
            m_folder = app::Installation::GetInstallFolder();
        std::error_code ec;
        // A folder counts as an installation only when it has a Joblog subfolder; a filesystem
        // error counts as no folder.
        if (m_folder.empty() || !std::filesystem::is_directory(m_folder + "/Joblog", ec))
            return Fail("no Tallywick installation at \"" + m_folder + "\" (it has no Joblog folder)");
        // The catalogue, ODBC drivers and plug-ins are pointed at this installation before any
        // command opens a log.
        store::JobLogSetup::SetInstallationFolder(m_folder);
        app::OdbcDriverSetup::UseInstallationDrivers(m_folder);
        app::TextCatalogue::TellPlugins();
        // A duplicate key must count as stored for this installation's logs, also when this program file
        // lies elsewhere with settings of its own (or none).
        if (app::CTallywickApp* current = app::CTallywickApp::GetCurrent()) {
            current->LoadIgnoredStates();
            store::DatabaseErrors::SetIgnoredStates(current->GetIgnoredStates());
        }
        // Calls the matched command through its member pointer; its return value is Run's.
        return (this->*known.run)(options);
    }
    return BadArguments("unknown command \"" + command + "\"");
}

int TallyCtl::Collect(const Options& options)
{
    // --jobs is handed to the Collector, whose Run gives the result.
    Collector collector(m_folder, m_out, m_err, options.Has("jobs"));
    return collector.Run();
}

int TallyCtl::Printers(const Options& options)
{
    OutputFormat format;
    if (!ParseFormat(options.Get("format"), options.Has("raw-csv"), &format, ::isatty(1)))
        return BadArguments("--format is table, csv or json");
    std::vector<PrinterInfo> printers;
    std::string error;
    if (!JobLogCatalog(m_folder).Printers(&printers, &error))
        return Fail(error);
    // The collector's state file, read once: its records by printer name.
    std::vector<comm::PrinterStatus> statuses;
    std::string why;
    // A status file that cannot be read is only a warning: every printer then shows "unknown".
    const std::string statusFile = m_folder + "/Joblog/" + comm::PrinterStatusBoard::kFileName;
    if (!comm::PrinterStatusBoard::ReadFile(statusFile, &statuses, &why))
        m_err << "tallyctl: cannot read " << statusFile << ": " << why << std::endl;
    // The pointers point into statuses, which is not changed after this; a printer with two
    // records keeps the last.
    std::map<std::string, const comm::PrinterStatus*> byName;
    for (const comm::PrinterStatus& status : statuses)
        byName[status.printer] = &status;
    // Counters from a record of another day show 0: a collector that last wrote yesterday reports
    // no jobs today.
    const std::string today = comm::LocalDay(std::time(nullptr));
    using Kind = OutputTable::Kind;
    // With a job store server, which collector holds each printer (its lease).
    const bool server = !store::JobStoreServer::ConnectionString().empty();
    std::vector<OutputTable::Column> columns = {{"printer", Kind::Text},         {"model", Kind::Text},
                                                {"watched", Kind::Text},         {"serial", Kind::Text},
                                                {"state", Kind::Text},           {"status code", Kind::Number},
                                                {"last collection", Kind::Text}, {"jobs today", Kind::Number},
                                                {"missed today", Kind::Number}};
    // A non-empty connection string means a job store server is in use, and each row gets one more
    // cell for the lease holder.
    if (server)
        columns.push_back({"collector", Kind::Text});
    OutputTable table(columns);
    for (const PrinterInfo& p : printers) {
        std::vector<std::string> row;
        const auto found = byName.find(p.name);
        // Without a record, nine cells still fill the nine columns, the number columns with empty
        // texts.
        if (found == byName.end()) {
            // No collector has kept this printer's status: nothing is known of it.
            row = {p.name, p.model, p.watched ? "yes" : "no", p.serial, "unknown", "", "", "", ""};
        } else {
            const comm::PrinterStatus& s = *found->second;
            const bool sameDay = s.day == today;
            row = {p.name,
                   p.model,
                   p.watched ? "yes" : "no",
                   p.serial,
                   comm::StateText(s),
                   s.statusCode >= 0 ? std::to_string(s.statusCode) : "",
                   s.lastCollection > 0 ? comm::LocalTimeText(s.lastCollection) : "never",
                   std::to_string(sameDay ? s.jobsToday : 0),
                   std::to_string(sameDay ? s.missedToday : 0)};
        }
        if (server) {
            std::string holder;
            bool expired = false;
            // A printer without a serial number is not asked, and its cell stays empty, as does
            // one whose lease holder cannot be read.
            if (!p.serial.empty() &&
                store::CMainMDBFileAccess(p.model, p.serial).LeaseHolder(&holder, &expired))
                row.push_back(expired ? holder + " (lease ran out)" : holder);
            else
                row.emplace_back();
        }
        table.AddRow(row);
    }
    table.Write(m_out, format);
    std::string holder;
    // The running collector is named on standard error, so standard output holds only the table.
    if (app::CollectorLock::IsCollectorRunning(m_folder, &holder))
        m_err << "collecting now: " << holder << std::endl;
    return kOk;
}

int TallyCtl::Logs(const Options& options)
{
    OutputFormat format;
    if (!ParseFormat(options.Get("format"), options.Has("raw-csv"), &format, ::isatty(1)))
        return BadArguments("--format is table, csv or json");
    using Kind = OutputTable::Kind;
    OutputTable table(std::vector<OutputTable::Column>{{"printer", Kind::Text},
                                                       {"model", Kind::Text},
                                                       {"serial", Kind::Text},
                                                       {"file", Kind::Text},
                                                       {"jobs", Kind::Number},
                                                       {"first job", Kind::Text},
                                                       {"last job", Kind::Text},
                                                       {"missed jobs", Kind::Number}});
    // A log that cannot be read is named and skipped; the others still make their rows, and the
    // command fails at the end.
    int failures = 0;
    const std::string query = JobsQuery();
    for (const JobLogFile& file : JobLogCatalog(m_folder).Logs()) {
        store::CMainMDBFileAccess log(file.model, file.serial);
        std::vector<comm::MissedJobs::StoredJob> jobs;
        if (log.OpenDatabase(true) != 1 || !ReadJobs(log, &jobs, query)) {
            m_err << "tallyctl: cannot read " << file.path << std::endl;
            ++failures;
            continue;
        }
        // ReadJobs gives the jobs by start time, so front and back are the first and last job; a
        // log on the server shows "(server)" in place of a path.
        table.AddRow({file.printer, file.model, file.serial,
                      log.UsesServer() ? std::string("(server)") : file.path, std::to_string(jobs.size()),
                      jobs.empty() ? "" : jobs.front().start, jobs.empty() ? "" : jobs.back().start,
                      std::to_string(comm::MissedJobs::Count(jobs))});
    }
    table.Write(m_out, format);
    return failures ? kFailed : kOk;
}

int TallyCtl::Export(const Options& options)
{
    // Equal answers mean both or neither, and exactly one is needed.
    if (options.Has("printer") == options.Has("file"))
        return BadArguments("export needs either --printer NAME or --file PATH");
    const std::string formatText = options.Has("format") ? options.Get("format") : "csv";
    if (formatText != "csv" && formatText != "jsonl" && formatText != "jsonl-text")
        return BadArguments("--format is csv, jsonl or jsonl-text for export");
    // jsonl writes every stored field typed, so the options that shape the list's columns are
    // refused for it.
    if (formatText == "jsonl")
        for (const char* listOnly : {"columns", "unit", "cost", "raw-csv", "iso-dates"})
            if (options.Has(listOnly))
                return BadArguments(std::string("--") + listOnly +
                                    " is for the list's columns (csv, jsonl-text); --format jsonl always "
                                    "writes every stored field, in millimetres and ISO 8601 times");
    const std::string unitText = options.Get("unit");
    if (options.Has("unit") && unitText != "mm" && unitText != "in")
        return BadArguments("--unit is mm or in");
    std::optional<store::JobLogDateRange> range;
    if (!DateRange(options, &range))
        return kBadArguments;

    JobLogFile file;
    std::string error;
    if (!JobLogCatalog(m_folder).Find(options.Get("printer"), options.Get("file"), &file, &error))
        return Fail(error);
    // The plug-in lives until Export returns, and the printer taken from it is used only within
    // that time.
    const auto plugin = ModelPlugin::Load(file.model, &error);
    if (!plugin)
        return Fail(error);
    const store::JobLogPrinter& printer = plugin->Printer();
    // jsonl takes its own path, reading the stored cells directly instead of the viewer's list.
    if (formatText == "jsonl")
        return ExportJsonLines(file, printer, range, options.Get("output"));

    // By default what the viewer shows: its column layout, unit and date language from the user's settings.
    costview::JobLogRequest request =
        costview::JobLogRequest::AsViewerShows(file.model, file.serial, printer);
    if (options.Has("columns") && !request.SelectColumns(options.Get("columns"), &error))
        return BadArguments(error);
    if (options.Has("unit"))
        request.SetUnit(unitText == "in" ? 1 : 0);
    if (options.Has("cost"))
        request.AddCostColumns();
    request.SetDateRange(range);
    std::string listError;
    // A problem with the price list or account rules is only a warning; the export goes on with
    // those jobs uncosted.
    const store::JobLogQuery query = request.Query(m_folder, &listError);
    if (!listError.empty())
        m_err << "tallyctl: " << listError << "; its jobs show as not costed" << std::endl;

    // Progress is shown only when standard error is a terminal.
    const bool showProgress = ::isatty(2);
    // jsonl has already returned, so any format other than csv here is jsonl-text.
    const store::JobLogExportFormat format = formatText != "csv"      ? store::JobLogExportFormat::JsonLines
                                             : options.Has("raw-csv") ? store::JobLogExportFormat::CsvRaw
                                                                      : store::JobLogExportFormat::Csv;
    // Row by row from the driver's forward-only cursor into a buffer written out as it fills, in the query's
    // order (newest first), so that a log of any size takes the same memory.
    store::JobLogLoad loaded = store::JobLogLoad::Loaded;
    std::string why;
    const bool written = WriteOutput(
        options.Get("output"),
        [&](const store::JobLogExport::Sink& sink) {
            std::string buffer;
            buffer.reserve(kFlushBytes * 2);
            bool headings = false, failed = false;
            store::JobLogTable table;
            store::JobLogTable::Options loadOptions = request.LoadOptions();
            // Times are then written by AppendIsoTime, as ISO 8601 with the zone's offset.
            if (options.Has("iso-dates"))
                loadOptions.timeText = &JobLogJsonLines::AppendIsoTime;
            // A progress report every 10000 rows.
            loadOptions.progressStep = 10000;
            if (showProgress)
                loadOptions.progress = [this](long rows) {
                    m_err << "\rwriting " << rows << " jobs" << std::flush;
                    return true;
                };
            // Headings go in once, from the first row, before its cells; once the buffer reaches
            // kFlushBytes the sink writes and clears it, and a failed write returns false, which
            // stops the load.
            loadOptions.eachRow = [&](const store::JobLogTable& row) {
                if (!headings) {
                    store::JobLogExport::AppendHeadings(buffer, format, row);
                    headings = true;
                }
                store::JobLogExport::AppendRow(buffer, format, row, 0);
                failed = buffer.size() >= kFlushBytes && !sink(buffer);
                return !failed;
            };
            loaded = table.Load(file.model, file.serial, query, loadOptions);
            // A failed write or any load result other than Loaded returns false; loaded is read
            // again below.
            if (failed || loaded != store::JobLogLoad::Loaded)
                return false;
            // An empty result still gets its headings, taken from the table.
            if (!headings) // no rows: the headings alone
                store::JobLogExport::AppendHeadings(buffer, format, table);
            // The rest of the buffer, below kFlushBytes, is written last.
            return sink(buffer);
        },
        &why);
    // "\r\033[K" goes back to the start of the line and erases it, removing the progress text.
    if (showProgress)
        m_err << "\r\033[K" << std::flush;
    // Cancelled comes from a failed write and falls through to the write check, where why already
    // says what failed.
    switch (loaded) {
    case store::JobLogLoad::Loaded:
    case store::JobLogLoad::Cancelled: // stopped by a failed write
        break;
    case store::JobLogLoad::NoFile:
        return Fail("the job log " + file.path + " does not exist");
    case store::JobLogLoad::Mismatch:
        return Fail(file.path + " was made with other column names than the installed catalogue gives");
    default:
        return Fail("cannot read " + file.path + " (the diagnostic log says why)");
    }
    // Reached also when every row loaded but the last write failed.
    if (!written)
        return Fail("cannot write " + (options.Has("output") ? options.Get("output") : "the output") + ": " +
                    why);
    return kOk;
}

bool TallyCtl::WriteOutput(const std::string& output,
                           const std::function<bool(const store::JobLogExport::Sink& sink)>& fill,
                           std::string* why)
{
    // An output named "-" or none goes to standard output; any other goes through store::SaveFile,
    // which hands the fill a descriptor.
    if (!output.empty() && output != "-")
        return store::SaveFile(
            output,
            [&](int fd) {
                return fill([&](std::string& buffer) {
                    // Every sink clears the buffer after writing, so the caller fills it again
                    // from empty.
                    const bool done = store::WriteAll(fd, buffer, why);
                    buffer.clear();
                    return done;
                });
            },
            why);
    const bool written = fill([&](std::string& buffer) {
        m_out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
        // On standard output a stream failure is the only sign of a failed write; why is set then.
        if (!m_out)
            *why = "the output cannot be written";
        return static_cast<bool>(m_out);
    });
    // Flushed also after a failure, before the result is returned.
    m_out.flush();
    return written;
}

int TallyCtl::ExportJsonLines(const JobLogFile& file, const store::JobLogPrinter& printer,
                              const std::optional<store::JobLogDateRange>& range, const std::string& output)
{
    // The columns come from the catalogue; the log must have every one of them, which is checked
    // below before any line is written.
    const JobLogJsonLines lines(printer, file.printer, file.model, file.serial);
    store::CMainMDBFileAccess log(file.model, file.serial);
    log.SetPrinter(printer);
    // A missing log is told apart from one that cannot be opened.
    if (!log.LogExists())
        return Fail("the job log " + file.path + " does not exist");
    if (log.OpenDatabase(true) != 1)
        return Fail("cannot read " + file.path + " (the diagnostic log says why)");
    std::vector<std::string> names;
    // A query with LIMIT 0 returns no rows but fills names with the log's column names.
    if (log.ForEachRow(
            "SELECT * FROM JobLog LIMIT 0", [](const auto&) { return true; }, &names) < 0)
        return Fail("cannot read " + file.path + " (the diagnostic log says why)");
    // One missing column is enough to refuse the log, as AppendLine reads the cells of a row of
    // Sql(), which selects Columns().
    for (const std::string& column : lines.Columns())
        if (std::find(names.begin(), names.end(), column) == names.end())
            return Fail(file.path + " was made with other column names than the installed catalogue gives");

    // A row at a time from the driver's forward-only cursor into a buffer written out as it fills, so that
    // a log of any size takes the same memory.
    std::string why;
    const bool written = WriteOutput(
        output,
        [&](const store::JobLogExport::Sink& sink) {
            std::string buffer;
            buffer.reserve(kFlushBytes * 2);
            bool failed = false;
            // Sql is told whether the log is on the server, which orders and filters by the times
            // it holds.
            const long rows = log.ForEachRow(lines.Sql(range, log.OnServer()),
                                             [&](const std::vector<std::string_view>& cells) {
                                                 lines.AppendLine(buffer, cells);
                                                 failed = buffer.size() >= kFlushBytes && !sink(buffer);
                                                 return !failed;
                                             });
            // why is set here only for a failed read; a failed write has set it already in the
            // sink.
            if (rows < 0 && !failed)
                why = "the job log cannot be read (the diagnostic log says why)";
            // The rest of the buffer is written only when every row was read and every earlier
            // write worked.
            return rows >= 0 && !failed && sink(buffer);
        },
        &why);
    if (!written)
        return Fail("cannot write " + (output.empty() ? std::string("the output") : output) + ": " + why);
    return kOk;
}

int TallyCtl::Totals(const Options& options)
{
    OutputFormat format;
    if (!ParseFormat(options.Get("format"), options.Has("raw-csv"), &format, ::isatty(1)))
        return BadArguments("--format is table, csv or json");
    // Neither option means every log of the installation.
    if (options.Has("printer") && options.Has("file"))
        return BadArguments("totals takes --printer or --file, not both");
    // Months unless --by says otherwise.
    accounting::TotalsPeriod period = accounting::TotalsPeriod::Month;
    if (!ParseBy(options.Has("by") ? options.Get("by") : "month", &period))
        return BadArguments("--by is day, week or month");
    std::vector<TotalsTable::Group> groups;
    // One or several groups joined by commas; printer by default.
    if (!TotalsTable::ParseGroups(options.Has("group") ? options.Get("group") : "printer", &groups))
        return BadArguments("--group is printer, account or media, or several of them joined by commas");
    std::optional<store::JobLogDateRange> range;
    if (!DateRange(options, &range))
        return kBadArguments;

    // The installation's price list and account rules unless others are named; a missing file is an empty
    // list, so every job is then counted as not costed, but a file that cannot be read stops the totals.
    const std::string pricePath =
        options.Has("prices") ? options.Get("prices") : accounting::PriceList::PathIn(m_folder);
    const std::string rulesPath =
        options.Has("accounts") ? options.Get("accounts") : accounting::AccountRules::PathIn(m_folder);
    std::vector<std::string> errors;
    accounting::CostTotals totals = costview::TotalsSources::MakeTotals(pricePath, rulesPath, &errors);
    // Only the first error is shown, and the command stops there.
    if (!errors.empty())
        return Fail(errors.front());
    // An empty price list is a note, not an error: the totals are still written with every job
    // uncosted.
    if (totals.Prices().entries.empty())
        m_err << "tallyctl: note: the price list " << pricePath << " holds no prices: no job is costed"
              << std::endl;

    const JobLogCatalog catalog(m_folder);
    std::vector<JobLogFile> files;
    if (options.Has("printer") || options.Has("file")) {
        JobLogFile file;
        std::string error;
        if (!catalog.Find(options.Get("printer"), options.Get("file"), &file, &error))
            return Fail(error);
        // The totals pass over a printer without a log; one asked for by name is missed.
        if (!store::CMainMDBFileAccess(file.model, file.serial).LogExists())
            errors.push_back("the job log " + file.path + " does not exist");
        // The file is passed on even without a log; the error already recorded makes the command
        // fail at the end.
        files.push_back(file);
    } else {
        files = catalog.Logs();
    }
    std::map<std::string, std::unique_ptr<ModelPlugin>> plugins;
    // A log whose plug-in cannot be loaded is left out, with its error added.
    const std::vector<costview::TotalsSource> sources = TotalsSourcesOf(files, &plugins, &errors);
    {
        // One object stays through the run, so that the data source is registered once and not once per log.
        store::CMainMDBFileAccess keepRegistered("", "");
        costview::TotalsRun run;
        run.period = period;
        run.range = range;
        costview::TotalsSources::AddAll(totals, sources, run, &errors);
    }
    // Errors go to standard error before the table, notes after it; only errors change the exit
    // code.
    for (const std::string& line : errors)
        m_err << "tallyctl: " << line << std::endl;
    TotalsTable::Build(totals, groups).Write(m_out, format);
    for (const std::string& note : TotalsTable::Notes(totals))
        m_err << "tallyctl: " << note << std::endl;
    return errors.empty() ? kOk : kFailed;
}

int TallyCtl::Gaps(const Options& options)
{
    OutputFormat format;
    if (!ParseFormat(options.Get("format"), options.Has("raw-csv"), &format, ::isatty(1)))
        return BadArguments("--format is table, csv or json");
    // Exactly one of --printer and --file.
    if (options.Has("printer") == options.Has("file"))
        return BadArguments("gaps needs either --printer NAME or --file PATH");
    JobLogFile file;
    std::string error;
    if (!JobLogCatalog(m_folder).Find(options.Get("printer"), options.Get("file"), &file, &error))
        return Fail(error);
    store::CMainMDBFileAccess log(file.model, file.serial);
    std::vector<comm::MissedJobs::StoredJob> jobs;
    // A log that cannot be opened or read fails the command before any table is written.
    if (log.OpenDatabase(true) != 1 || !ReadJobs(log, &jobs))
        return Fail("cannot read " + file.path);
    using Kind = OutputTable::Kind;
    OutputTable table(std::vector<OutputTable::Column>{{"missed", Kind::Number},
                                                       {"after job", Kind::Number},
                                                       {"it ended", Kind::Text},
                                                       {"before job", Kind::Number},
                                                       {"it started", Kind::Text}});
    // The job before a gap fills "after job" with its end time; the job after it fills "before
    // job" with its start time.
    for (const comm::MissedJobs::Gap& gap : comm::MissedJobs::Find(jobs))
        table.AddRow({std::to_string(gap.missed), std::to_string(gap.before.number), gap.before.end,
                      std::to_string(gap.after.number), gap.after.start});
    table.Write(m_out, format);
    return kOk;
}

int TallyCtl::Report(const Options& options)
{
    std::optional<store::JobLogDateRange> range;
    // --period and --from/--to exclude each other; without --period, DateRange reads --from and
    // --to.
    if (options.Has("period")) {
        if (options.Has("from") || options.Has("to"))
            return BadArguments("report takes --period or --from and --to, not both");
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // Today is the local date: tm_year counts from 1900 and tm_mon from 0.
        if (!ParsePeriod(options.Get("period"), {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                         &range))
            return BadArguments(
                "--period is last-month, this-month, YYYY-MM or YYYY-MM-DD..YYYY-MM-DD, not \"" +
                options.Get("period") + "\"");
    } else if (!DateRange(options, &range)) {
        return kBadArguments;
    }
    accounting::TotalsPeriod period = accounting::TotalsPeriod::Month;
    if (!ParseBy(options.Has("by") ? options.Get("by") : "month", &period))
        return BadArguments("--by is day, week or month");
    costview::TotalsGroup group = costview::TotalsGroup::Printer;
    const std::string groupName = options.Has("group") ? options.Get("group") : "printer";
    // Only one group here, unlike the comma list totals takes.
    if (groupName == "account")
        group = costview::TotalsGroup::Account;
    else if (groupName == "media")
        group = costview::TotalsGroup::Media;
    else if (groupName != "printer")
        return BadArguments("--group is printer, account or media");

    std::string pdf = options.Get("pdf"), csv = options.Get("csv");
    // --folder replaces --pdf and --csv with two files named by the period: --period 2026-11 gives
    // DIR/totals-2026-11.pdf and DIR/totals-2026-11.csv.
    if (options.Has("folder")) {
        if (options.Has("pdf") || options.Has("csv"))
            return BadArguments("report takes --folder or --pdf and --csv, not both");
        const std::string folder = options.Get("folder");
        std::error_code ec;
        // The folder and its parents are made if needed; the error code is not read, and
        // is_directory decides.
        std::filesystem::create_directories(folder, ec);
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            return Fail("cannot make the folder \"" + folder + "\"");
        pdf = folder + "/totals-" + PeriodLabel(range) + ".pdf";
        csv = folder + "/totals-" + PeriodLabel(range) + ".csv";
    }
    if (pdf.empty() && csv.empty())
        return BadArguments("report needs --pdf FILE, --csv FILE or --folder DIR");
    std::string mailTo = options.Get("mail-to");
    // The environment variable is used only when --mail-to is absent; --mail-to with an empty
    // value sends nothing.
    if (!options.Has("mail-to"))
        if (const char* configured = std::getenv("TALLYWICK_REPORT_MAIL"))
            mailTo = configured;
    if (!mailTo.empty() && !ReportMail::ValidRecipients(mailTo))
        return BadArguments("--mail-to needs mail addresses separated by commas, not \"" + mailTo + "\"");
    // Checked before the totals are computed, so a missing writer fails at once.
    if (!pdf.empty() && !Writer())
        return Fail("the PDF report is drawn by tallywick-report, which this program could not start");

    // Every log of the installation, labelled as `totals` labels them, with the installation's price list
    // and account rules (a list that cannot be read counts as empty and is named among the warnings).
    ReportRequest request;
    request.group = group;
    request.period = period;
    request.range = range;
    // Warnings about the price list and rules collect in request.errors with the later ones and
    // are shown after the files are written.
    accounting::CostTotals totals = costview::TotalsSources::MakeTotals(m_folder, &request.errors);
    std::map<std::string, std::unique_ptr<ModelPlugin>> plugins;
    const std::vector<JobLogFile> files = JobLogCatalog(m_folder).Logs();
    const std::vector<costview::TotalsSource> sources = TotalsSourcesOf(files, &plugins, &request.errors);
    request.noLogs = files.empty();
    {
        // One object stays through the run, so that the data source is registered once and not once per log.
        store::CMainMDBFileAccess keepRegistered("", "");
        costview::TotalsRun run;
        run.period = period;
        run.range = range;
        costview::TotalsSources::AddAll(totals, sources, run, &request.errors);
    }
    request.totals = &totals;
    request.pdfPath = pdf;

    std::string error;
    std::vector<std::string> written;
    // The CSV is written first, then the PDF; written keeps them in that order for the mail, and a
    // failure of either stops before anything is mailed.
    if (!csv.empty()) {
        if (!costview::TotalsTable(totals, group).WriteCsv(csv, &error))
            return Fail("cannot write " + csv + ": " + error);
        written.push_back(csv);
    }
    if (!pdf.empty()) {
        if (!Writer()(request, &error))
            return Fail("cannot write " + pdf + ": " + error);
        written.push_back(pdf);
    }
    // Warnings come after the files are written and make the exit code kFailed even though the
    // files were made.
    for (const std::string& line : request.errors)
        m_err << "tallyctl: " << line << std::endl;
    // The files are mailed whether or not warnings were collected.
    if (!mailTo.empty()) {
        const std::string label = PeriodLabel(range);
        if (!ReportMail::Send(mailTo, "Tallywick totals " + label,
                              "The Tallywick totals report for " + label + " is attached.", written, &error))
            return Fail("cannot mail the report: " + error);
    }
    return request.errors.empty() ? kOk : kFailed;
}

int TallyCtl::Migrate(const Options& options)
{
    OutputFormat format;
    if (!ParseFormat(options.Get("format"), options.Has("raw-csv"), &format, ::isatty(1)))
        return BadArguments("--format is table, csv or json");
    const std::string target = options.Get("to");
    if (target.empty())
        return BadArguments("migrate needs --to STORE, the job store server's ODBC connection string");
    // The masked form is what every message shows; target itself is passed only to connections.
    const std::string shown = store::JobStoreServer::Masked(target);
    {
        // The probe lives in its own block, so it is destroyed before the copying starts.
        store::CMDBFileAccess probe;
        if (store::JobStoreServer::Connect(probe, target) != 1)
            return Fail("cannot reach the job store " + shown + " (the diagnostic log says why)");
    }
    using Kind = OutputTable::Kind;
    OutputTable table(std::vector<OutputTable::Column>{{"file", Kind::Text},
                                                       {"model", Kind::Text},
                                                       {"serial", Kind::Text},
                                                       {"jobs in file", Kind::Number},
                                                       {"copied now", Kind::Number},
                                                       {"jobs on server", Kind::Number},
                                                       {"result", Kind::Text}});
    std::map<std::string, std::unique_ptr<ModelPlugin>> plugins;
    int failures = 0;
    // The files, whatever store the installation's setting names: they are what is copied, and they stay.
    for (const JobLogFile& file : JobLogCatalog(m_folder).FileLogs()) {
        const std::string name = std::filesystem::path(file.path).filename().string();
        // One plug-in per model; a model that fails leaves an empty slot, so each of its files
        // tries again.
        std::unique_ptr<ModelPlugin>& plugin = plugins[file.model];
        std::string error;
        if (!plugin)
            plugin = ModelPlugin::Load(file.model, &error);
        store::CMainMDBFileAccess::CopyCounts counts;
        std::string result;
        if (!plugin) {
            result = "not copied: " + error;
        } else {
            store::CMainMDBFileAccess server(file.model, file.serial, target);
            // A copy that returned 1 but leaves the server with fewer jobs than the file counts as
            // a failure.
            if (server.CopyFromFile(file.path, plugin->Printer(), &counts, &error) != 1)
                result = "not copied: " + error;
            else if (counts.serverJobs < counts.fileJobs)
                result = "the server holds fewer jobs than the file";
            else
                result = counts.copied > 0 ? "copied" : "copied before";
        }
        // "copied" and "copied before" both begin with "copied" and are successes; every other
        // result is counted and named on standard error.
        if (result.rfind("copied", 0) != 0) {
            ++failures;
            m_err << "tallyctl: " << name << ": " << result << std::endl;
        }
        table.AddRow({name, file.model, file.serial, std::to_string(counts.fileJobs),
                      std::to_string(counts.copied), std::to_string(counts.serverJobs), result});
    }
    table.Write(m_out, format);
    // The summary goes to standard error, after the table on standard output.
    if (failures)
        m_err << "tallyctl: " << failures << " job log(s) not fully copied to " << shown
              << "; run migrate again to go on" << std::endl;
    return failures ? kFailed : kOk;
}

} // namespace tallywick::tools
