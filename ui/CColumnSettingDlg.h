// The column settings dialog: which column kinds the job log viewers show and in what order, for every
// viewer and printer at once ("Item%02dOrder" of the per-user settings). The main window opens it for a
// viewer (0x434) and destroys it when it reports its end (0x402: wParam 1 OK, 2 Cancel); it never closes
// itself.
#pragma once

#include "ui/CBgColorDialog.h"

#include <vector>

class QListView;
class QPushButton;
class QStandardItemModel;

namespace tallywick::ui
{

class CColumnSettingDlg : public CBgColorDialog
{
    Q_OBJECT
public:
    // Control identifiers.
    static constexpr int kShownLabel = 1002;
    static constexpr int kHiddenLabel = 1003;
    static constexpr int kShownList = 1004;
    static constexpr int kHiddenList = 1005;
    static constexpr int kAddButton = 1006;
    static constexpr int kUpButton = 1007;
    static constexpr int kRemoveButton = 1008;
    static constexpr int kDownButton = 1009;
    static constexpr int kOkButton = 1;
    static constexpr int kCancelButton = 2;
    // Column kinds 1 to 18 take part (identifier 19, the media code, is never a column), then the account
    // and cost columns (20, 21), hidden by default.
    static constexpr int kKinds = 18;

    explicit CColumnSettingDlg(QWidget* parent = nullptr);

    // Lays the dialog out, fills both lists from the stored orders and shows it modeless.
    bool Create();

    // The identifiers of a list in its order.
    std::vector<int> ShownKinds() const;
    std::vector<int> HiddenKinds() const;

public slots:
    // OK: stores the order and reports OK to the main window.
    void accept() override;
    // Cancel, Escape or the close box: reports Cancel to the main window; nothing is stored.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Fill();
    void UpdateButtons();
    // Moves the selected items of from to the end of to, in their order.
    void MoveSelected(QListView* from, QStandardItemModel* fromModel, QStandardItemModel* toModel);
    void MoveCurrent(int step);
    static std::vector<int> KindsOf(const QStandardItemModel* model);

    QStandardItemModel* m_shown = nullptr;
    QStandardItemModel* m_hidden = nullptr;
    QListView* m_shownList = nullptr;
    QListView* m_hiddenList = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tallywick::ui
