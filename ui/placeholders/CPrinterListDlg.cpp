// PLACEHOLDER printer list window (see the header).
#include "ui/placeholders/CPrinterListDlg.h"

#include "comm/CPtrListDLLFunc.h"
#include "ui/CTallywickDlg.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/WindowMessages.h"

#include <QHBoxLayout>
#include <QListWidget>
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

// The settings and version buttons only post kWatchSettings or kShowVersion to the main window;
// the list is filled once here through ReloadNames.
CPrinterListDlg::CPrinterListDlg(QWidget* parent) : CBgColorDialog(parent)
{
    setWindowTitle(CTallywickUiApp::Text(10000));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    DialogControls::SetId(m_list, kList);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout();
    auto* settings = new QPushButton(CTallywickUiApp::Text(80006), this);
    auto* version = new QPushButton(CTallywickUiApp::Text(80010), this);
    auto* close = new QPushButton(CTallywickUiApp::Text(10003), this);
    DialogControls::SetId(close, kClose);
    buttons->addWidget(settings);
    buttons->addWidget(version);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(462, 300);
    connect(settings, &QPushButton::clicked, this,
            [] { platform::PostMessage(MainWindow(), WindowMessages::kWatchSettings); });
    connect(version, &QPushButton::clicked, this,
            [] { platform::PostMessage(MainWindow(), WindowMessages::kShowVersion); });
    connect(close, &QPushButton::clicked, this, &CPrinterListDlg::reject);
    connect(m_list, &QListWidget::itemChanged, this, &CPrinterListDlg::ItemChanged);
    ReloadNames();
}

// m_filling stays true across the refill so that itemChanged signals raised by adding items and
// setting their ticks are dropped by ItemChanged instead of posting open or close requests.
// m_names is kept parallel to the rows: row i shows m_names[i].
void CPrinterListDlg::ReloadNames()
{
    m_filling = true;
    m_list->clear();
    m_names.clear();
    const auto* entries = reinterpret_cast<const comm::CPtrListDLLFunc*>(
        platform::SendMessage(MainWindow(), WindowMessages::kGetPrinterEntries));
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    // A row is ticked only when the main window is a CTallywickDlg that reports the printer's
    // viewer open; otherwise every row starts unticked.
    const auto* main = app ? dynamic_cast<const CTallywickDlg*>(app->GetMainWindow()) : nullptr;
    if (entries)
        for (const comm::PrinterEntry* entry : *entries) {
            m_names.push_back(entry->printerName);
            auto* item = new QListWidgetItem(QString::fromStdString(entry->printerName), m_list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(main && main->IsViewerOpen(entry->printerName) ? Qt::Checked : Qt::Unchecked);
        }
    m_filling = false;
}

// A linear search over m_names; with duplicate names the first row wins.
int CPrinterListDlg::FindRow(const std::string& printerName) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == printerName)
            return static_cast<int>(i);
    return -1;
}

// An unknown name is ignored. The m_filling guard stops this programmatic change from echoing
// back: unticking a row on kViewerClosed would otherwise post kCloseViewer again.
void CPrinterListDlg::SetTick(const std::string& printerName, bool ticked)
{
    const int row = FindRow(printerName);
    if (row < 0)
        return;
    m_filling = true;
    m_list->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

// Only user clicks reach the post: ticking posts kOpenViewer, unticking posts kCloseViewer. The
// name pointer is into m_names, valid until the next ReloadNames clears it.
void CPrinterListDlg::ItemChanged(QListWidgetItem* item)
{
    if (m_filling)
        return;
    const int row = m_list->row(item);
    // Skips any row that has no matching entry in m_names.
    if (row < 0 || row >= static_cast<int>(m_names.size()))
        return;
    const bool open = item->checkState() == Qt::Checked;
    platform::PostMessage(MainWindow(), open ? WindowMessages::kOpenViewer : WindowMessages::kCloseViewer,
                          reinterpret_cast<platform::WParam>(m_names[static_cast<size_t>(row)].c_str()));
}

// wParam is read as a printer name, but it is used only for the two tick cases and only when
// non-null.
platform::MessageResult CPrinterListDlg::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                       platform::LParam)
{
    const char* name = reinterpret_cast<const char*>(wParam);
    switch (id) {
    case WindowMessages::kViewerClosed:
        if (name)
            SetTick(name, false);
        break;
    // Puts the tick back on the named row.
    case WindowMessages::kCloseRefused:
        if (name)
            SetTick(name, true);
        break;
    case WindowMessages::kReloadPrinters:
        ReloadNames();
        break;
    // Repaints the rows without reloading the names.
    case WindowMessages::kRedrawList:
        m_list->viewport()->update();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace tallywick::ui
