// The printer list: one row per watched printer with a check box that opens (ticked) or closes (unticked)
// that printer's job log viewer, and the printer's status from the collector's records (state, last
// collection, jobs stored and missed today; each of these columns can be hidden from the header's menu).
// Rows in error or not answering are coloured; a click on a heading sorts by that column. The rows are drawn
// from memory only: the list reads the status records of the collection session, never a file per row. The
// main window runs it modal; the two speak only through window messages: the list asks for the printer
// entries (0x442) and whether the column settings dialog exists (0x431), posts 0x443 / 0x403 to open or close
// a viewer and 0x430 / 0x432 for the watch settings and the version window, and learns of closed viewers
// (0x403), refused closes (0x444), reloads (0x422) and redraws (0x421).
#pragma once

#include "comm/PrinterStatus.h"
#include "platform/messages/MessageTarget.h"
#include "ui/CBgColorDialog.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace tallywick::comm
{
class CPtrListDLLFunc;
class PrinterStatusBoard;
}

namespace tallywick::ui
{

class CQuickList;

class CPrinterListDlg : public CBgColorDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Controls.
    static constexpr int kList = 1192;
    static constexpr int kClose = 1193;
    // The line that says where the printer queues come from (left of Close).
    static constexpr int kSourceLine = 1194;
    // Menu commands.
    static constexpr int kSettingCommand = 32786;
    static constexpr int kCloseCommand = 32777;
    static constexpr int kVersionCommand = 32790;
    // The accounting windows (the tray menu's commands of the same meaning).
    static constexpr int kTotalsCommand = 32800;
    static constexpr int kPriceListCommand = 32801;

    // Sizes in pixels.
    static constexpr int kDefaultWidth = 550;
    static constexpr int kDefaultHeight = 350;
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 200;
    static constexpr int kMinimumColumnWidth = 25;
    static constexpr int kMaximumColumnWidth = 1000;

    // Per-user settings section and the columns' default widths.
    static constexpr const char* kSection = "PrinterList";
    static constexpr int kDefaultColumnWidths[2] = {150, 385};
    // The status columns after the tick and the name, their default widths, and the key that lists the ones
    // shown (their numbers, e.g. "2345"; missing: all).
    enum Column { kTickColumn = 0, kNameColumn, kStateColumn, kCollectedColumn, kJobsColumn, kMissedColumn };
    static constexpr int kColumnCount = 6;
    static constexpr int kDefaultStatusWidths[4] = {300, 130, 100, 110};
    static constexpr const char* kShownColumnsKey = "StatusColumns";
    // Row colours (0xRRGGBB): a printer in error, one that does not answer.
    static constexpr std::uint32_t kErrorColour = 0xFFC8C8;
    static constexpr std::uint32_t kNotAnsweringColour = 0xFFE9A8;
    // How often the status records are looked at (a redraw only when they changed).
    static constexpr int kStatusRefreshMs = 1000;

    explicit CPrinterListDlg(QWidget* parent = nullptr);
    ~CPrinterListDlg() override;

    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // Copies the entries' printer names and rebuilds the open flags from the viewers the main window has
    // open.
    void RefreshNames();
    // The open flags afresh from the viewers the main window has open.
    void RefreshTicks();
    // Sets the list's row count to the names' and redraws the visible rows.
    void RefreshCount();

    // Close: saves the place, the size and the column widths, then ends the modal run with Rejected. The
    // Close button, menu entry, Escape, the close box and the main window's shutdown all come here.
    void reject() override;

    // Where the printer queues come from, as a catalogue text number (0 for nothing to say); the line left
    // of Close shows that text. Unset, the line stays empty.
    static void SetPrinterSourceQuery(std::function<int()> query);
    // The status records the list shows: the main window's collection session's. Unset (or nullptr), the
    // status columns stay empty.
    static void SetStatusQuery(std::function<const comm::PrinterStatusBoard*()> query);

    // Sorts the rows by the column, ascending or not (a click on its heading does the same, turning the order
    // over on a second click).
    void SortBy(int column, bool ascending);
    // Shows or hides a status column (the tick and the name are always shown) and keeps the choice.
    void ShowColumn(int column, bool shown);
    // Takes the status records afresh when they changed; true when they did.
    bool RefreshStatus();

    // ---- State, for tests ----
    CQuickList* GetList() const { return m_list; }
    QMenuBar* GetMenuBar() const { return m_menuBar; }
    QMenu* GetFileMenu() const { return m_fileMenu; }
    QMenu* GetViewMenu() const { return m_viewMenu; }
    const std::vector<std::string>& GetNames() const { return m_names; }
    // The printer name shown in a row (as sorted); empty for a row that does not exist.
    std::string NameAt(int row) const;
    // The texts and colour the row's cells are drawn with.
    QString CellText(int row, int column);
    std::uint32_t RowColour(int row) const;
    // 1 while the row's viewer is open, 0 otherwise; -1 for a row that does not exist.
    int GetOpenFlag(int row) const;
    bool IsClickPending() const { return m_clickPending; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceWindow();
    void Layout();
    void SaveGeometry();
    void OnItemRequest(void* request);
    void OnClick(const void* report);
    void OnEndEdit(const void* result);
    // Flips the row's open flag and asks the main window to open or close the viewer.
    void ToggleRow(int row);
    void OpenRow(int row);
    void ClampColumn(int column, int width);
    int FindName(const char* printerName) const;
    void PostToMain(std::uint32_t id, int row);
    // The printer's index behind a row, or -1.
    int IndexAt(int row) const;
    void Sort();
    // The status columns as checkable actions, as they are shown now.
    void FillColumnMenu(QMenu* menu);
    void ShowColumnMenu(const QPoint& at);
    void SaveShownColumns();
    const comm::PrinterStatus* StatusOf(size_t index) const;

    CQuickList* m_list = nullptr;
    std::vector<int> m_openFlags;
    // The ticks the user set whose request the main window has not handled yet: printer name -> the
    // request's number and the flag asked for. A refresh in between keeps them.
    std::map<std::string, std::pair<std::uint64_t, int>> m_requested;
    std::uint64_t m_requestCount = 0;
    bool m_clickPending = false;
    QIcon m_icon;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, size_t> m_nameIndex;
    // Display row -> index into m_names, in the chosen sort.
    std::vector<int> m_order;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    // The status records by printer index (empty when unknown), and the board's change count they are of.
    std::vector<std::optional<comm::PrinterStatus>> m_statuses;
    std::uint64_t m_statusVersion = ~std::uint64_t{0};
    const comm::PrinterStatusBoard* m_statusBoard = nullptr;
    QString m_neverText;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_sourceLine = nullptr;
};

} // namespace tallywick::ui
