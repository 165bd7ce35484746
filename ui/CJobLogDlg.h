// The job log viewer: one printer's stored jobs as a table, newest first, with the date bar, the metre/feet
// unit, refresh, deleting the log and CSV export. The main window makes one per printer, relays unit and
// column changes to it by window message and destroys it after it asked to be closed (0x403).
//
// The rows come from the job log list core (the same query, texts and CSV as the command line); this window
// only lays them out, keeps its settings and reacts. Jobs the worker stores while it is open are added to the
// list as they come (0x439), through the same query as the load, without loading the log again.
#pragma once

#include "comm/PrinterEntry.h"
#include "costview/JobLogRequest.h"
#include "platform/messages/MessageTarget.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogLayout.h"
#include "store/JobLogPrinter.h"
#include "store/JobLogQuery.h"
#include "store/JobLogTable.h"
#include "ui/CBgColorDialog.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QDateEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class QTimer;
class QWidget;

namespace tallywick::ui
{

class CWaitDlg;
class JobLogListModel;

class CJobLogDlg : public CBgColorDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Control identifiers.
    static constexpr int kList = 1000;
    static constexpr int kDateBar = 1201;
    static constexpr int kStartLabel = 1202;
    static constexpr int kStartPicker = 1203;
    static constexpr int kEndLabel = 1204;
    static constexpr int kEndPicker = 1205;
    static constexpr int kExtractButton = 1206;
    static constexpr int kCloseDateBarButton = 1207;
    // Menu commands.
    static constexpr int kSaveCsv = 32774;
    static constexpr int kDeleteLog = 32775;
    static constexpr int kRefresh = 32776;
    static constexpr int kExit = 32777;
    static constexpr int kColumns = 32778;
    static constexpr int kMetre = 32779;
    static constexpr int kFeet = 32780;
    static constexpr int kSelectDate = 32793;
    // Column widths are held within these limits (pixels); 100 when none is stored.
    static constexpr int kMinColumnWidth = 20;
    static constexpr int kMaxColumnWidth = 500;
    static constexpr int kDefaultColumnWidth = 100;
    // Rows read and shown first, before the whole log, so that the newest jobs appear at once.
    static constexpr long kFirstScreenRows = 100;
    // While the rest is read: rows between two looks at the clock, and the time between two deliveries of
    // pending events (milliseconds).
    static constexpr long kRowsPerStep = 500;
    static constexpr qint64 kPumpIntervalMs = 50;

    explicit CJobLogDlg(QWidget* parent = nullptr);
    ~CJobLogDlg() override;

    // Set before Create: the printer this viewer shows.
    void SetPrinterName(const std::string& printerName) { m_printerName = printerName; }
    const std::string& GetPrinterName() const { return m_printerName; }
    // Asks the main window for a copy of the printer entry (0x420), takes the plug-in's column list, sets the
    // title, the place, the menu and the unit, shows the window and posts the first load (0x433) to itself.
    // False when there is no entry or no column list: message 90008 is shown and the viewer asks to be
    // closed.
    bool Create();

    // True while a load runs (the main window does not close a viewer then).
    bool IsLoading() const { return m_loading; }
    // True while the viewer is inside an event loop of its own: a load, an export, a file dialog or a
    // message box. The main window deletes no viewer then: it would return into a deleted window.
    bool IsBusy() const { return m_busy > 0; }
    // The program ends, or the viewer is to close: the load or export that runs stops at its next step, the
    // viewer's boxes close as Escape would, and nothing new starts (loads, exports, boxes) from now on.
    void Abandon();
    // Abandons what runs and asks to be closed (0x403) again once it has returned.
    void CloseWhenIdle();
    // Grays (false) or enables the unit and column entries of the View menu; while grayed the unit check
    // marks are cleared, when enabled they follow the stored unit.
    void EnableViewMenu(bool enable);

    // Whether the job log at path may be the one this viewer shows: its own, or any while the printer's
    // serial number is not known yet.
    bool MayShowLog(const std::string& path) const;
    // Adds the jobs stored in the log since the rows shown were read, each at its place in the shown order,
    // keeping the selection and the rows in view; those outside the extracted dates are left out. A log that
    // was replaced, or a serial number that came since, is loaded afresh instead. Waits while the viewer is
    // busy (a load, an export, a box) and runs when it is idle again.
    void AddStoredJobs();
    // How many times AddStoredJobs has read the log (for tests).
    int GetStoredJobReads() const { return m_storedJobReads; }
    // How often the viewer looks whether its log file changed (another process may collect: tallyctl
    // collect sends the viewer no notice); tests shorten it.
    static constexpr int kLogPollMs = 2000;
    void SetLogPollInterval(int milliseconds);

