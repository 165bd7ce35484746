// The watch settings dialog: which printers are watched, and the start at log-on.
#include "ui/CPrinterSelectDlg.h"

#include "app/CProfile.h"
#include "app/DriverModel.h"
#include "app/Installation.h"
#include "app/SystemHelpers.h"
#include "comm/CPrinterIdentity.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/SystemInfo.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace tallywick::ui
{

namespace
{

constexpr const char* kSetting = "Setting";
constexpr const char* kWatchSetting = "WatchSetting";
constexpr int kUnsupportedDriverMessage = 90003;
constexpr int kQuitSetupMessage = 90010;
// The item data role that holds the length of the printer name (in bytes, as the settings store it).
constexpr int kLengthRole = Qt::UserRole;

constexpr int kControlIds[] = {CPrinterSelectDlg::kPrompt, CPrinterSelectDlg::kPrinterList,
                               CPrinterSelectDlg::kStartUp, CPrinterSelectDlg::kOk, CPrinterSelectDlg::kExit};
constexpr ControlRect kControlRects[] = {
    {30, 12, 400, 30}, {30, 42, 330, 300}, {30, 320, 450, 338}, {99, 354, 212, 376}, {232, 354, 345, 376}};
constexpr int kControlTexts[] = {20001, -1, 20002, 20003, 20004};
constexpr int kControlFonts[] = {20001, 20002, 20002, 20003, 20004};

} // namespace

CPrinterSelectDlg::CPrinterSelectDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    // 1. Caption, place and controls.
    setWindowTitle(CTallywickUiApp::Text(20000));
    setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.x() + (desk.width() - kWidth) / 2, desk.y() + (desk.height() - kHeight) / 2);
    }
    auto* prompt = new QLabel(this);
    DialogControls::SetId(prompt, kPrompt);
    m_list = new QListWidget(this);
    DialogControls::SetId(m_list, kPrinterList);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_startUpBox = new QCheckBox(this);
    DialogControls::SetId(m_startUpBox, kStartUp);
    m_ok = new QPushButton(this);
    DialogControls::SetId(m_ok, kOk);
    m_ok->setDefault(true);
    auto* exitButton = new QPushButton(this);
    DialogControls::SetId(exitButton, kExit);
    exitButton->setAutoDefault(false);
    CTallywickUiApp::MoveControls(this, kControlIds, kControlRects, 5);
    CTallywickUiApp::SetControlTexts(this, kControlIds, kControlTexts, 5);
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetControlFonts(this, kControlIds, kControlFonts, 5);
    prompt->setBuddy(m_list);
    setTabOrder(m_list, m_startUpBox);
    setTabOrder(m_startUpBox, m_ok);
    setTabOrder(m_ok, exitButton);

    // 2. The flags and the stored choices: every section of the machine settings but "Setting".
    {
        app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
        m_setup = machine.ReadInt(kSetting, "Setup", 0);
        m_startUp = machine.ReadInt(kSetting, "StartUp", 0);
        std::string name;
        for (int index = 0; machine.EnumSection(index, name) == 0; ++index)
            if (name != kSetting)
                m_stored.push_back({name, 0});
        for (Choice& choice : m_stored)
            choice.watch = machine.ReadInt(choice.printerName, kWatchSetting, 0);
    }
    // 3. The log-on start.
    m_startUpBox->setChecked(m_startUp != 0);
    // 4. The local printers of a supported model, ticked as stored.
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters()) {
        if (!app::Installation::IsSupportedModel(queue.driverName))
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(queue.name), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(kLengthRole, static_cast<int>(queue.name.size()));
        item->setCheckState(Qt::Unchecked);
        Choice shown{queue.name, 0};
        for (const Choice& stored : m_stored)
            if (stored.printerName == queue.name) {
                if (stored.watch != 0)
                    item->setCheckState(Qt::Checked);
                shown.watch = stored.watch;
            }
        m_shown.push_back(shown);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0, QItemSelectionModel::NoUpdate);

    // A changed tick or a newly chosen row is checked against the status monitor's drivers.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (item->checkState() == Qt::Checked && row >= 0)
            CheckRow(row);
        else
            UpdateOkButton();
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { CheckDriverSupport(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem*) { CheckDriverSupport(); });
    connect(m_ok, &QPushButton::clicked, this, &CPrinterSelectDlg::SaveAndClose);
    connect(exitButton, &QPushButton::clicked, this, &CPrinterSelectDlg::ExitDialog);
    m_list->setFocus();
    // 6.
    UpdateOkButton();
}

