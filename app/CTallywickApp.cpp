// The application object: start-up and shutdown of the program without its windows.
#include "app/CTallywickApp.h"

#include "app/CProfile.h"
#include "app/CTallywickCLI.h"
#include "app/Installation.h"
#include "app/OdbcDriverSetup.h"
#include "app/TextCatalogue.h"
#include "platform/ini/IniDocument.h"
#include "platform/instance/SingleInstance.h"
#include "platform/messages/MessageTarget.h"
#include "platform/system/SystemInfo.h"

#include <atomic>

namespace tallywick::app {

namespace {

std::atomic<CTallywickApp*> g_current {nullptr};

} // namespace

CTallywickApp::CTallywickApp()
{
    CTallywickApp* none = nullptr;
    if (g_current.compare_exchange_strong(none, this)) {
        CLog::SetProgram(&m_log);
        MessageBoxes::SetProgram(&m_messages);
    }
}

CTallywickApp::~CTallywickApp()
{
    // The listener thread posts to the main window; it ends before anything else goes.
    m_instance.reset();
    if (m_started)
        platform::IniDocument::SetRefusalReporter({}); // it writes to this object's log
    CTallywickApp* self = this;
    if (g_current.compare_exchange_strong(self, nullptr)) {
        CLog::SetProgram(nullptr);
        MessageBoxes::SetProgram(nullptr);
    }
}

CTallywickApp* CTallywickApp::GetCurrent()
{
    return g_current.load();
}

int CTallywickApp::LoadIgnoredStates()
{
    m_ignoredStates = Installation::ReadIgnoredStates();
    return static_cast<int>(m_ignoredStates.size());
}

void CTallywickApp::ReleaseIgnoredStates() { m_ignoredStates.clear(); }

int CTallywickApp::ReadLaunchMode()
{
    m_launchMode = Installation::ReadLaunchMode();
    return m_launchMode;
}

bool CTallywickApp::IsAutoStartEnabled()
{
    CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
    return machine.ReadInt("Setting", "Setup", 0) != 0 && machine.ReadInt("Setting", "StartUp", 0) != 0;
}

bool CTallywickApp::InitInstance(const std::vector<std::string>& arguments)
{
    // 1. Started at log-on before set-up was finished, or without the start-up option: end unseen.
    if (platform::SystemInfo::MajorVersion() >= 6) {
        CTallywickCLI commandLine;
        commandLine.ParseCommandLine(arguments);
        if (commandLine.GetStartupSwitch() && !IsAutoStartEnabled())
            return false;
    }

    // 2, 3. One instance per session; a second start wakes the first (it shows its printer list) and ends
    // before it writes anything.
    auto instance = std::make_unique<platform::SingleInstance>(kInstanceName);
    const platform::SingleInstance::Result held = instance->Acquire();
    if (held == platform::SingleInstance::Result::AnotherRuns) {
        instance->WakeRunning();
        return false;
    }
    if (held == platform::SingleInstance::Result::Acquired) {
        instance->Listen([this] {
            if (const std::uint64_t target = m_mainWindowTarget.load())
                platform::PostMessage(target, kShowPrinterListMessage, 0, 0);
        });
        m_instance = std::move(instance);
    }
    // A runtime folder that cannot hold the lock is no reason to refuse to run: without the lock a second
    // start would simply run too, as it would where the system mutex could not be made.

    m_started = true;
    m_messages.RelayFromOtherThreads();
    OdbcDriverSetup::UseInstallationDrivers(Installation::GetInstallFolder());
    TextCatalogue::TellPlugins();

    // 4. The log's start lines.
    m_log.Init();
    m_log.Write("Tallywick", 121, "", false);
    m_log.Write("Tallywick", 122, "Tallywick Start.", true);
    // Settings, catalogue and data files that are refused (not a regular file, too large) are read as
    // missing; the log says why.
    platform::IniDocument::SetRefusalReporter(
        [this](const std::string& why) { m_log.Write("Tallywick", kRefusedFileLogPosition, why, true); });

    // 5. Launch mode.
    ReadLaunchMode();

    // 6. Required files; fixed English text, because the catalogue may be what is missing.
    if (!Installation::CheckRequiredFiles()) {
        m_messages.ShowFixedMessage(kInstanceName, kRequiredFilesMessage, nullptr);
        return false;
    }

    // 7. Ignored states for the store, then the main window.
    LoadIgnoredStates();
    if (!CreateMainWindow()) {
        m_messages.ShowFixedMessage(kInstanceName, "err - Create", nullptr);
        return false;
    }
    return true;
}

int CTallywickApp::ExitInstance()
{
    DestroyMainWindow();
    m_mainWindowTarget = 0;
    ReleaseIgnoredStates();
    ReleaseFonts();
    platform::IniDocument::SetRefusalReporter({});
    m_log.Write("Tallywick", 207, "Tallywick END.", true);
    return m_exitCode;
}

} // namespace tallywick::app