    // 0x433 (first load), 0x435 (columns changed), 0x437 (unit changed) and 0x439 (jobs stored).
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // The operations behind the menu, for the main window and tests.
    void RefreshView();
    void SaveCsv();
    void DeleteLog();
    void SetUnit(int unit);
    void ShowDateBar();
    void HideDateBar();
    void Extract();
    // Sorts as a click on the heading of list column column does.
    void SortByColumn(int column);
    // Writes the window place, the column widths and the unit to the settings.
    void SaveViewSettings();

    int GetUnit() const { return m_unit; }
    bool IsDateBarVisible() const { return m_dateBarVisible; }
    const QString& GetBaseTitle() const { return m_baseTitle; }
    QMenuBar* GetMenuBar() const { return m_menuBar; }
    JobLogListModel* GetModel() const { return m_model; }
    QTableView* GetList() const { return m_list; }
    // The list columns of the last load, in display order.
    const std::vector<store::JobLogColumn>& GetColumns() const { return m_request.Columns(); }
    int GetSortColumn() const { return m_sortColumn; }
    // The viewer's copy of the printer entry (nullptr before it has one).
    const comm::PrinterEntry* GetEntry() const { return m_entry; }
    bool IsSortAscending() const { return m_sortAscending; }

public slots:
    // Escape does not reach here (it is swallowed); closing runs the close sequence.
    void reject() override;
    void accept() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenu();
    void BuildDateBar();
    void PlaceWindow();
    void CloseSequence();
    void OnMenuCommand(QAction* action);
    void SetUnitChecks();
    // The list's columns and their widths from the settings; writes the display positions to the entry.
    void BuildColumns();
    void ApplyColumnWidths();
    void FillRows();
    std::optional<store::JobLogDateRange> ReadDateRange();
    void SetRangeTitle(const store::JobLogDateRange& range);
    std::string ModelName() const;
    void ShowCatalogueMessage(int number);
    int PumpMessages();

    // Counts the event loops of this viewer on the stack.
    class BusyScope;

    // Takes a fresh copy of the entry from the main window (keeping the last one when it has none any
    // more), with the plug-in's column list; false without a copy or without a column list.
    bool TakeEntry();

    std::string m_printerName;
    // The viewer's own copy of the printer entry (the worker's entry may go while the viewer loads), and
    // m_entry pointing to it once there is one.
    comm::PrinterSnapshot m_snapshot;
    comm::PrinterEntry* m_entry = nullptr;
    int m_busy = 0;
    bool m_abandoned = false;
    bool m_closeWhenIdle = false;
    // A column or unit change came while a load ran: loaded again when it ends.
    bool m_reloadAsked = false;
    JobLogListModel* m_model = nullptr;
    QTableView* m_list = nullptr;
    QWidget* m_dateBar = nullptr;
    QDateEdit* m_startPicker = nullptr;
    QDateEdit* m_endPicker = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_unitMenu = nullptr;
    QString m_baseTitle;
    bool m_dateBarVisible = false;
    bool m_extractActive = false;
    bool m_loading = false;
    std::unique_ptr<CWaitDlg> m_wait;
    int m_unit = 0;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    // What the last load asked for: the log, its columns, unit, dates and date language.
    costview::JobLogRequest m_request;
    std::vector<int> m_widths;
    // What a read of the jobs stored since the load asks for: the load's query (columns, unit, dates, costs)
    // and options, the log's highest row id as the rows shown were read and the log file's identity then
    // (device and inode; 0 while there was none).
    std::unique_ptr<store::JobLogQuery> m_storedJobsQuery;
    store::JobLogTable::Options m_storedJobsOptions;
    long long m_lastRowId = 0;
    std::pair<unsigned long long, unsigned long long> m_logIdentity{0, 0};
    std::string m_logPath;
    // Jobs were stored while the viewer was busy: read once it is idle.
    bool m_storedJobsWaiting = false;
    // The log's and its write-ahead file's sizes and change times when last looked at; a change sets off
    // AddStoredJobs.
    QTimer* m_logPoll = nullptr;
    std::vector<long long> m_logSeen;
    void PollLog();
    int m_storedJobReads = 0;
};

} // namespace tallywick::ui
