// The application object's shared services that need no window: where the installation is, its data files
// and text catalogue, the supported models and their plug-ins, the diagnostic log and the ignored SQLSTATE
// list. The window side (fonts, message boxes) builds on it.
#pragma once

#include "app/CLog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tallywick::platform {
class SingleInstance;
}

namespace tallywick::app {

class CMessageRelay;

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

    // A box with fixed text (not from the catalogue) through the message handler, which receives the number
    // -1. Without a handler nothing is shown. Returns the button pressed.
    int ShowFixedMessage(const std::string& title, const std::string& text, void* owner);

    // ---- Installation folders ----
    // The folder of the program file, worked out on first use and kept for the run. The environment variable
    // TALLYWICK_INSTALL_DIR, when set and not empty at first use, replaces it (tests, running from another
    // folder); SetInstallFolder replaces it at any time. No trailing "/". Empty when unknown.
    static std::string GetInstallFolder();
    static void SetInstallFolder(const std::string& folder);
    // The installation folder followed by "/Settings".
    static std::string GetSettingsFolder();

    // ---- Data files and text catalogue ----
    // The value of key in the settings folder's file fileName (read with CIniReader; a section when given).
    // Returns 1 when the value is not empty, otherwise 0; value is empty when the file or key is missing.
    static int ReadSettingText(const std::string& fileName, const std::string& key,
                               const std::optional<std::string>& section, std::string& value);
    // Catalogue text number from Localize.ini, else L_Const.ini, with each "\n" pair turned into a line break.
    // Empty when neither file has it.
    static std::string GetText(int number);
    // 1 Japanese, 2 English, 0 otherwise: the text value "Language" of the machine key, never redirected.
    static int GetLanguage();
    // Full path of the user manual: the installation record's "InstallPath" (the installation folder when that
    // is empty), "/" and Manual.ini's MANUAL_0000. Empty when Manual.ini names no manual.
    static std::string GetManualPath();
    // The model name of a driver name: every "ORVAN " removed (DriverModel::ModelName).
    static std::string GetModelName(const std::string& driverName);
    // Installation folder + FOLDER_PATH + DLL_NAME of the driver's model ("\" read as "/").
    static std::string GetPluginPath(const std::string& driverName);
    // 1 when the driver name names the same model as an entry PRINTER1..PRINTER_NUM of Setting.ini
    // (DriverModel::SameModel: "ORVAN " optional on either side).
    // PRINTER_NUM and EEKEY_NUM above 1000 count as 1000 (a damaged file must not hang or exhaust memory).
    static int IsSupportedModel(const std::string& driverName);
    // 1 when every data file, the template database, every listed plug-in with its six entry points and its
    // data files are present; 0 at the first failure. Plug-ins loaded here stay loaded. When missing is
    // given it receives what failed (a path, or a path and the loader's message).
    static int CheckRequiredFiles(std::string* missing = nullptr);

    // Gives trustee full access to path. Only "Everyone" is known here, and it means the users who share the
    // file's group: read and write for owner and group, nothing for others (FileSystem::ShareWithGroup). 1 on
    // success; 0 for an empty path, another trustee or a failure.
    static int GrantAccess(const std::string& trustee, const std::string& path);

    // ---- Shared state ----
    CLog& GetLog() { return m_log; }

    // Reads "EEKEY_NUM" (negative counts as 0) and "EEKEY1".."EEKEYn" from Setting.ini. A missing key gives an
    // empty entry; a value longer than 9 characters is rejected (its entry stays empty), because a cut code
    // would match states it does not name. Returns the number of entries. The job log store, which keeps the
    // database error count, is handed this list at start-up.
    int LoadIgnoredStates();
    void ReleaseIgnoredStates();
    const std::vector<std::string>& GetIgnoredStates() const { return m_ignoredStates; }

    // ---- Catalogue message boxes ----
    enum class MessageStyle { OkPlain, OkError, OkCancelQuestion };
    static MessageStyle GetMessageStyle(int number);
    // How a catalogue message is shown: the windows install a handler that opens the box; it receives the
    // number, the title (text 0), the text and the style and returns the button pressed (1 OK, 2 Cancel).
    using MessageHandler = std::function<int(int number, const std::string& title, const std::string& text,
                                             MessageStyle style, void* owner)>;
    void SetMessageHandler(MessageHandler handler);
    // The catalogue message box; without a handler nothing is shown and 1 (OK) is returned. Asked for on
    // another thread than the one that ran InitInstance, the box is shown on that thread and this call waits
    // until it is closed (0 when that thread's queue is gone).
    int ShowMessage(int number, void* owner);
    // The box on the calling thread, whatever thread that is.
    int ShowMessageHere(int number, void* owner);
    // While set, the boxes other threads asked for give up: a thread waiting in ShowMessage gets 0 at once,
    // a request not yet shown is not shown, and a relayed box on screen is closed (through the closer the
    // windows install). The monitor's stop sets it, so that a worker waiting for its database error report
    // ends instead of holding the stop - and the program's end - until the user answers. Set and cleared on
    // the user-interface thread.
    void SetOtherThreadMessagesAbandoned(bool abandoned);
    bool AreOtherThreadMessagesAbandoned() const { return m_otherThreadsAbandoned.load(); }
    // Closes the boxes on screen (the windows' message boxes); called when a relayed box must go.
    void SetOpenBoxesCloser(std::function<void()> closer) { m_closeOpenBoxes = std::move(closer); }

    // Launch mode from "Setting_Launch.ini": 1 when "Ope" is exactly "P", 2 for "U", else 0.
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
    int m_launchMode = 0;
    std::vector<std::string> m_ignoredStates;
    MessageHandler m_messageHandler;

    int m_exitCode = 0;
    std::atomic<std::uint64_t> m_mainWindowTarget{0};
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<CMessageRelay> m_relay;
    std::thread::id m_uiThread;
    std::atomic<bool> m_otherThreadsAbandoned{false};
    std::function<void()> m_closeOpenBoxes;
};

} // namespace tallywick::app
