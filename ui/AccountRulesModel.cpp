// The price list window's table of account rules.
#include "ui/AccountRulesModel.h"

#include "ui/CTallywickUiApp.h"

#include <algorithm>

namespace tallywick::ui
{

namespace
{
constexpr int kFieldTexts = 71340; // document, user, computer
constexpr int kHeadingTexts = 71336;
constexpr int kEmptyRuleText = 71355;
} // namespace

AccountRulesModel::AccountRulesModel(QObject* parent) : QAbstractTableModel(parent) {}

QStringList AccountRulesModel::FieldNames()
{
    return {CTallywickUiApp::Text(kFieldTexts), CTallywickUiApp::Text(kFieldTexts + 1),
            CTallywickUiApp::Text(kFieldTexts + 2)};
}

void AccountRulesModel::SetRules(const std::vector<accounting::AccountRule>& rules)
{
    beginResetModel();
    m_rows = rules;
    endResetModel();
}

bool AccountRulesModel::Rules(std::vector<accounting::AccountRule>* rules, QString* message, int* row,
                              int* column) const
{
    rules->clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        accounting::AccountRule rule = m_rows[i];
        const auto trim = [](std::string& text) {
            text.erase(0, text.find_first_not_of(" \t"));
            text.erase(text.find_last_not_of(" \t") + 1);
        };
        trim(rule.pattern);
        trim(rule.account);
        if (rule.pattern.empty() || rule.account.empty() || !accounting::AccountRules::Check(rule).empty()) {
            *message = CTallywickUiApp::Text(kEmptyRuleText).arg(i + 1);
            *row = static_cast<int>(i);
            *column = rule.pattern.empty() ? kPattern : kAccount;
            return false;
        }
        rules->push_back(std::move(rule));
    }
    return true;
}

int AccountRulesModel::AddRow(int after)
{
    const int count = static_cast<int>(m_rows.size());
    const int at = after < 0 ? count : std::min(after + 1, count);
    accounting::AccountRule rule;
    if (after >= 0 && after < count)
        rule.field = m_rows[static_cast<size_t>(after)].field;
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, rule);
    endInsertRows();
    emit Edited();
    return at;
}

void AccountRulesModel::RemoveRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(m_rows.size()))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    if (!rows.isEmpty())
        emit Edited();
}

int AccountRulesModel::MoveRow(int row, int step)
{
    const int to = row + step;
    if (row < 0 || to < 0 || row >= static_cast<int>(m_rows.size()) || to >= static_cast<int>(m_rows.size()))
        return -1;
    // Qt's move names the place before which the row lands.
    beginMoveRows({}, row, row, {}, step > 0 ? to + 1 : to);
    std::swap(m_rows[static_cast<size_t>(row)], m_rows[static_cast<size_t>(to)]);
    endMoveRows();
    emit Edited();
    return to;
}

int AccountRulesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AccountRulesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant AccountRulesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const accounting::AccountRule& rule = m_rows[static_cast<size_t>(index.row())];
    if (role == kValueRole)
        return index.column() == kField ? QVariant(static_cast<int>(rule.field)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case kField:
        return FieldNames().value(static_cast<int>(rule.field));
    case kPattern:
        return QString::fromStdString(rule.pattern);
    case kAccount:
        return QString::fromStdString(rule.account);
    default:
        return {};
    }
}

bool AccountRulesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (m_readOnly || !index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return false;
    accounting::AccountRule& rule = m_rows[static_cast<size_t>(index.row())];
    if (role == kValueRole && index.column() == kField) {
        const int number = value.toInt();
        if (number < 0 || number > 2)
            return false;
        rule.field = static_cast<accounting::JobField>(number);
    } else if (role == Qt::EditRole && index.column() == kPattern) {
        rule.pattern = value.toString().toStdString();
    } else if (role == Qt::EditRole && index.column() == kAccount) {
        rule.account = value.toString().toStdString();
    } else {
        return false;
    }
    emit dataChanged(index, index);
    emit Edited();
    return true;
}

QVariant AccountRulesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return {};
    // Rows are numbered as the messages about them name them.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section >= kColumns)
        return {};
    return CTallywickUiApp::Text(kHeadingTexts + section);
}

Qt::ItemFlags AccountRulesModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return m_readOnly || !index.isValid() ? flags : flags | Qt::ItemIsEditable;
}

} // namespace tallywick::ui
