// The price list window's table of account rules.
#include "ui/AccountRulesModel.h"

#include "ui/CTallywickUiApp.h"

#include <utility>

namespace tallywick::ui
{

namespace
{
constexpr int kFieldTexts = 71340; // document, user, computer
constexpr int kHeadingTexts = 71336;
constexpr int kEmptyRuleText = 71355;
} // namespace

// The table has kColumns columns, with headings taken from the catalogue texts starting at
// kHeadingTexts.
AccountRulesModel::AccountRulesModel(QObject* parent) : EditableRowsModel(kColumns, kHeadingTexts, parent) {}

// The position of each name equals the integer value of the matching JobField. data() shows the
// field by this index, and setData() accepts only 0 to 2 to match these three entries.
QStringList AccountRulesModel::FieldNames()
{
    return {CTallywickUiApp::Text(kFieldTexts), CTallywickUiApp::Text(kFieldTexts + 1),
            CTallywickUiApp::Text(kFieldTexts + 2)};
}

void AccountRulesModel::SetRules(const std::vector<accounting::AccountRule>& rules)
{
    Reset(rules);
}

// Works on copies, so the rows shown keep their spaces. It returns the rules with spaces and tabs
// trimmed from both ends of the pattern and account, and stops at the first bad row. The message
// shows the row counted from 1, while *row counts from 0. The column is the pattern when it is
// empty and the account otherwise, including when only Check() objects. On failure, rules holds
// the rows accepted before the bad one.
bool AccountRulesModel::Rules(std::vector<accounting::AccountRule>* rules, QString* message, int* row,
                              int* column) const
{
    rules->clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        accounting::AccountRule rule = m_rows[i];
        const auto trim = [](std::string& text) {
            text.erase(0, text.find_first_not_of(" \t"));
            // For an all-blank text, the first erase removes everything. find_last_not_of then
            // gives npos, and npos + 1 wraps to 0, so the second erase is harmless.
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

// Only the field is copied from the row it follows; the pattern and account start empty.
int AccountRulesModel::AddRow(int after)
{
    accounting::AccountRule rule;
    if (const accounting::AccountRule* previous = At(after))
        rule.field = previous->field;
    return InsertAfter(after, rule);
}

QVariant AccountRulesModel::data(const QModelIndex& index, int role) const
{
    const accounting::AccountRule* rule = At(index);
    if (!rule)
        return {};
    // kValueRole carries the field as its integer value for the field column only, and is null for
    // the others.
    if (role == kValueRole)
        return index.column() == kField ? QVariant(static_cast<int>(rule->field)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case kField:
        // A field value outside the names list shows as an empty string.
        return FieldNames().value(static_cast<int>(rule->field));
    case kPattern:
        return QString::fromStdString(rule->pattern);
    case kAccount:
        return QString::fromStdString(rule->account);
    default:
        return {};
    }
}

bool AccountRulesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    accounting::AccountRule* rule = At(index);
    if (IsReadOnly() || !rule)
        return false;
    // The field changes only through kValueRole. An EditRole edit on the field column falls to the
    // final branch and returns false.
    if (role == kValueRole && index.column() == kField) {
        const int number = value.toInt();
        if (number < 0 || number > 2)
            return false;
        rule->field = static_cast<accounting::JobField>(number);
    } else if (role == Qt::EditRole && index.column() == kPattern) {
        rule->pattern = value.toString().toStdString();
    } else if (role == Qt::EditRole && index.column() == kAccount) {
        rule->account = value.toString().toStdString();
    } else {
        return false;
    }
    // Each accepted change signals the single cell, then Edited.
    emit dataChanged(index, index);
    emit Edited();
    return true;
}

Qt::ItemFlags AccountRulesModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Cells are editable only while the model is not read-only and the index is valid.
    return IsReadOnly() || !index.isValid() ? flags : flags | Qt::ItemIsEditable;
}

} // namespace tallywick::ui
