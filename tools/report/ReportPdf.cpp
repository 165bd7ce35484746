// The report drawn without a window.
#include "tools/report/ReportPdf.h"

#include "app/TextCatalogue.h"
#include "costview/TotalsTable.h"
#include "ui/TotalsCharts.h"
#include "ui/TotalsReport.h"

#include <QChart>
#include <QDateTime>

#include <memory>

namespace tallywick::tools
{

namespace
{

constexpr int kPeriodLabelText = 71211;
constexpr int kDayText = 71212; // day, week, month
constexpr int kGroupLabelText = 71215;
constexpr int kGroupTexts = 71216; // printer, account, media
constexpr int kCostChartText = 71270;
constexpr int kInkChartText = 71271;
constexpr int kCostAxisText = 71272;
constexpr int kInkAxisText = 71273;
constexpr int kReportTitleText = 71280;
constexpr int kMadeOnText = 71281;
constexpr int kDatesText = 71282;
constexpr int kAllDatesText = 71283;
// The charts in pixels, as the window draws them for its report.
constexpr int kChartWidth = 1000;
constexpr int kChartHeight = 500;

// Looks up a catalogue text by number. Callers fill its %1 and %2 placeholders with arg.
QString Text(int number)
{
    return QString::fromStdString(app::TextCatalogue::GetText(number));
}

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Zero-pads to four, two and two digits, so year 7 prints as 0007 and month 3 as 03.
QString DateText(const store::JobLogDate& date)
{
    return QString("%1-%2-%3")
        .arg(date.year, 4, 10, QChar('0'))
        .arg(date.month, 2, 10, QChar('0'))
        .arg(date.day, 2, 10, QChar('0'));
}

QImage Chart(const QString& title, const QStringList& periods, const QList<ui::TotalsCharts::Series>& series,
             const QString& axis)
{
    // The chart lives only while it is rendered and is freed on return; only the image is kept.
    std::unique_ptr<QChart> chart(ui::TotalsCharts::MakeStackedBars(title, periods, series, axis));
    return ui::TotalsCharts::Render(chart.get(), kChartWidth, kChartHeight);
}

} // namespace

ui::TotalsReport ReportPdf::Make(const TallyCtl::ReportRequest& request)
{
    // The table's rows and columns follow the group chosen in the request.
    const costview::TotalsTable table(*request.totals, request.group);
    ui::TotalsReport report;
    report.title = Text(kReportTitleText);
    // Uses the local time of the run, so two reports of the same data differ on this line.
    report.lines << Text(kMadeOnText).arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"));
    if (request.range)
        report.lines
            << Text(kDatesText).arg(DateText(request.range->Start()), DateText(request.range->End()));
    else
        report.lines << Text(kAllDatesText);
    // The period and group texts are found by adding the enum's value to the first text number of
    // each run, so those enums' order must match the catalogue's.
    report.lines << QString("%1 %2   %3 %4")
                        .arg(Text(kPeriodLabelText), Text(kDayText + static_cast<int>(request.period)),
                             Text(kGroupLabelText), Text(kGroupTexts + static_cast<int>(request.group)));

    // The warnings as the window shows them.
    report.warnings = ui::TotalsReport::Warnings(table, request.errors, request.noLogs, true);

    for (const std::string& heading : table.Headings())
        report.headings << FromStd(heading);
    for (const std::vector<std::string>& texts : table.Texts()) {
        QStringList row;
        for (const std::string& text : texts)
            row << FromStd(text);
        report.rows << row;
    }

    // The charts stack by account when the table is grouped by account, and by printer for any
    // other group.
    const costview::TotalsTable stacked(*request.totals, request.group == costview::TotalsGroup::Account
                                                             ? costview::TotalsGroup::Account
                                                             : costview::TotalsGroup::Printer);
    // Both charts share one list of period labels, so their bars line up with each other.
    const QStringList periods = ui::TotalsCharts::Periods(stacked);
    // The cost axis label takes the currency code of the stacked table.
    report.charts << Chart(Text(kCostChartText), periods, ui::TotalsCharts::CostSeries(stacked),
                           Text(kCostAxisText).arg(FromStd(stacked.Currency().code)));
    report.charts << Chart(Text(kInkChartText), periods, ui::TotalsCharts::InkSeries(stacked),
                           Text(kInkAxisText));
    return report;
}

bool ReportPdf::Write(const TallyCtl::ReportRequest& request, std::string* error)
{
    QString why;
    // Builds the whole report anew on each call, charts included, before writing it to
    // request.pdfPath.
    if (Make(request).WritePdf(QString::fromStdString(request.pdfPath), &why))
        return true;
    // error may be null. It is written only on failure, with the reason WritePdf gave.
    if (error)
        *error = why.toStdString();
    return false;
}

} // namespace tallywick::tools
