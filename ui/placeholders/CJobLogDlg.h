// PLACEHOLDER until the job log viewer is built: a window naming the printer, its serial number and its job
// log file, with Close. The main window relies on: the constructor, SetPrinterName / GetPrinterName,
// Create() showing it modeless, IsLoading(), EnableViewMenu(bool), the message target (Id) that takes 0x433,
// 0x435 and 0x437, and the viewer posting 0x403 with its printer name to the main window when the user
// closes it (the main window then deletes it).
#pragma once

#include "platform/messages/MessageTarget.h"
#include "ui/CBgColorDialog.h"

#include <string>

class QLabel;

namespace tallywick::ui
{

class CJobLogDlg : public CBgColorDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    CJobLogDlg();

    void SetPrinterName(const std::string& printerName) { m_printerName = printerName; }
    const std::string& GetPrinterName() const { return m_printerName; }
    // Shows the window modeless. False when it cannot be made.
    bool Create();
    // True while a load runs; the placeholder never loads.
    bool IsLoading() const { return false; }
    void EnableViewMenu(bool enabled) { m_viewMenuEnabled = enabled; }
    bool IsViewMenuEnabled() const { return m_viewMenuEnabled; }

    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // Closing asks the main window to close this viewer.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();

    std::string m_printerName;
    QLabel* m_text = nullptr;
    bool m_viewMenuEnabled = true;
};

} // namespace tallywick::ui
