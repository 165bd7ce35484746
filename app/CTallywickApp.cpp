// The application object's window-free services.
#include "app/CTallywickApp.h"

#include "app/CIniReader.h"
#include "app/CMessageRelay.h"
#include "app/OdbcDriverSetup.h"
#include "app/CProfile.h"
#include "app/CTallywickCLI.h"
#include "app/DriverModel.h"
#include "platform/ini/IniDocument.h"
#include "platform/instance/SingleInstance.h"
#include "platform/messages/MessageTarget.h"
#include "platform/registry/Registry.h"
#include "platform/system/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "plugin/PluginLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tallywick::app {

namespace {

std::atomic<CTallywickApp*> g_current {nullptr};

constexpr const char* kSettingFile = "Setting.ini";
constexpr size_t kStateLength = 9;
// Counts in Setting.ini above this are damage, not installations: each entry is one file scan, and the
// ignored-state list is allocated up front, so an unchecked count could hang start-up or exhaust memory.
constexpr int kMaxCount = 1000;

const char* const kPluginDataFiles[] = {"Media.ini", "PaperSizeRoll.ini", "PaperSizeSheetV.ini",
                                        "PaperSizeSheetH.ini"};
const char* const kSettingsFiles[] = {"Setting.ini", "Manual.ini", "Localize.ini", "L_Const.ini", "L_Font.ini"};

// Reads a count the way the C decimal conversion does (leading digits, 0 when there are none), limited to
// kMaxCount.
int Count(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value > kMaxCount ? kMaxCount : static_cast<int>(value < 0 ? 0 : value);
}

// FOLDER_PATH and DLL_NAME may be written with "\" as on the original platform.
std::string Slashes(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

std::string SettingValue(const std::string& key, const std::optional<std::string>& section = std::nullopt)
{
    std::string value;
    CTallywickApp::ReadSettingText(kSettingFile, key, section, value);
    return value;
}

} // namespace

CTallywickApp::CTallywickApp()
{
    CTallywickApp* none = nullptr;
    g_current.compare_exchange_strong(none, this);
}

CTallywickApp::~CTallywickApp()
{
    // The listener thread posts to the main window; it ends before anything else goes.
    m_instance.reset();
    m_relay.reset();
    if (m_uiThread != std::thread::id())
        platform::IniDocument::SetRefusalReporter({}); // it writes to this object's log
    CTallywickApp* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

CTallywickApp* CTallywickApp::GetCurrent() { return g_current.load(); }

std::string CTallywickApp::GetInstallFolder() { return platform::SystemInfo::InstallFolder(); }

void CTallywickApp::SetInstallFolder(const std::string& folder) { platform::SystemInfo::SetInstallFolder(folder); }

std::string CTallywickApp::GetSettingsFolder() { return GetInstallFolder() + "/Settings"; }

int CTallywickApp::ReadSettingText(const std::string& fileName, const std::string& key,
                                   const std::optional<std::string>& section, std::string& value)
{
    value.clear();
    CIniReader reader;
    if (!reader.Open(GetSettingsFolder() + "/" + fileName))
        return 0;
    if (section)
        reader.GetSectionValue(*section, key, value);
    else
        reader.GetValue(key, value);
    return value.empty() ? 0 : 1;
}

std::string CTallywickApp::GetText(int number)
{
    char key[32];
    std::snprintf(key, sizeof key, "00%06d", number);
    std::string text;
    if (!ReadSettingText("Localize.ini", key, std::nullopt, text))
        ReadSettingText("L_Const.ini", key, std::nullopt, text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int CTallywickApp::GetLanguage()
{
    std::string language;
    if (platform::Registry::QueryString(platform::Registry::Hive::LocalMachine, CProfile::kProgramKey, "Language",
                                        &language, 260)
        != platform::Registry::kSuccess)
        return 0;
    if (language == "Japanese")
        return 1;
    if (language == "English")
        return 2;
    return 0;
}

std::string CTallywickApp::GetManualPath()
{
    char key[32];
    std::snprintf(key, sizeof key, "MANUAL_%02d%02d", 0, 0);
    std::string manual;
    if (!ReadSettingText("Manual.ini", key, std::nullopt, manual))
        return {};
    std::string installPath =
        CProfile(CProfile::Root::LocalMachine, CProfile::kInstallRecordKey).ReadString("Tallywick", "InstallPath", "");
    // No installer records the path on this platform; the folder the program runs from is the installation.
    if (installPath.empty())
        installPath = GetInstallFolder();
    return installPath + "/" + Slashes(manual);
}

std::string CTallywickApp::GetModelName(const std::string& driverName)
{
    return DriverModel::ModelName(driverName);
}

std::string CTallywickApp::GetPluginPath(const std::string& driverName)
{
    const std::string model = GetModelName(driverName);
    return GetInstallFolder() + Slashes(SettingValue("FOLDER_PATH", model)) + Slashes(SettingValue("DLL_NAME", model));
}

int CTallywickApp::IsSupportedModel(const std::string& driverName)
{
    const int count = Count(SettingValue("PRINTER_NUM"));
    for (int i = 1; i <= count; ++i) {
        const std::string entry = SettingValue("PRINTER" + std::to_string(i));
        if (DriverModel::SameModel(driverName, entry))
            return 1;
    }
    return 0;
}

int CTallywickApp::CheckRequiredFiles(std::string* missing)
{
    const auto fail = [missing](const std::string& what) {
        if (missing)
            *missing = what;
        return 0;
    };
    const std::string settings = GetSettingsFolder();
    for (const char* name : kSettingsFiles)
        if (!platform::FileSystem::IsFile(settings + "/" + name))
            return fail(settings + "/" + name);
    const std::string install = GetInstallFolder();
    if (!platform::FileSystem::IsFile(install + "/Joblog/BASE.mdb"))
        return fail(install + "/Joblog/BASE.mdb");

    const int count = Count(SettingValue("PRINTER_NUM"));
    for (int i = 1; i <= count; ++i) {
        const std::string model = SettingValue("PRINTER" + std::to_string(i));
        const std::string folder = install + Slashes(SettingValue("FOLDER_PATH", model));
        const std::string pluginPath = folder + Slashes(SettingValue("DLL_NAME", model));
        if (!platform::FileSystem::IsFile(pluginPath))
            return fail(pluginPath);
        std::string why;
        if (!plugin::PluginLibrary().Open(pluginPath, &why))
            return fail(why);
        for (const char* name : kPluginDataFiles)
            if (!platform::FileSystem::IsFile(folder + name))
                return fail(folder + name);
    }
    return 1;
}

int CTallywickApp::GrantAccess(const std::string& trustee, const std::string& path)
{
    if (path.empty() || trustee != "Everyone")
        return 0;
    // "Everyone" here is the group of users who share the installation's files, never every user.
    return platform::FileSystem::ShareWithGroup(path) ? 1 : 0;
}

int CTallywickApp::LoadIgnoredStates()
{
    const int count = Count(SettingValue("EEKEY_NUM"));
    m_ignoredStates.assign(static_cast<size_t>(count), std::string());
    for (int i = 1; i <= count; ++i) {
        const std::string state = SettingValue("EEKEY" + std::to_string(i));
        if (state.size() <= kStateLength)
            m_ignoredStates[static_cast<size_t>(i - 1)] = state;
    }
    return count;
}

void CTallywickApp::ReleaseIgnoredStates() { m_ignoredStates.clear(); }

CTallywickApp::MessageStyle CTallywickApp::GetMessageStyle(int number)
{
    if (number == 90004 || number == 90006 || number == 90010)
        return MessageStyle::OkCancelQuestion;
    if (number >= 90000 && number <= 90013)
        return MessageStyle::OkError;
    return MessageStyle::OkPlain;
}

void CTallywickApp::SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }

int CTallywickApp::ShowMessage(int number, void* owner)
{
    if (m_relay && std::this_thread::get_id() != m_uiThread) {
        if (m_otherThreadsAbandoned)
            return 0;
        return static_cast<int>(platform::SendMessage(m_relay->Id(), CMessageRelay::kShowMessageRequest,
                                                      static_cast<platform::WParam>(number),
                                                      reinterpret_cast<platform::LParam>(owner),
                                                      &m_otherThreadsAbandoned));
    }
    return ShowMessageHere(number, owner);
}

void CTallywickApp::SetOtherThreadMessagesAbandoned(bool abandoned)
{
    m_otherThreadsAbandoned = abandoned;
    if (abandoned && m_relay && m_relay->IsShowing() && m_closeOpenBoxes)
        m_closeOpenBoxes();
}

int CTallywickApp::ShowMessageHere(int number, void* owner)
{
    if (!m_messageHandler)
        return 1;
    return m_messageHandler(number, GetText(0), GetText(number), GetMessageStyle(number), owner);
}

int CTallywickApp::ReadLaunchMode()
{
    m_launchMode = 0;
    std::string value;
    ReadSettingText("Setting_Launch.ini", "Ope", std::nullopt, value);
    if (value == "P")
        m_launchMode = 1;
    else if (value == "U")
        m_launchMode = 2;
    return m_launchMode;
}

int CTallywickApp::ShowFixedMessage(const std::string& title, const std::string& text, void* owner)
{
    if (!m_messageHandler)
        return 1;
    return m_messageHandler(-1, title, text, MessageStyle::OkError, owner);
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

    m_uiThread = std::this_thread::get_id();
    m_relay = std::make_unique<CMessageRelay>(*this);
    OdbcDriverSetup::UseInstallationDrivers(GetInstallFolder());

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
    if (!CheckRequiredFiles()) {
        ShowFixedMessage(kInstanceName, kRequiredFilesMessage, nullptr);
        return false;
    }

    // 7. Ignored states for the store, then the main window.
    LoadIgnoredStates();
    if (!CreateMainWindow()) {
        ShowFixedMessage(kInstanceName, "err - Create", nullptr);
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
