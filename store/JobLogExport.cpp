// Export of a job log list to CSV or JSON lines.
#include "store/JobLogExport.h"

#include "store/CCSVFile.h"
#include "store/JsonText.h"
#include "store/SavedFile.h"

namespace tallywick::store
{

namespace
{

// Write hands the buffer to the sink once it holds 64 KiB. The buffer reserves twice that, so the
// row that crosses the mark normally fits without growing it.
constexpr size_t kFlushBytes = 1 << 16;

} // namespace

void JobLogExport::AppendJsonRow(std::string& out, const std::vector<std::string>& headings,
                                 const std::vector<std::string_view>& cells)
{
    out += '{';
    // Stops at the shorter of the two lists, so a row with fewer cells than headings gets fewer
    // keys rather than reading past its cells.
    for (size_t c = 0; c < headings.size() && c < cells.size(); ++c) {
        if (c)
            out += ',';
        JsonText::AppendString(out, headings[c]);
        out += ':';
        JsonText::AppendString(out, cells[c]);
    }
    out += '}';
}

JobLogExportResult JobLogExport::ToDescriptor(int fd, JobLogExportFormat format, const JobLogTable& table,
                                              const std::vector<long>* order, const Progress& progress,
                                              std::string* error)
{
    return Write(
        [&](std::string& buffer) {
            // The buffer is emptied even when the write fails; Write stops at the first false.
            const bool written = WriteAll(fd, buffer, error);
            buffer.clear();
            return written;
        },
        format, table, order, progress);
}

JobLogExportResult JobLogExport::ToStream(std::ostream& out, JobLogExportFormat format,
                                          const JobLogTable& table, const std::vector<long>* order,
                                          const Progress& progress, std::string* error)
{
    return Write(
        [&](std::string& buffer) {
            // A failed write leaves the stream in a failed state, which is tested just below.
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
            if (out)
                return true;
            if (error)
                *error = "the output cannot be written";
            return false;
        },
        format, table, order, progress);
}

void JobLogExport::AppendHeadings(std::string& out, JobLogExportFormat format, const JobLogTable& table)
{
    if (format == JobLogExportFormat::JsonLines)
        return;
    std::string line;
    // Raw keeps every text as it stands; Neutralise marks texts a spreadsheet would run as
    // formulas, the same way as the rows below.
    CCSVFile builder(format == JobLogExportFormat::CsvRaw ? CCSVFile::Formulas::Raw
                                                          : CCSVFile::Formulas::Neutralise);
    for (const std::string& heading : table.Headings())
        builder.AddField(line, heading, table.ColumnCount());
    out += line;
}

void JobLogExport::AppendRow(std::string& out, JobLogExportFormat format, const JobLogTable& table, long row)
{
    const int columns = table.ColumnCount();
    if (format == JobLogExportFormat::JsonLines) {
        // Kept per thread so that the vector's storage is reused from row to row; its views point
        // into the table's cells.
        thread_local std::vector<std::string_view> cells;
        cells.resize(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            cells[static_cast<size_t>(c)] = table.Cell(row, c);
        AppendJsonRow(out, table.Headings(), cells);
        out += '\n';
        return;
    }
    thread_local std::string line;
    CCSVFile builder(format == JobLogExportFormat::CsvRaw ? CCSVFile::Formulas::Raw
                                                          : CCSVFile::Formulas::Neutralise);
    for (int c = 0; c < columns; ++c)
        builder.AddField(line, table.Cell(row, c), columns);
    out += line;
}

JobLogExportResult JobLogExport::Write(const Sink& sink, JobLogExportFormat format, const JobLogTable& table,
                                       const std::vector<long>* order, const Progress& progress)
{
    // With an order, its entries are row indices and only those rows are written, in that order.
    const long total = order ? static_cast<long>(order->size()) : table.RowCount();
    std::string buffer;
    buffer.reserve(kFlushBytes * 2);
    AppendHeadings(buffer, format, table);
    for (long i = 0; i < total; ++i) {
        AppendRow(buffer, format, table, order ? (*order)[static_cast<size_t>(i)] : i);
        // The sink runs only once the buffer reaches kFlushBytes, so small rows go out in 64 KiB
        // blocks rather than one write each.
        if (buffer.size() >= kFlushBytes && !sink(buffer))
            return JobLogExportResult::Failed;
        // Example with 2500 rows: progress is asked after rows 1000 and 2000 and can cancel there;
        // the call for 2500 comes after the loop.
        if (progress && (i + 1) % kProgressStep == 0 && !progress(i + 1, total))
            return JobLogExportResult::Cancelled;
    }
    // The rest is flushed even when it is empty, for example JSON lines with no rows.
    if (!sink(buffer))
        return JobLogExportResult::Failed;
    // Skipped when the loop's last call already reported the total (3000 rows out of 3000). Its
    // answer is not used here because every row has been written.
    if (progress && total % kProgressStep != 0)
        progress(total, total);
    return JobLogExportResult::Written;
}

JobLogExportResult JobLogExport::ToFile(const std::string& path, JobLogExportFormat format,
                                        const JobLogTable& table, const std::vector<long>* order,
                                        const Progress& progress, std::string* error)
{
    // Stays Failed when SaveFile fails before it calls the writer.
    JobLogExportResult result = JobLogExportResult::Failed;
    const bool saved = SaveFile(
        path,
        [&](int fd) {
            result = ToDescriptor(fd, format, table, order, progress, error);
            return result == JobLogExportResult::Written;
        },
        error);
    if (saved)
        return JobLogExportResult::Written;
    // A cancel is passed on as Cancelled. Any other failure is reported as Failed, including a
    // complete write whose save did not succeed.
    return result == JobLogExportResult::Cancelled ? result : JobLogExportResult::Failed;
}

} // namespace tallywick::store
