// PLACEHOLDER column settings dialog (see the header).
#include "ui/placeholders/CColumnSettingDlg.h"

#include "ui/CTallywickUiApp.h"
#include "ui/WindowMessages.h"

#include "platform/messages/MessageTarget.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallywick::ui
{

// Has no parent, so it is a top-level window; the main window learns that it closed only from the
// posted kColumnSettingsClosed message.
CColumnSettingDlg::CColumnSettingDlg() : CBgColorDialog(nullptr)
{
    setWindowTitle(CTallywickUiApp::Text(50000));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(CTallywickUiApp::Text(50005), QDialogButtonBox::AcceptRole);
    buttons->addButton(CTallywickUiApp::Text(50006), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CColumnSettingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CColumnSettingDlg::reject);
}

// Shows the dialog modeless without a modal loop and always reports success; the caller keeps and
// later deletes the object.
bool CColumnSettingDlg::Create()
{
    show();
    return true;
}

// Hides the dialog instead of ending it, and posts kColumnSettingsClosed with wParam 1 so the main
// window can delete it. Without a current app nothing is posted and the dialog just stays hidden.
void CColumnSettingDlg::accept()
{
    hide();
    if (const CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        platform::PostMessage(app->GetMainWindowTarget(), WindowMessages::kColumnSettingsClosed, 1);
}

// Same path as accept, but wParam 2 marks Cancel; Escape and the close box also arrive here
// through QDialog.
void CColumnSettingDlg::reject()
{
    hide();
    if (const CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        platform::PostMessage(app->GetMainWindowTarget(), WindowMessages::kColumnSettingsClosed, 2);
}

} // namespace tallywick::ui
