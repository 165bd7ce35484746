// Export of a job log list to CSV or JSON lines.
#include "store/JobLogExport.h"

#include "store/CCSVFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::store
{

namespace
{

constexpr size_t kFlushBytes = 1 << 16;

bool WriteAll(int fd, std::string& buffer, std::string* error)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    buffer.clear();
    return true;
}

void AppendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The process's file creation mask, read without changing it (umask() would, for a moment, for every thread).
mode_t CreationMask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

} // namespace

void JobLogExport::AppendJsonRow(std::string& out, const std::vector<std::string>& headings,
                                 const std::vector<std::string_view>& cells)
{
    out += '{';
    for (size_t c = 0; c < headings.size() && c < cells.size(); ++c) {
        if (c)
            out += ',';
        AppendJsonString(out, headings[c]);
        out += ':';
        AppendJsonString(out, cells[c]);
    }
    out += '}';
}

JobLogExportResult JobLogExport::ToDescriptor(int fd, JobLogExportFormat format, const JobLogTable& table,
                                              const std::vector<long>* order, const Progress& progress,
                                              std::string* error)
{
    return Write([&](std::string& buffer) { return WriteAll(fd, buffer, error); }, format, table, order,
                 progress);
}

JobLogExportResult JobLogExport::ToStream(std::ostream& out, JobLogExportFormat format,
                                          const JobLogTable& table, const std::vector<long>* order,
                                          const Progress& progress, std::string* error)
{
    return Write(
        [&](std::string& buffer) {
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

JobLogExportResult JobLogExport::Write(const Sink& sink, JobLogExportFormat format, const JobLogTable& table,
                                       const std::vector<long>* order, const Progress& progress)
{
    const int columns = table.ColumnCount();
    const long total = order ? static_cast<long>(order->size()) : table.RowCount();
    std::string buffer;
    buffer.reserve(kFlushBytes * 2);
    std::string line;
    std::vector<std::string_view> cells(static_cast<size_t>(columns));
    if (format == JobLogExportFormat::Csv) {
        CCSVFile builder;
        for (const std::string& heading : table.Headings())
            builder.AddField(line, heading, columns);
        buffer += line;
    }
    for (long i = 0; i < total; ++i) {
        const long row = order ? (*order)[static_cast<size_t>(i)] : i;
        if (format == JobLogExportFormat::Csv) {
            CCSVFile builder;
            for (int c = 0; c < columns; ++c)
                builder.AddField(line, table.Cell(row, c), columns);
            buffer += line;
        } else {
            for (int c = 0; c < columns; ++c)
                cells[static_cast<size_t>(c)] = table.Cell(row, c);
            AppendJsonRow(buffer, table.Headings(), cells);
            buffer += '\n';
        }
        if (buffer.size() >= kFlushBytes && !sink(buffer))
            return JobLogExportResult::Failed;
        if (progress && (i + 1) % kProgressStep == 0 && !progress(i + 1, total))
            return JobLogExportResult::Cancelled;
    }
    if (!sink(buffer))
        return JobLogExportResult::Failed;
    if (progress && total % kProgressStep != 0)
        progress(total, total);
    return JobLogExportResult::Written;
}

JobLogExportResult JobLogExport::ToFile(const std::string& path, JobLogExportFormat format,
                                        const JobLogTable& table, const std::vector<long>* order,
                                        const Progress& progress, std::string* error)
{
    // Beside the final name, so that the rename stays within one file system and is atomic.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return JobLogExportResult::Failed;
    }
    // mkstemp makes the file for the owner alone; give it what a plain new file would get.
    ::fchmod(fd, 0666 & ~CreationMask());
    JobLogExportResult result = ToDescriptor(fd, format, table, order, progress, error);
    if (result == JobLogExportResult::Written && ::fsync(fd) != 0) {
        if (error)
            *error = std::strerror(errno);
        result = JobLogExportResult::Failed;
    }
    if (::close(fd) != 0 && result == JobLogExportResult::Written) {
        if (error)
            *error = std::strerror(errno);
        result = JobLogExportResult::Failed;
    }
    if (result == JobLogExportResult::Written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error)
            *error = std::strerror(errno);
        result = JobLogExportResult::Failed;
    }
    if (result != JobLogExportResult::Written)
        ::unlink(temporary.c_str());
    return result;
}

} // namespace tallywick::store
