// The totals window: jobs, paper area, ink per colour, print time and cost per day, week or month and per
// printer, account or media, over the watched printers' job logs, optionally between two dates; the missed
// and not-costed jobs as a warning; a chart of cost per period stacked by printer or account and one of ink
// per colour; saved as CSV, printed or saved as a PDF report. The sums come from the accounting core, added
// up on a thread of its own so the window stays responsive; the main window makes it (0x470) and keeps one.
#pragma once

#include "accounting/CostTotals.h"
#include "costview/TotalsSources.h"
#include "costview/TotalsTable.h"
#include "ui/CBgColorDialog.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QPushButton;
class QTableView;

namespace tallywick::ui
{

class TotalsReport;
class TotalsTableModel;

class CTotalsDlg : public CBgColorDialog
{
    Q_OBJECT
public:
    // Controls.
    static constexpr int kPeriodLabel = 1300;
    static constexpr int kPeriod = 1301;
    static constexpr int kGroupLabel = 1302;
    static constexpr int kGroup = 1303;
    static constexpr int kRangeCheck = 1304;
    static constexpr int kFrom = 1305;
    static constexpr int kToLabel = 1306;
    static constexpr int kTo = 1307;
    static constexpr int kAddUp = 1308;
    static constexpr int kWarning = 1309;
    static constexpr int kTable = 1310;
    static constexpr int kStackLabel = 1311;
    static constexpr int kStack = 1312;
    static constexpr int kCostChart = 1313;
    static constexpr int kInkChart = 1314;
    static constexpr int kSaveCsv = 1315;
    static constexpr int kPrint = 1316;
    static constexpr int kSavePdf = 1317;
    static constexpr int kPriceList = 1318;
    static constexpr int kClose = 1319;

    explicit CTotalsDlg(QWidget* parent = nullptr);
    ~CTotalsDlg() override;

    // The logs to add up; by default the main window's watched printers (0x442). Tests give their own.
    void SetSources(std::vector<costview::TotalsSource> sources);
    // Shows the window and adds up.
    void Open();
    // Adds up again with the chosen period and dates (on a thread of its own; the result comes back to the
    // window's loop). A run under way is stopped first.
    void Compute();
    bool IsComputing() const { return m_computing; }

    // The choices, as the combo boxes hold them.
    void SetPeriod(accounting::TotalsPeriod period);
    void SetGroup(costview::TotalsGroup group);
    void SetStack(costview::TotalsGroup group);
    void SetRange(const QDate& from, const QDate& to); // a null date clears the range

    bool SaveCsv();
    bool SavePdf();
    void Print();
    // The report as it would be printed.
    TotalsReport MakeReport() const;

    const costview::TotalsTable& Table() const;
    QChart* CostChart() const { return m_costChart; }
    QChart* InkChart() const { return m_inkChart; }
    QString WarningText() const;
    TotalsTableModel* Model() const { return m_model; }
    // Milliseconds from Open to the first paint of a chart with figures; -1 until then.
    qint64 FirstChartPaintedMs() const { return m_firstChartMs; }

    // Prints on printer; by default a print dialog asks where. Tests and the report bench answer it.
    static void SetPrinterChooser(std::function<bool(QPrinter&, QWidget*)> chooser);

signals:
    // A run of Compute ended and the table and charts show it.
    void Computed();
    void FirstChartPainted(qint64 ms);

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    std::vector<costview::TotalsSource> SourcesFromMainWindow() const;
    void Finish(std::shared_ptr<accounting::CostTotals> totals, std::vector<std::string> errors);
    void ShowTotals();
    void FillCharts();
    void StopWorker();
    // The save dialog's answer (a name without extension gets it), or "" for Cancel.
    QString AskSavePath(int captionText, const QString& extension, const QString& filter);
    void ShowFailure(int text, const QString& why);
    accounting::TotalsPeriod Period() const;
    costview::TotalsGroup Group() const;
    costview::TotalsGroup Stack() const;

    std::vector<costview::TotalsSource> m_sources;
    bool m_sourcesGiven = false;
    std::shared_ptr<accounting::CostTotals> m_totals;
    std::vector<std::string> m_errors;
    costview::TotalsTable m_stackTable; // the totals by the chart's stacking
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_computing = false;
    bool m_again = false;

    QComboBox* m_period = nullptr;
    QComboBox* m_group = nullptr;
    QCheckBox* m_rangeCheck = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QPushButton* m_addUp = nullptr;
    QLabel* m_warning = nullptr;
    QTableView* m_table = nullptr;
    TotalsTableModel* m_model = nullptr;
    QComboBox* m_stack = nullptr;
    QChartView* m_costView = nullptr;
    QChartView* m_inkView = nullptr;
    QChart* m_costChart = nullptr;
    QChart* m_inkChart = nullptr;
    QList<QPushButton*> m_needTotals;

    QElapsedTimer m_sinceOpen;
    qint64 m_firstChartMs = -1;
};

} // namespace tallywick::ui
