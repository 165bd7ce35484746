// The base of tests that drive windows headless: one QApplication for the test program (offscreen unless
// QT_QPA_PLATFORM says otherwise), and per test a private copy of the installation's settings folder,
// private settings hives and printer table, and a CTallywickUiApp. Message boxes are answered with OK unless
// a test queues other answers (ui::MessageBox::SetNextAnswer) or asks for real boxes.
#pragma once

#include "ui/CTallywickUiApp.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallywick::test
{

// The test program's QApplication, made on first use and kept until the program ends.
QApplication& qtApplication();

// Runs the Qt loop until done() is true or the time is up; returns done().
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs action on the modal window of type W as soon as one is up (from the loop of whatever runs it).
template <class W> void WhenModal(std::function<void(W&)> action)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, poll] {
        if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget()))
            action(*window);
        else
            QTimer::singleShot(5, *poll);
    };
    QTimer::singleShot(0, *poll);
}

class UiTestFixture : public testing::Test
{
protected:
    // The QApplication exists before any widget member of a derived fixture is made.
    UiTestFixture() { qtApplication(); }

    void SetUp() override;
    void TearDown() override;

    // Makes the application object; called by SetUp unless a test wants another kind (it then makes its own
    // after SetUp and before using windows).
    virtual std::unique_ptr<ui::CTallywickUiApp> MakeApp();

    // The installation copy's folder and its Settings folder.
    std::string Installation() const { return m_dir.file("install"); }
    std::string Settings() const { return m_dir.file("install/Settings"); }
    const TempDir& Dir() const { return m_dir; }
    // Replaces (or adds) a catalogue text in the copy's Localize.ini.
    void SetCatalogueText(int number, const std::string& text);

    // The numbers of the catalogue boxes shown since the last call.
    std::vector<int> TakeMessageNumbers();

    ui::CTallywickUiApp& App() { return *m_app; }

    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::unique_ptr<ui::CTallywickUiApp> m_app;
};

} // namespace tallywick::test
