// PLACEHOLDER until the printer selection dialog is built: the supported printers with check boxes, the
// start-at-log-on option, OK and Exit. It stores the choice as the full dialog will (Setup, StartUp and each
// printer's WatchSetting in the machine settings), so that the main window and the demo work end to end.
// The main window relies on: the constructor (parent), exec() giving QDialog::Accepted for OK, and done(0)
// ending it from outside.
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
    static constexpr int kPrinterList = 1196;
    static constexpr int kStartUp = 1048;
    static constexpr int kOk = 1197;
    static constexpr int kExit = 1199;

    explicit CPrinterSelectDlg(QWidget* parent = nullptr);

    // Exit, Escape and the close box: closes as OK without saving once set up, else asks 90010.
    void reject() override;

private:
    void SaveAndClose();
    void UpdateOkButton();

    QListWidget* m_list = nullptr;
    QCheckBox* m_startUp = nullptr;
    QPushButton* m_ok = nullptr;
    std::vector<std::string> m_storedNames;
};

} // namespace tallywick::ui
