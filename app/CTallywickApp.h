// The application object: the program's start-up and shutdown without its windows, and what it keeps for
// the run (the diagnostic log, the message boxes, the launch mode, the ignored database states). Where the
// installation is and what it holds is Installation; the texts are TextCatalogue. The window side (fonts,
// the main window) builds on it.
#pragma once

#include "app/CLog.h"
#include "app/MessageBoxes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallywick::platform {
class SingleInstance;
}

namespace tallywick::app {

class CTallywickApp {
public:
    // The first object made becomes the current application until it is destroyed.
    CTallywickApp();
    virtual ~CTallywickApp();
    CTallywickApp(const CTallywickApp&) = delete;
    CTallywickApp& operator=(const CTallywickApp&) = delete;

    // The current application, or nullptr when none exists (a test, a tool).
    static CTallywickApp* GetCurrent();

    // ---- Start-up and shutdown ----
    static constexpr const char* kInstanceName = "Tallywick";
    static constexpr const char* kRequiredFilesMessage =
        "The necessary file cannot be found. Install the program again.";
    // Posted to the main window when a second start wakes this instance: show the printer list.
    static constexpr std::uint32_t kShowPrinterListMessage = 0x441;
    // Position number of the diagnostic log line that names a settings or data file refused as unreadable.
    static constexpr long kRefusedFileLogPosition = 331;

    // Runs on the user-interface thread with the command line's arguments (without the program name): the
    // start-up switch, the single instance (a second start wakes this one and ends), the job log driver
    // registration, the log's start lines, the launch mode, the required files, the ignored states and the
    // main window (CreateMainWindow). True when the program runs on; false when the process should end at
    // once (ExitInstance is then not called).
    virtual bool InitInstance(const std::vector<std::string>& arguments);
    // Releases what InitInstance made, in order: main window, ignored states, fonts, the log's end line.
    // Returns the exit code (SetExitCode, 0 unless set).
    virtual int ExitInstance();
    void SetExitCode(int code) { m_exitCode = code; }

    // True when "Setup" and "StartUp" of section "Setting" of the machine settings are both non-zero.
    static bool IsAutoStartEnabled();

    // The main window's message target, woken with 0x441 by a second start; 0 when there is none.
    void SetMainWindowTarget(std::uint64_t target) { m_mainWindowTarget = target; }
    std::uint64_t GetMainWindowTarget() const { return m_mainWindowTarget; }

    // ---- Shared state ----
    CLog& GetLog() { return m_log; }

    // Reads the ignored states (Installation::ReadIgnoredStates) and keeps them for the run; returns their
    // number. The job log store, which keeps the database error count, is handed this list at start-up.
    int LoadIgnoredStates();
    void ReleaseIgnoredStates();
    const std::vector<std::string>& GetIgnoredStates() const { return m_ignoredStates; }

    // The program's message boxes (MessageBoxes::Program() while this is the current application).
    MessageBoxes& Messages() { return m_messages; }

    // Reads the launch mode (Installation::ReadLaunchMode) and keeps it for the run.
    int ReadLaunchMode();
    int GetLaunchMode() const { return m_launchMode; }

protected:
    // Step 7 of InitInstance: make and create the main window. The windowless default has none and succeeds.
    // False ends start-up with the message "err - Create".
    virtual bool CreateMainWindow() { return true; }
    // Step 1 of ExitInstance: destroy the main window and delete it.
    virtual void DestroyMainWindow() {}
    // Step 3 of ExitInstance: delete the cached fonts (the windows own them).
    virtual void ReleaseFonts() {}

private:
    CLog m_log;
    MessageBoxes m_messages;
    int m_launchMode = 0;
    std::vector<std::string> m_ignoredStates;

    int m_exitCode = 0;
    bool m_started = false;
    std::atomic<std::uint64_t> m_mainWindowTarget{0};
    std::unique_ptr<platform::SingleInstance> m_instance;
};

} // namespace tallywick::app
