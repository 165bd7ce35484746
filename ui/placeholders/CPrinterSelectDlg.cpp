// PLACEHOLDER printer selection dialog (see the header).
#include "ui/placeholders/CPrinterSelectDlg.h"

#include "app/CProfile.h"
#include "app/SystemHelpers.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/SystemInfo.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/MessageBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallywick::ui
{

namespace
{
// The section holding program-wide values; it is skipped when sections are taken as printer names.
constexpr const char* kSetting = "Setting";
}

CPrinterSelectDlg::CPrinterSelectDlg(QWidget* parent) : CBgColorDialog(parent)
{
    setWindowTitle(CTallywickUiApp::Text(20000));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(CTallywickUiApp::Text(20001), this);
    layout->addWidget(prompt);
    m_list = new QListWidget(this);
    DialogControls::SetId(m_list, kPrinterList);
    layout->addWidget(m_list);
    m_startUp = new QCheckBox(CTallywickUiApp::Text(20002), this);
    DialogControls::SetId(m_startUp, kStartUp);
    layout->addWidget(m_startUp);
    auto* buttons = new QHBoxLayout();
    m_ok = new QPushButton(CTallywickUiApp::Text(20003), this);
    DialogControls::SetId(m_ok, kOk);
    auto* exit = new QPushButton(CTallywickUiApp::Text(20004), this);
    DialogControls::SetId(exit, kExit);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
    resize(365, 420);

    // machine reads and writes the values; the second profile, opened with the third argument
    // true, is used only to enumerate section names and ends with its scope.
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    m_startUp->setChecked(machine.ReadInt(kSetting, "StartUp", 0) != 0);
    std::vector<std::pair<std::string, int>> stored;
    {
        app::CProfile sections(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey, true);
        std::string name;
        // Enumerates until EnumSection returns non-zero and takes every section except kSetting as
        // a stored printer; for example sections Setting, P1 and P2 give P1 and P2.
        for (int i = 0; sections.EnumSection(i, name) == 0; ++i)
            if (name != kSetting)
                stored.emplace_back(name, 0);
    }
    // m_storedNames remembers every stored printer so that SaveAndClose can clear the ones no
    // longer listed.
    for (auto& [name, watch] : stored) {
        watch = machine.ReadInt(name, "WatchSetting", 0);
        m_storedNames.push_back(name);
    }
    // Only queues with a supported driver get a row. A row is ticked only when a stored section of
    // the same name has a non-zero WatchSetting: P1=1 and P2=0 tick P1 only. Stored printers
    // missing from the spooler get no row.
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters()) {
        if (!app::CTallywickApp::IsSupportedModel(queue.driverName))
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(queue.name), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool watched = false;
        for (const auto& [name, watch] : stored)
            if (name == queue.name && watch != 0)
                watched = true;
        item->setCheckState(watched ? Qt::Checked : Qt::Unchecked);
    }
    connect(m_list, &QListWidget::itemChanged, this, &CPrinterSelectDlg::UpdateOkButton);
    connect(m_ok, &QPushButton::clicked, this, &CPrinterSelectDlg::SaveAndClose);
    connect(exit, &QPushButton::clicked, this, &CPrinterSelectDlg::reject);
    // OK stays enabled only while at least one row is ticked, rechecked on every itemChanged.
    UpdateOkButton();
}

void CPrinterSelectDlg::UpdateOkButton()
{
    bool any = false;
    for (int i = 0; i < m_list->count(); ++i)
        any = any || m_list->item(i)->checkState() == Qt::Checked;
    m_ok->setEnabled(any);
}

// Setup=1 marks setup as done, which reject checks later. Every stored WatchSetting is first set
// to 0 and each listed row then writes 1 or 0, so a printer gone from the spooler ends up
// unwatched.
void CPrinterSelectDlg::SaveAndClose()
{
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    machine.WriteInt(kSetting, "Setup", 1);
    machine.WriteInt(kSetting, "StartUp", m_startUp->isChecked() ? 1 : 0);
    for (const std::string& name : m_storedNames)
        machine.WriteInt(name, "WatchSetting", 0);
    for (int i = 0; i < m_list->count(); ++i)
        machine.WriteInt(m_list->item(i)->text().toStdString(), "WatchSetting",
                         m_list->item(i)->checkState() == Qt::Checked ? 1 : 0);
    app::ApplyStartupOption(m_startUp->isChecked(), platform::SystemInfo::ExecutablePath());
    done(QDialog::Accepted);
}

// Once Setup is non-zero, Exit ends as Accepted without saving, keeping the earlier choice. Before
// the first setup it asks message 90010 and ends Rejected only on a result of 1 or with no app;
// otherwise the dialog stays open.
void CPrinterSelectDlg::reject()
{
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    if (machine.ReadInt(kSetting, "Setup", 0) != 0) {
        done(QDialog::Accepted);
        return;
    }
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent(); !app || app->ShowMessage(90010, this) == 1)
        done(QDialog::Rejected);
}

} // namespace tallywick::ui
