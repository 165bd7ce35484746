// The price list window's table of account rules, in the order they are tried: the field of the job they
// look at, the pattern and the account it gives.
#pragma once

#include "accounting/AccountRules.h"

#include <QAbstractTableModel>

#include <vector>

namespace tallywick::ui
{

class AccountRulesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { kField, kPattern, kAccount, kColumns };
    static constexpr int kValueRole = Qt::UserRole + 1;

    explicit AccountRulesModel(QObject* parent = nullptr);

    void SetRules(const std::vector<accounting::AccountRule>& rules);
    // The rules, checked; false with the message and the row and column at fault.
    bool Rules(std::vector<accounting::AccountRule>* rules, QString* message, int* row, int* column) const;
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int AddRow(int after);
    void RemoveRows(QList<int> rows);
    // Moves a rule one place up (-1) or down (1); returns its new row, or -1 when it cannot move.
    int MoveRow(int row, int step);
    const std::vector<accounting::AccountRule>& Rows() const { return m_rows; }

    static QStringList FieldNames();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void Edited();

private:
    std::vector<accounting::AccountRule> m_rows;
    bool m_readOnly = false;
};

} // namespace tallywick::ui
