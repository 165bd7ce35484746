// The diagnostic log: one file per month in the user's temporary folder, stamped lines with the reporting
// unit, a position number and the writing thread's context, written whole by any number of threads.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tallywick::app {

class CLog {
public:
    CLog();
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The running program's log (the application object's), or nullptr in a tool or test without one.
    static CLog* Program();
    static void SetProgram(CLog* log);

    // Switches the log on when "OUTPUTLOG" of section "LOG" in the installation's Setting.ini is exactly 1, and
    // names this run's file after the current month in the user's temporary folder.
    void Init();
    // The same with the folders given (tests, and anyone who logs outside the program): Setting.ini is read
    // from settingsFolder; tempFolder is cut after its last "/" as the system's answer would be, so pass it
    // with a trailing "/". Logging stays off when the resulting path is empty.
    void Init(const std::string& settingsFolder, const std::string& tempFolder);
    // Logging on or off without Setting.ini: the file is path itself, or nothing when path is empty.
    void InitWithFile(const std::string& path);

    // Replaces the text written in square brackets on each stamped line the calling thread writes: each
    // thread has its own (the worker's lanes each collect from another printer), empty until it sets one.
    void SetContext(const std::string& context);
    // Appends one line when logging is on. unit may be a source path: only the part after its last "/" or "\"
    // is written. A stamped line reads "YYYY/MM/DD hh:mm:ss,unit,position(line),[context],message"; an
    // unstamped one holds the message alone; both end in CR LF. A new file is made writable for everyone.
    // Failures are dropped without a report.
    void Write(const std::string& unit, long position, const std::string& message, bool stamped);

    int IsEnabled() const;
    std::string GetFilePath() const;
    // The calling thread's context.
    std::string GetContext() const;

    // Replaces the clock that gives the month of the file name and the line stamps (tests).
    void SetClock(std::function<std::time_t()> clock);

private:
    std::tm LocalNow() const;

    int m_enabled = 0;
    std::string m_filePath;
    std::map<std::thread::id, std::string> m_contexts; // only threads whose context is not empty
    std::function<std::time_t()> m_clock;
    mutable std::mutex m_lock;
};

} // namespace tallywick::app
