// The printer windows' tests: a private installation with the model plug-ins, a printer table, and a
// stand-in main window that answers the windows' messages.
#pragma once

#include "StandInMainWindow.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include "platform/registry/Registry.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tallywick::test
{

// The next widget that Tab reaches after widget (the parts of a compound widget, such as a list's scroll
// bars and header, are passed over).
inline QWidget* nextTabStop(QWidget* widget)
{
    for (QWidget* next = widget->nextInFocusChain(); next && next != widget; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && !widget->isAncestorOf(next) && next->isEnabled())
            return next;
    return nullptr;
}

class PrinterWindowsTest : public UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        // The plug-ins of the built installation, so that printer entries load as in the program.
        std::filesystem::create_directory_symlink(builtInstallation() / "DLL",
                                                  std::filesystem::path(Installation()) / "DLL");
        // The all-users autostart folder of the test, never the build tree's.
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_DIRS", m_dir.file("xdg")));
        main = std::make_unique<StandInMainWindow>();
    }

    void TearDown() override
    {
        main.reset();
        UiTestFixture::TearDown();
    }

    // Writes the printer table: (queue name, driver name) pairs.
    void WritePrinters(const std::vector<std::pair<std::string, std::string>>& queues)
    {
        std::string table;
        for (const auto& [name, driver] : queues)
            table += "[" + name + "]\nDriver=" + driver + "\nDevice=socket://127.0.0.1:9\n";
        writeFile(m_dir.file("printers.ini"), table);
    }

    // Registers a driver for the status monitor.
    static void RegisterStatusMonitorDriver(const std::string& driver)
    {
        platform::Registry::CreateKey(platform::Registry::Hive::LocalMachine,
                                      std::string("Software\\ORVAN\\Wenra\\Driver\\") + driver);
    }

    std::unique_ptr<StandInMainWindow> main;
};

} // namespace tallywick::test
