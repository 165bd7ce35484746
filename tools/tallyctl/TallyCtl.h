// The command line of Tallywick's job logs, without windows: its subcommands, their arguments and their
// output. Every error is one line on the error stream and a non-zero result; only `collect` writes to a job
// log.
#pragma once

#include "accounting/CostTotals.h"
#include "costview/TotalsTable.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogExport.h"
#include "store/JobLogPrinter.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallywick::tools
{

struct JobLogFile;

class TallyCtl
{
public:
    static constexpr int kOk = 0;
    static constexpr int kFailed = 1;
    static constexpr int kBadArguments = 2;

    TallyCtl(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // Runs the command line (without the program name). The installation is the folder of the program file,
    // or --installation DIR before the subcommand. Its Setting.ini gives the database states that count as
    // success (handed to the store here), wherever the program file lies.
    int Run(const std::vector<std::string>& arguments);
    // The folder that a leading --installation DIR (or --installation=DIR) names; empty when there is none.
    static std::string InstallationArgument(const std::vector<std::string>& arguments);
    static std::string Usage();

    // "YYYY-MM-DD" within 2000 to 2099 (job logs keep two-digit years); false for anything else.
    static bool ParseDate(const std::string& text, store::JobLogDate* date);
    // A report's --period: "last-month" and "this-month" (counted from today), "YYYY-MM", or
    // "YYYY-MM-DD..YYYY-MM-DD"; false for anything else or a range that ends before it starts.
    static bool ParsePeriod(const std::string& text, const store::JobLogDate& today,
                            std::optional<store::JobLogDateRange>* range);

    // What a PDF report is drawn from: the totals added up, the grouping and period chosen, the dates, the
    // lines the reader must see (logs that could not be read, no log at all) and where the PDF goes.
    struct ReportRequest {
        const accounting::CostTotals* totals = nullptr;
        costview::TotalsGroup group = costview::TotalsGroup::Printer;
        accounting::TotalsPeriod period = accounting::TotalsPeriod::Month;
        std::optional<store::JobLogDateRange> range;
        std::vector<std::string> errors;
        bool noLogs = false;
        std::string pdfPath;
    };
    // Draws the report's table and charts into a PDF; false with why. The drawing needs Qt Widgets (the
    // charts), which this tool never links: the program tallywick-report sets the writer and runs `report`,
    // and tallyctl's main starts that program for `report`.
    using ReportWriter = std::function<bool(const ReportRequest& request, std::string* error)>;
    static void SetReportWriter(ReportWriter writer);

private:
    // The options after the subcommand: --name value or --name=value, and switches without a value.
    struct Options {
        std::vector<std::pair<std::string, std::string>> values;
        std::string Get(const std::string& name) const;
        bool Has(const std::string& name) const;
    };
    bool ParseOptions(const std::vector<std::string>& arguments, size_t first,
                      const std::vector<std::string>& valued, const std::vector<std::string>& switches,
                      Options* options);
    bool DateRange(const Options& options, std::optional<store::JobLogDateRange>* range);
    int Fail(const std::string& message);
    int BadArguments(const std::string& message);

    int Collect(const Options& options);
    int Printers(const Options& options);
    int Logs(const Options& options);
    int Export(const Options& options);
    // export --format jsonl: typed lines streamed from the log to output (a file, or standard output when
    // empty or "-").
    int ExportJsonLines(const JobLogFile& file, const store::JobLogPrinter& printer,
                        const std::optional<store::JobLogDateRange>& range, const std::string& output);
    // Runs fill with a sink that writes to output: a new file renamed over it when complete (SaveFile), or
    // standard output when output is empty or "-". False with why when fill or a write fails.
    bool WriteOutput(const std::string& output,
                     const std::function<bool(const store::JobLogExport::Sink& sink)>& fill,
                     std::string* why);
    int Totals(const Options& options);
    int Gaps(const Options& options);
    int Migrate(const Options& options);
    int Report(const Options& options);

    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_folder;
};

} // namespace tallywick::tools
