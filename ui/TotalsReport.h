// The totals window's printed report: title, dates, warnings, the table as shown and the charts, laid out
// as one document that goes to a printer or to a PDF file.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;

namespace tallywick::costview
{
class TotalsTable;
}

namespace tallywick::ui
{

class TotalsReport
{
public:
    QString title;
    QStringList lines;    // under the title: when made, the dates, the grouping
    QStringList warnings; // missed and not-costed jobs
    QStringList headings;
    QList<QStringList> rows;
    QList<QImage> charts;

    // The warnings over the totals, as the window shows them and the report prints them: the errors met while
    // reading, no job log at all, the missed jobs per period, the jobs not costed; "all well" when there is
    // nothing to say and the totals are there (computed).
    static QStringList Warnings(const costview::TotalsTable& table, const std::vector<std::string>& errors,
                                bool noLogs, bool computed);

    // Lays the report out for device (its page size) and paints it there, page by page.
    void Paint(QPagedPaintDevice* device) const;
    // Writes the report as a PDF file of A4 pages across; false with the reason in error when it cannot.
    bool WritePdf(const QString& path, QString* error) const;

private:
    void Fill(QTextDocument& document, double pageWidth, double pageHeight) const;
};

} // namespace tallywick::ui
