// Driver and model names of a printer queue.
#include "comm/CPrinterIdentity.h"

#include "app/CLog.h"
#include "platform/spooler/PrinterQueue.h"
#include "platform/spooler/Spooler.h"

#include <cstring>
#include <mutex>

namespace tallywick::comm {

namespace {

// Writes why the printer table could not be read to the diagnostic log, once for each new reason: the table is
// read on every connection attempt, and a damaged one would otherwise fill the log every few hundred
// milliseconds.
void LogTableProblem(const std::string& error)
{
    static std::mutex mutex;
    static std::string lastLogged;
    std::lock_guard lock(mutex);
    if (error == lastLogged)
        return;
    lastLogged = error;
    if (error.empty())
        return;
    if (app::CLog* log = app::CLog::Program())
        log->Write("Tallywick", CPrinterIdentity::kPrinterTableLogPosition, error, true);
}

// Writes where the printer queues come from when that changed since the last such line (the scheduler went
// away, or answered again): which back end serves is the first thing to know when a printer goes missing.
void LogPrinterSource(const std::string& description)
{
    static std::mutex mutex;
    static std::string lastLogged;
    std::lock_guard lock(mutex);
    if (description == lastLogged || description.empty())
        return;
    lastLogged = description;
    if (app::CLog* log = app::CLog::Program())
        log->Write("Tallywick", CPrinterIdentity::kPrinterSourceLogPosition,
                   "printer queues from the " + description, true);
}

} // namespace

std::string CPrinterIdentity::GetDriverName(const std::string& printerName)
{
    std::string error;
    std::string driverName;
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters(&error))
        if (queue.name == printerName)
            driverName = queue.driverName;
    std::string source;
    platform::Spooler::ServingBackend(&source);
    LogPrinterSource(source);
    LogTableProblem(error);
    return driverName;
}

int CPrinterIdentity::GetPrinterSource(std::string* detail)
{
    std::string source;
    const platform::Spooler::Backend backend = platform::Spooler::ServingBackend(&source);
    LogPrinterSource(source);
    if (detail)
        *detail = source;
    return backend == platform::Spooler::Backend::Cups ? kCupsSourceText : kTableSourceText;
}

int CPrinterIdentity::MatchDeviceId(const char* deviceId, size_t size, const std::string& expected)
{
    if (!deviceId)
        return 0;
    const std::string text(deviceId, strnlen(deviceId, size));
    const size_t des = text.find("DES:");
    if (des == std::string::npos)
        return 0;
    const std::string rest = text.substr(des + 4);
    const size_t end = rest.find(';');
    if (rest.empty() || end == std::string::npos || end == 0)
        return 0;
    const std::string description = rest.substr(0, end);
    return RemoveMakerPrefix(description) == expected || description == expected ? 1 : 0;
}

} // namespace tallywick::comm
