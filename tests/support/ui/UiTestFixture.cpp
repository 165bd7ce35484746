// The window tests' base: Qt application, private installation settings and hives, answered boxes.
#include "UiTestFixture.h"

#include "platform/system/SystemInfo.h"
#include "TestFiles.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <filesystem>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace tallywick::test
{

QApplication& qtApplication()
{
    // Function statics are built once, in the order first reached: the environment is set before
    // the QApplication is made, which matters because Qt reads QT_QPA_PLATFORM and XDG_RUNTIME_DIR
    // when the application starts.
    static int argc = 1;
    static char name[] = "tallywick-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder; one for the whole test program, removed at its end.
    static const TempDir runtime;
    // Holding the result in a static makes the setenv run only once, right after runtime exists.
    static const bool set = setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1) == 0;
    (void)set;
    // Made with new and never deleted, so the application outlives every fixture and test.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Once time is up, done() is asked once more, so a condition met during the last round of
        // events still counts.
        if (timer.elapsed() > timeout.count())
            return done();
        // Each round handles events for at most 20 ms, then sleeps 1 ms so an idle wait does not
        // spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void UiTestFixture::SetUp()
{
    qtApplication();
    // m_dir belongs to this fixture, so each test gets a fresh installation copy, and no test's
    // settings edits reach another.
    const fs::path install = m_dir.path() / "install";
    fs::create_directories(install);
    fs::copy(builtInstallation() / "Settings", install / "Settings", fs::copy_options::recursive);
    platform::SystemInfo::SetInstallFolder(install.string());
    const auto set = [this](const char* name, const std::string& value) {
        // Each ScopedEnv stays alive in m_env until TearDown clears it.
        m_env.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("TALLYWICK_HKCU", m_dir.file("hkcu.ini"));
    set("TALLYWICK_HKLM", m_dir.file("hklm.ini"));
    set("TALLYWICK_PRINTERS", m_dir.file("printers.ini"));
    set("XDG_CONFIG_HOME", m_dir.file("config"));
    set("XDG_STATE_HOME", m_dir.file("state"));
    set("TMPDIR", m_dir.path().string());
    // Seams and the default answer are set before MakeApp, so the application never meets a real
    // box during its construction.
    ui::MessageBox::ResetSeams();
    ui::MessageBox::SetDefaultAnswer(ui::MessageBox::kOk);
    ui::FileDialog::ResetSeams();
    m_app = MakeApp();
}

void UiTestFixture::TearDown()
{
    // The application goes first, while its install folder and environment are still in place.
    m_app.reset();
    ui::MessageBox::ResetSeams();
    ui::FileDialog::ResetSeams();
    platform::SystemInfo::SetInstallFolder("");
    m_env.clear();
}

std::unique_ptr<ui::CTallywickUiApp> UiTestFixture::MakeApp()
{
    return std::make_unique<ui::CTallywickUiApp>();
}

void UiTestFixture::SetCatalogueText(int number, const std::string& text)
{
    char key[32];
    // The number is zero-padded to six digits behind a "00" prefix: 42 gives the key "00000042=".
    std::snprintf(key, sizeof key, "00%06d=", number);
    const fs::path file = fs::path(Settings()) / "Localize.ini";
    // The first match wins, so the new line goes first.
    writeFile(file, std::string(key) + text + "\n" + readFile(file));
}

std::vector<int> UiTestFixture::TakeMessageNumbers()
{
    std::vector<int> numbers;
    for (const ui::MessageBox::Record& record : ui::MessageBox::TakeShown())
        numbers.push_back(record.number);
    return numbers;
}

} // namespace tallywick::test
