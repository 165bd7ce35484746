// PLACEHOLDER job log viewer (see the header).
#include "ui/placeholders/CJobLogDlg.h"

#include "comm/CPrinterIdentity.h"
#include "comm/PrinterEntry.h"
#include "store/CMainMDBFileAccess.h"
#include "ui/CTallywickUiApp.h"
#include "ui/WindowMessages.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallywick::ui
{

namespace
{
// The main window's message target, or 0 when no app is current.
std::uint64_t MainWindow()
{
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    return app ? app->GetMainWindowTarget() : 0;
}
} // namespace

// A top-level window holding one selectable label, which Refresh fills, and a Close button routed
// to reject.
CJobLogDlg::CJobLogDlg() : CBgColorDialog(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    auto* close = new QPushButton(CTallywickUiApp::Text(30059), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &CJobLogDlg::reject);
    resize(520, 160);
}

// SetPrinterName must come first, because the title and the label are built from m_printerName
// here. The kViewerStartLoad posted to its own target makes HandleMessage refresh once more after
// the window is shown.
bool CJobLogDlg::Create()
{
    setWindowTitle(CTallywickUiApp::Text(30000) + " - " + QString::fromStdString(m_printerName));
    Refresh();
    show();
    platform::PostMessage(Id(), WindowMessages::kViewerStartLoad);
    return true;
}

// Asks the main window synchronously for this printer's entry and reads it at once without keeping
// the pointer. With no entry only the name line shows; with an empty serial the file path line is
// left out.
void CJobLogDlg::Refresh()
{
    const auto* entry = reinterpret_cast<const comm::PrinterEntry*>(
        platform::SendMessage(MainWindow(), WindowMessages::kGetPrinterEntry,
                              reinterpret_cast<platform::WParam>(m_printerName.c_str())));
    QString text = CTallywickUiApp::Text(10002) + ": " + QString::fromStdString(m_printerName);
    if (entry) {
        text += "\n" + CTallywickUiApp::Text(30001) + ": " + QString::fromStdString(entry->entrySerial);
        if (!entry->entrySerial.empty())
            text += "\n" + QString::fromStdString(
                               store::CMainMDBFileAccess(comm::CPrinterIdentity::ModelName(entry->driverName),
                                                         entry->entrySerial)
                                   .GetFilePath());
    }
    m_text->setText(text);
}

// Each of the three messages just rebuilds the label; every message returns 0.
platform::MessageResult CJobLogDlg::HandleMessage(std::uint32_t id, platform::WParam, platform::LParam)
{
    if (id == WindowMessages::kViewerStartLoad || id == WindowMessages::kColumnsChanged ||
        id == WindowMessages::kUnitChanged)
        Refresh();
    return 0;
}

// Does not close the window itself: it asks the main window to close the viewer named by wParam.
// The pointer is into m_printerName, valid until that member changes or the dialog is destroyed.
void CJobLogDlg::reject()
{
    platform::PostMessage(MainWindow(), WindowMessages::kCloseViewer,
                          reinterpret_cast<platform::WParam>(m_printerName.c_str()));
}

// Ignoring the event keeps the close box from hiding the window, so closing always goes through
// the same request to the main window as the Close button.
void CJobLogDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

} // namespace tallywick::ui
