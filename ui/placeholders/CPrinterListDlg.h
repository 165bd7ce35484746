// PLACEHOLDER until the printer list window is built: the watched printers with a tick each (ticked while
// its viewer is open), and buttons for the watch settings, the version window and Close.
// The main window relies on: the constructor (parent), exec() (Close ends it with QDialog::Rejected),
// reject() ending it from outside, and the message target (Id) that takes 0x403, 0x421, 0x422 and 0x444.
#pragma once

#include "platform/messages/MessageTarget.h"
#include "ui/CBgColorDialog.h"

#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace tallywick::ui
{

class CPrinterListDlg : public CBgColorDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    static constexpr int kList = 1192;
    static constexpr int kClose = 1193;

    explicit CPrinterListDlg(QWidget* parent = nullptr);

    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // The row of a printer name, or -1.
    int FindRow(const std::string& printerName) const;
    QListWidget* GetList() const { return m_list; }

private:
    void ReloadNames();
    void SetTick(const std::string& printerName, bool ticked);
    void ItemChanged(QListWidgetItem* item);

    QListWidget* m_list = nullptr;
    std::vector<std::string> m_names;
    bool m_filling = false;
};

} // namespace tallywick::ui
