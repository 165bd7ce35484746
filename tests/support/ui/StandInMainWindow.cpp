// The main window's side of the printer list's messages, for tests.
#include "StandInMainWindow.h"

#include "comm/CPrinterIdentity.h"
#include "ui/CTallywickUiApp.h"
#include "ui/WindowMessages.h"

#include <gtest/gtest.h>

namespace tallywick::test
{

namespace Messages = ui::WindowMessages;

// The constructor registers only while an application object exists; with none, nothing is
// registered and the destructor has nothing to undo.
StandInMainWindow::StandInMainWindow()
{
    if (ui::CTallywickUiApp* app = ui::CTallywickUiApp::GetCurrent()) {
        app->SetMainWindowTarget(Id());
        // The query lambda captures this and answers from openViewers, so a viewer counts as open
        // from its kOpenViewer until a kCloseViewer that is not refused.
        app->SetViewerQuery([this](const std::string& name) { return openViewers.count(name) != 0; });
    }
}

StandInMainWindow::~StandInMainWindow()
{
    // Target and query are cleared before the members go, because the registered lambda holds this
    // and would otherwise point into a destroyed object.
    if (ui::CTallywickUiApp* app = ui::CTallywickUiApp::GetCurrent()) {
        app->SetMainWindowTarget(0);
        app->SetViewerQuery(nullptr);
    }
    RemoveEntries();
}

bool StandInMainWindow::AddEntry(const std::string& printerName)
{
    // On success the entry belongs to entries until RemoveEntries deletes it; on failure it is
    // deleted here.
    auto* entry = new comm::PrinterEntry();
    entry->printerName = printerName;
    entry->driverName = comm::CPrinterIdentity::GetDriverName(printerName);
    std::string error;
    if (!entries.AddPrinterEntry(entry, &error)) {
        // ADD_FAILURE fails the test without stopping it, so the caller can still check the false
        // return.
        ADD_FAILURE() << printerName << ": " << error;
        delete entry;
        return false;
    }
    return true;
}

void StandInMainWindow::RemoveEntries()
{
    // Ends when RemoveFirstEntry yields null, so an empty list is a no-op.
    while (comm::PrinterEntry* entry = entries.RemoveFirstEntry())
        delete entry;
}

std::vector<StandInMainWindow::Posted> StandInMainWindow::TakePosted()
{
    std::vector<Posted> posted;
    // Swapping leaves m_posted empty, so the next call returns only later messages.
    posted.swap(m_posted);
    return posted;
}

platform::MessageResult StandInMainWindow::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                         platform::LParam lParam)
{
    // wParam is read as a name for every id, but only the viewer messages use it.
    const char* name = reinterpret_cast<const char*>(wParam);
    switch (id) {
    case Messages::kGetPrinterEntries:
        // A null lParam gets no copy but still the answer 1.
        if (auto* copies = reinterpret_cast<std::vector<comm::PrinterSnapshot>*>(lParam))
            *copies = entries.Snapshots();
        return 1;
    case Messages::kGetColumnSettings:
        return columnSettings;
    case Messages::kOpenViewer:
        // A null name is recorded as an empty string; opening the same name twice leaves one set
        // entry.
        m_posted.push_back({id, name ? name : ""});
        if (name)
            openViewers.insert(name);
        return 0;
    case Messages::kCloseViewer:
        m_posted.push_back({id, name ? name : ""});
        // A closing request without a name is recorded but changes nothing and tells the printer
        // list nothing.
        if (!name)
            return 0;
        // As the main window does: a loading viewer stays open and the list gets its tick back.
        if (loadingViewers.count(name)) {
            platform::PostMessage(printerList, Messages::kCloseRefused);
            return 0;
        }
        openViewers.erase(name);
        platform::PostMessage(printerList, Messages::kViewerClosed);
        return 0;
    case Messages::kWatchSettings:
    // These carry no name, so they are recorded with an empty one.
    case Messages::kShowVersion:
        m_posted.push_back({id, ""});
        return 0;
    default:
        // Any other id is answered 0 and not recorded.
        return 0;
    }
}

} // namespace tallywick::test
