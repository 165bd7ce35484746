// Writing a job log list out: as CSV exactly as the viewer saves it (headings, then the rows in the order
// given, each line built by CCSVFile and ended with CR LF; texts a spreadsheet would run as formulas marked
// unless CsvRaw), or as JSON lines (one object per row, keyed by heading, every cell a string: JsonText). A file is written beside its final name and renamed over it only when complete, so a cancelled
// or failed export never leaves a half-written file under the chosen name.
#pragma once

#include "store/JobLogTable.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tallywick::store
{

enum class JobLogExportFormat {
    Csv,    // for a spreadsheet: a text that would run as a formula gets an apostrophe in front
    CsvRaw, // every text as it stands, for scripts
    JsonLines,
};
enum class JobLogExportResult { Written, Cancelled, Failed };

class JobLogExport
{
public:
    // Called after every progressStep rows with the rows written and the total; false cancels.
    using Progress = std::function<bool(long done, long total)>;
    static constexpr long kProgressStep = 1000;

    // Writes to the open descriptor fd. order, when given, lists the rows to write (the viewer's sort order);
    // otherwise every row in table order. error receives the system's reason on failure.
    static JobLogExportResult ToDescriptor(int fd, JobLogExportFormat format, const JobLogTable& table,
                                           const std::vector<long>* order, const Progress& progress,
                                           std::string* error = nullptr);
    // The same to a stream (standard output of the command line); error says what failed.
    static JobLogExportResult ToStream(std::ostream& out, JobLogExportFormat format, const JobLogTable& table,
                                       const std::vector<long>* order, const Progress& progress,
                                       std::string* error = nullptr);
    // Writes to a new file in the folder of path and renames it to path when all is written and synced;
    // on cancel or failure the new file is removed and whatever path held stays as it was. The file is made
    // with the permissions the user's file creation mask allows.
    static JobLogExportResult ToFile(const std::string& path, JobLogExportFormat format,
                                     const JobLogTable& table, const std::vector<long>* order,
                                     const Progress& progress, std::string* error = nullptr);

    // Writes through sink, which takes (and empties) a filled buffer and answers false when it cannot write.
    using Sink = std::function<bool(std::string& buffer)>;
    static JobLogExportResult Write(const Sink& sink, JobLogExportFormat format, const JobLogTable& table,
                                    const std::vector<long>* order, const Progress& progress);

    // The headings line (CSV only; nothing for JSON lines) and one row's line, as Write writes them.
    static void AppendHeadings(std::string& out, JobLogExportFormat format, const JobLogTable& table);
    static void AppendRow(std::string& out, JobLogExportFormat format, const JobLogTable& table, long row);

    // One row as a JSON object keyed by heading (no line end).
    static void AppendJsonRow(std::string& out, const std::vector<std::string>& headings,
                              const std::vector<std::string_view>& cells);
};

} // namespace tallywick::store
