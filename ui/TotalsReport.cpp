// The totals report.
#include "ui/TotalsReport.h"

#include "costview/TotalsTable.h"
#include "ui/CTallywickUiApp.h"

#include <QFile>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <QUrl>

#include <algorithm>

namespace tallywick::ui
{

namespace
{
// Keys of the texts that CTallywickUiApp::Text returns for the warnings; the missed and not-costed
// texts get their figures filled in with arg.
constexpr int kNoLogText = 71229;
constexpr int kMissedText = 71260;
constexpr int kNotCostedText = 71261;
constexpr int kAllWellText = 71262;
} // namespace

// Lines come in a fixed order: the reading errors as given, then the no-log line, the missed jobs,
// and the not-costed jobs. The all-well line is added only when nothing else was and computed is
// true, so an uncomputed table with nothing to report gives an empty list.
QStringList TotalsReport::Warnings(const costview::TotalsTable& table, const std::vector<std::string>& errors,
                                   bool noLogs, bool computed)
{
    QStringList lines;
    for (const std::string& error : errors)
        lines << QString::fromStdString(error);
    if (noLogs)
        lines << CTallywickUiApp::Text(kNoLogText);
    if (table.MissedTotal() > 0) {
        QStringList periods;
        // Only periods with missed jobs are listed: with 2 missed in "2026-03" and none in
        // "2026-04", periods holds just "2026-03: 2".
        for (const std::string& period : table.Periods())
            if (const long missed = table.MissedIn(period); missed > 0)
                periods << QString("%1: %2").arg(QString::fromStdString(period)).arg(missed);
        // The first arg fills the text's lowest-numbered marker with the total, and the second
        // fills the next marker with the joined per-period list.
        lines << CTallywickUiApp::Text(kMissedText).arg(table.MissedTotal()).arg(periods.join(", "));
    }
    if (table.NotCostedTotal() > 0)
        lines << CTallywickUiApp::Text(kNotCostedText).arg(table.NotCostedTotal());
    if (lines.isEmpty() && computed)
        lines << CTallywickUiApp::Text(kAllWellText);
    return lines;
}

void TotalsReport::Fill(QTextDocument& document, double pageWidth, double pageHeight) const
{
    // The page size is set before anything is inserted, so the layout and the chart sizes below
    // work in the same page units.
    document.setPageSize(QSizeF(pageWidth, pageHeight));
    QTextCursor cursor(&document);
    // One default block format is reused, so every insertBlock starts a plain new paragraph.
    QTextBlockFormat block;
    QTextCharFormat heading;
    heading.setFontPointSize(16);
    heading.setFontWeight(QFont::Bold);
    cursor.insertText(title, heading);
    QTextCharFormat plain;
    plain.setFontPointSize(9);
    for (const QString& line : lines) {
        cursor.insertBlock(block);
        cursor.insertText(line, plain);
    }
    // Copied from plain, so warnings keep the 9-point size and only add colour and weight.
    QTextCharFormat warning = plain;
    warning.setForeground(QColor(0xB0, 0x30, 0x00));
    warning.setFontWeight(QFont::Bold);
    for (const QString& line : warnings) {
        cursor.insertBlock(block);
        cursor.insertText(line, warning);
    }

    cursor.insertBlock(block);
    // Without headings no table is made at all, and rows are ignored even when present.
    if (!headings.isEmpty()) {
        QTextTableFormat format;
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorder(0.5);
        format.setCellPadding(2);
        format.setCellSpacing(0);
        // The single heading row repeats at the top of every page the table runs onto.
        format.setHeaderRowCount(1);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable* table =
            cursor.insertTable(static_cast<int>(rows.size()) + 1, static_cast<int>(headings.size()), format);
        QTextCharFormat cell;
        cell.setFontPointSize(7);
        QTextCharFormat head = cell;
        head.setFontWeight(QFont::Bold);
        for (int c = 0; c < headings.size(); ++c)
            table->cellAt(0, c).firstCursorPosition().insertText(headings[c], head);
        // A row shorter than the headings leaves its last cells empty; a longer one is cut at the
        // heading count.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < headings.size() && c < rows[r].size(); ++c)
                table->cellAt(r + 1, c).firstCursorPosition().insertText(rows[r][c], cell);
        // insertTable leaves the cursor in the first cell, so it is moved to the end to put the
        // charts after the table.
        cursor.movePosition(QTextCursor::End);
    }
    for (qsizetype i = 0; i < charts.size(); ++i) {
        // Each chart gets its own resource name by index (chart0.png, chart1.png, ...), which the
        // image format then refers to.
        const QUrl name(QString("chart%1.png").arg(i));
        document.addResource(QTextDocument::ImageResource, name, charts[i]);
        QTextImageFormat image;
        image.setName(name.toString());
        const double width = pageWidth - 2 * document.documentMargin();
        // A chart fits on one page (with room for a line above it), its height following its shape.
        const double height = std::min(width * charts[i].height() / std::max(1, charts[i].width()),
                                       pageHeight - 4 * document.documentMargin() - 40);
        // The width is taken back from the final height, so a chart capped by the page height
        // keeps its proportions.
        image.setWidth(height * charts[i].width() / std::max(1, charts[i].height()));
        image.setHeight(height);
        cursor.insertBlock(block);
        cursor.insertImage(image);
    }
}

void TotalsReport::Paint(QPagedPaintDevice* device) const
{
    QTextDocument document;
    // Laid out in points of the page (A4 is 595 points wide), so fonts keep their sizes on any device.
    const QRectF page = device->pageLayout().paintRect(QPageLayout::Point);
    Fill(document, page.width(), page.height());
    // print splits the laid-out document into the device's pages.
    document.print(device);
}

bool TotalsReport::WritePdf(const QString& path, QString* error) const
{
    // Written beside the chosen name and renamed over it when complete: a failed report leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Across the page: a table with a column per ink needs the width.
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(title);
        writer.setCreator("Tallywick");
        Paint(&writer);
    }
    // commit moves the finished file over path; when it fails, the partial file is dropped and the
    // message comes from QSaveFile.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tallywick::ui
