// A temporary installation holding one built model plug-in with a small catalogue, media and paper size files
// of the test's own, and the plug-in loaded from it the way the program loads it.
#pragma once

#include <filesystem>
#include <string>

#include "plugin/PluginLibrary.h"
#include "TempDir.h"

namespace tallywick::test {

class TestInstallation
{
public:
    enum class Layout {
        Standard, // <root>/DLL/<Family>/lib<Family>.so beside its data, catalogue in <root>/Settings
        Flat,     // the plug-in and every file directly in <root>
    };

    explicit TestInstallation(const std::string& family, Layout layout = Layout::Standard);

    const std::filesystem::path& Root() const { return m_dir.path(); }
    std::filesystem::path PluginFolder() const;
    std::filesystem::path SettingsFolder() const;
    std::filesystem::path PluginPath() const;

    // (Re)loads the plug-in; false with a test failure when it does not load.
    bool Load();
    void Unload() { m_plugin.Close(); }
    plugin::PluginLibrary& Plugin() { return m_plugin; }

    // Text of a call with a 256-byte buffer, or "<failed>" when the call returns 0.
    std::string Column(const std::string& record, int columnId);
    std::string Ink(const std::string& record, int inkIndex);
    std::string InkHeading(int inkIndex);

    static constexpr const char* kFailed = "<failed>";
    static constexpr const char* kFallback = "Unknown";
    static constexpr const char* kUnit = "ml";

private:
    std::string m_family;
    Layout m_layout;
    TempDir m_dir;
    plugin::PluginLibrary m_plugin;
};

} // namespace tallywick::test
