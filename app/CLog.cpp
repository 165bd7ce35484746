// Diagnostic log lines, serialised within the process and appended with one write each.
#include "app/CLog.h"

#include "app/Installation.h"
#include "platform/ini/ProfileFile.h"
#include "platform/system/FileSystem.h"

#include <atomic>
#include <cstdio>

namespace tallywick::app {

namespace {

// All logs of the process share one lock, so two objects that name the same file still write whole lines.
std::mutex& WriteLock()
{
    static std::mutex lock;
    return lock;
}

std::string UnitName(const std::string& unit)
{
    const size_t cut = unit.find_last_of("/\\");
    return cut == std::string::npos ? unit : unit.substr(cut + 1);
}

} // namespace

namespace
{
std::atomic<CLog*> g_program{nullptr};
} // namespace

CLog::CLog() = default;

CLog::~CLog()
{
    CLog* self = this;
    g_program.compare_exchange_strong(self, nullptr);
}

CLog* CLog::Program()
{
    return g_program.load();
}

void CLog::SetProgram(CLog* log)
{
    g_program.store(log);
}

// The log lies in the user's own state folder, not in the shared temporary folder, where anyone could make,
// read or block a file of that name first. The folder is made only when the log is on.
void CLog::Init()
{
    const std::string settings = Installation::GetSettingsFolder();
    const bool on = platform::ProfileFile::GetInt(settings + "/Setting.ini", "LOG", "OUTPUTLOG", 0) == 1;
    Init(settings, on ? platform::FileSystem::StateFolder() : std::string());
}

void CLog::Init(const std::string& settingsFolder, const std::string& tempFolder)
{
    const int output = platform::ProfileFile::GetInt(settingsFolder + "/Setting.ini", "LOG", "OUTPUTLOG", 0);
    const size_t cut = tempFolder.rfind('/');
    std::lock_guard<std::mutex> guard(m_lock);
    std::string path;
    if (cut != std::string::npos) {
        const std::tm now = LocalNow();
        char name[64];
        std::snprintf(name, sizeof name, "Tallywick_%04d%02d.log", now.tm_year + 1900, now.tm_mon + 1);
        path = tempFolder.substr(0, cut) + "/" + name;
    }
    m_filePath = path;
    m_enabled = (output == 1 && !path.empty()) ? 1 : 0;
}

void CLog::InitWithFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_filePath = path;
    m_enabled = path.empty() ? 0 : 1;
}

void CLog::SetContext(const std::string& context)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (context.empty())
        m_contexts.erase(std::this_thread::get_id());
    else
        m_contexts[std::this_thread::get_id()] = context;
}

void CLog::Write(const std::string& unit, long position, const std::string& message, bool stamped)
{
    std::lock_guard<std::mutex> writers(WriteLock());
    std::string path;
    std::string line;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_enabled || m_filePath.empty())
            return;
        path = m_filePath;
        if (stamped) {
            const std::tm now = LocalNow();
            char stamp[80];
            std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d,", now.tm_year + 1900,
                          now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
            const auto context = m_contexts.find(std::this_thread::get_id());
            line = stamp + UnitName(unit) + "," + std::to_string(position) + "(line),[" +
                   (context == m_contexts.end() ? std::string() : context->second) + "],";
        }
    }
    line += message;
    line += "\r\n";
    // Created for this user alone (0600): support reads it from the user's account.
    platform::FileSystem::AppendLine(path, line);
}

int CLog::IsEnabled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_enabled;
}

std::string CLog::GetFilePath() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_filePath;
}

std::string CLog::GetContext() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto context = m_contexts.find(std::this_thread::get_id());
    return context == m_contexts.end() ? std::string() : context->second;
}

void CLog::SetClock(std::function<std::time_t()> clock)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
}

std::tm CLog::LocalNow() const
{
    const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

} // namespace tallywick::app