CPrinterSelectDlg::~CPrinterSelectDlg() = default;

bool CPrinterSelectDlg::IsTicked(int row) const
{
    const QListWidgetItem* item = m_list->item(row);
    return item && item->checkState() == Qt::Checked;
}

void CPrinterSelectDlg::SetTicked(int row, bool ticked)
{
    if (QListWidgetItem* item = m_list->item(row))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

int CPrinterSelectDlg::FindItem(const std::string& printerName) const
{
    // A row whose text begins with the name and whose length is the name's: "Printer A" is not taken for
    // "Printer AB". The search runs once over the rows, so a name that is only a prefix ends with none.
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        const std::string text = item->text().toStdString();
        if (text.compare(0, printerName.size(), printerName) == 0 &&
            item->data(kLengthRole).toInt() == static_cast<int>(printerName.size()))
            return row;
    }
    return -1;
}

void CPrinterSelectDlg::UpdateOkButton()
{
    bool any = false;
    for (int row = 0; row < m_list->count() && !any; ++row)
        any = IsTicked(row);
    m_ok->setEnabled(any);
}

void CPrinterSelectDlg::CheckDriverSupport()
{
    const int row = m_list->currentRow();
    if (row < 0 || !IsTicked(row)) {
        UpdateOkButton();
        return;
    }
    CheckRow(row);
}

bool CPrinterSelectDlg::IsStatusMonitorDriver(const std::string& driverName)
{
    app::CProfile drivers(app::CProfile::Root::LocalMachine, app::CProfile::kStatusMonitorDriverKey, true);
    // Matched by model: the maker's prefix is optional on either side, as everywhere a driver is matched.
    std::string name;
    for (int index = 0; drivers.EnumSection(index, name) == 0; ++index)
        if (app::DriverModel::SameModel(name, driverName))
            return true;
    return false;
}

void CPrinterSelectDlg::CheckRow(int row)
{
    CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    // In the launch modes P and U every printer may be ticked.
    const bool normalMode = !app || app->GetLaunchMode() == 0;
    if (normalMode && row < static_cast<int>(m_shown.size()) && IsTicked(row)) {
        const std::string driver =
            comm::CPrinterIdentity::GetDriverName(m_shown[static_cast<size_t>(row)].printerName);
        if (!IsStatusMonitorDriver(driver)) {
            if (app)
                app->Messages().ShowMessage(kUnsupportedDriverMessage, this);
            SetTicked(row, false);
        }
    }
    UpdateOkButton();
}

void CPrinterSelectDlg::SaveAndClose()
{
    const int startUp = m_startUpBox->isChecked() ? 1 : 0;
    for (Choice& shown : m_shown) {
        const int row = FindItem(shown.printerName);
        shown.watch = row >= 0 && IsTicked(row) ? 1 : 0;
    }
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    // Setup is written first: when it cannot be stored nothing else is tried, and the user is told rather
    // than left with a dialog that closed as if all was kept.
    if (machine.WriteInt(kSetting, "Setup", 1) != 0) {
        if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
            app->Messages().ShowMessage(kCannotSaveMessage, this);
        return;
    }
    m_setup = 1;
    m_startUp = startUp;
    machine.WriteInt(kSetting, "StartUp", m_startUp);
    // A printer that is no longer listed ends unwatched.
    for (const Choice& stored : m_stored)
        machine.WriteInt(stored.printerName, kWatchSetting, 0);
    for (const Choice& shown : m_shown)
        machine.WriteInt(shown.printerName, kWatchSetting, shown.watch);
    // Nothing else makes the log-on entry on this platform, so the dialog keeps it in line with the choice.
    app::ApplyStartupOption(m_startUp == 1, platform::SystemInfo::ExecutablePath());
    done(QDialog::Accepted);
}

void CPrinterSelectDlg::ExitDialog()
{
    app::CProfile machine(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    if (machine.ReadInt(kSetting, "Setup", 0) != 0) {
        done(QDialog::Accepted);
        return;
    }
    CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    if (!app || app->Messages().ShowMessage(kQuitSetupMessage, this) == 1)
        done(QDialog::Rejected);
}

} // namespace tallywick::ui
