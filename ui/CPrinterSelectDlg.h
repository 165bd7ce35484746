// The watch settings: the local printers of a supported model, each with a tick that says whether Tallywick
// watches it, and whether Tallywick starts when the user logs on. OK stores the choice in the machine
// settings; Exit before the first OK asks whether to quit. The main window runs it modal.
#pragma once

#include "ui/CBgColorDialog.h"

#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace tallywick::ui
{

class CPrinterSelectDlg : public CBgColorDialog
{
    Q_OBJECT
public:
    // Controls.
    static constexpr int kPrompt = 1195;
    static constexpr int kPrinterList = 1196;
    static constexpr int kStartUp = 1048;
    static constexpr int kOk = 1197;
    static constexpr int kExit = 1199;
    static constexpr int kWidth = 365;
    static constexpr int kHeight = 420;
    // Shown when OK cannot store the choice; the dialog stays open.
    static constexpr int kCannotSaveMessage = 70400;

    // A printer name with its watch flag.
    struct Choice {
        std::string printerName;
        int watch = 0;
    };

    explicit CPrinterSelectDlg(QWidget* parent = nullptr);
    ~CPrinterSelectDlg() override;

    // The row of a printer name among the listed printers (a row whose text starts with the name and whose
    // stored length is the name's), or -1.
    int FindItem(const std::string& printerName) const;
    // For the current row when it is ticked: in the normal launch mode a printer whose driver is not
    // registered for the status monitor loses its tick, with message 90003. Then UpdateOkButton.
    void CheckDriverSupport();
    // OK is enabled while at least one printer is ticked.
    void UpdateOkButton();
    // OK: stores Setup, StartUp and every printer's WatchSetting, applies the log-on start, closes with
    // Accepted.
    void SaveAndClose();
    // Exit, Escape, the close box: once set up, closes as Accepted without storing; before, asks (90010)
    // and closes as Rejected on OK.
    void ExitDialog();
    void reject() override { ExitDialog(); }

    // ---- State, for tests ----
    QListWidget* GetList() const { return m_list; }
    const std::vector<Choice>& GetStoredChoices() const { return m_stored; }
    const std::vector<Choice>& GetShownPrinters() const { return m_shown; }

private:
    bool IsTicked(int row) const;
    void SetTicked(int row, bool ticked);
    void CheckRow(int row);
    static bool IsStatusMonitorDriver(const std::string& driverName);

    QListWidget* m_list = nullptr;
    QCheckBox* m_startUpBox = nullptr;
    QPushButton* m_ok = nullptr;
    int m_setup = 0;
    int m_startUp = 0;
    std::vector<Choice> m_stored;
    std::vector<Choice> m_shown;
};

} // namespace tallywick::ui
