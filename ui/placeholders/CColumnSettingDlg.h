// PLACEHOLDER until the column settings dialog is built: OK and Cancel only. The main window relies on: the
// constructor, Create() showing it modeless, and the dialog posting 0x402 (wParam 1 for OK, 2 for Cancel) to
// the main window when it closes (the main window then deletes it).
#pragma once

#include "ui/CBgColorDialog.h"

namespace tallywick::ui
{

class CColumnSettingDlg : public CBgColorDialog
{
    Q_OBJECT
public:
    CColumnSettingDlg();
    bool Create();

    void accept() override;
    void reject() override;
};

} // namespace tallywick::ui
