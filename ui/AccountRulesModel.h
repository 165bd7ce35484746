// The price list window's table of account rules, in the order they are tried: the field of the job they
// look at, the pattern and the account it gives.
#pragma once

#include "accounting/AccountRules.h"
#include "ui/EditableRowsModel.h"

namespace tallywick::ui
{

class AccountRulesModel : public EditableRowsModel<accounting::AccountRule>
{
    Q_OBJECT
public:
    enum Column { kField, kPattern, kAccount, kColumns };
    static constexpr int kValueRole = Qt::UserRole + 1;

    explicit AccountRulesModel(QObject* parent = nullptr);

    void SetRules(const std::vector<accounting::AccountRule>& rules);
    // The rules, checked; false with the message and the row and column at fault.
    bool Rules(std::vector<accounting::AccountRule>* rules, QString* message, int* row, int* column) const;
    // A new rule after row (at the end for -1), on the same field; returns its index.
    int AddRow(int after);

    static QStringList FieldNames();

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

} // namespace tallywick::ui
