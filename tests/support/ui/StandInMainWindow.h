// A stand-in for the main window in tests of the windows it runs: it answers the messages those windows
// send it (the printer entry list, the column settings dialog), records what they post (open or close a
// viewer, the watch settings, the version window) and keeps a set of open viewers, telling the printer
// list about closed and refused viewers as the main window does. It becomes the application's main window
// target and answers the application's open-viewer query while it exists.
#pragma once

#include "comm/CPtrListDLLFunc.h"
#include "platform/messages/MessageTarget.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tallywick::test
{

class StandInMainWindow : public platform::MessageTarget
{
public:
    struct Posted {
        std::uint32_t id;
        std::string name; // the printer name for 0x443 and 0x403, else empty
    };

    StandInMainWindow();
    ~StandInMainWindow() override;

    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // Adds a printer entry with its model plug-in loaded (the printer must be in the printer table). False
    // when the plug-in cannot be loaded; the reason goes to the test's failure output.
    bool AddEntry(const std::string& printerName);
    // Takes every entry off (unloading the plug-ins) and deletes it.
    void RemoveEntries();

    // The messages posted to this window since the last call, oldest first.
    std::vector<Posted> TakePosted();

    // The printer list's target, told about closed (0x403) and refused (0x444) viewers.
    std::uint64_t printerList = 0;
    // The answer to 0x431 (non-zero: the column settings dialog exists).
    platform::MessageResult columnSettings = 0;
    std::set<std::string> openViewers;
    // Viewers that are loading: closing them is refused.
    std::set<std::string> loadingViewers;
    comm::CPtrListDLLFunc entries;

private:
    std::vector<Posted> m_posted;
};

} // namespace tallywick::test
