// The price list and accounts window: the machine-wide price list (currency, prices with the day each holds
// from) and the account rules, edited as tables with Add, Remove, Up and Down, checked before they are saved,
// with CSV import and export of the prices. Only a user who may change the machine-wide settings may save;
// others see both read-only. The main window makes it (0x471) and keeps one at a time.
#pragma once

#include "ui/CBgColorDialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace tallywick::ui
{

class AccountRulesModel;
class PriceListModel;

class CPriceListDlg : public CBgColorDialog
{
    Q_OBJECT
public:
    // Controls.
    static constexpr int kTabs = 1400;
    static constexpr int kCurrencyLabel = 1401;
    static constexpr int kCurrency = 1402;
    static constexpr int kDecimalsLabel = 1403;
    static constexpr int kDecimals = 1404;
    static constexpr int kPriceNote = 1405;
    static constexpr int kPriceTable = 1406;
    static constexpr int kAddPrice = 1407;
    static constexpr int kRemovePrice = 1408;
    static constexpr int kImportCsv = 1409;
    static constexpr int kExportCsv = 1410;
    static constexpr int kRuleNote = 1411;
    static constexpr int kRuleTable = 1412;
    static constexpr int kAddRule = 1413;
    static constexpr int kRemoveRule = 1414;
    static constexpr int kRuleUp = 1415;
    static constexpr int kRuleDown = 1416;
    static constexpr int kReadOnlyNote = 1417;
    static constexpr int kSave = 1418;
    static constexpr int kClose = 1419;

    explicit CPriceListDlg(QWidget* parent = nullptr);
    ~CPriceListDlg() override;

    // Reads the installation's price list and account rules; shows the window.
    void Open();

    // Checks both tables; on a fault shows its message, selects the cell and returns false. Otherwise
    // writes both files; false (after a message) when they cannot be written or the user may not.
    bool Save();
    // Prices from a CSV file chosen by the user (they replace the table's prices), and to one.
    void ImportCsv();
    void ExportCsv();

    bool IsReadOnly() const { return m_readOnly; }
    bool IsModified() const { return m_modified; }
    PriceListModel* Prices() const { return m_prices; }
    AccountRulesModel* Rules() const { return m_rules; }
    QLineEdit* CurrencyEdit() const { return m_currency; }
    QSpinBox* DecimalsBox() const { return m_decimals; }

    // Whether this user may change the machine-wide settings; by default the same test as the watch
    // settings'. Tests answer it.
    static void SetMayChangeSettings(std::function<bool()> query);
    // Called after every successful save (the main window then has the viewers and the totals recompute).
    void SetSavedHook(std::function<void()> hook) { m_saved = std::move(hook); }

public slots:
    // Close: asks before dropping unsaved changes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void SetReadOnly(bool readOnly);
    void Load();
    void ShowText(const QString& text, bool error);
    void MarkModified() { m_modified = true; }
    QList<int> SelectedRows(QTableView* view) const;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_currency = nullptr;
    QSpinBox* m_decimals = nullptr;
    QTableView* m_priceView = nullptr;
    QTableView* m_ruleView = nullptr;
    PriceListModel* m_prices = nullptr;
    AccountRulesModel* m_rules = nullptr;
    QLabel* m_readOnlyNote = nullptr;
    QList<QWidget*> m_editing; // the controls that change something, disabled read-only
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_loading = false;
    std::function<void()> m_saved;
};

} // namespace tallywick::ui
