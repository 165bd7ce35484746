// A table cell edited by choosing one of a few named values (a price's kind, a rule's field): a combo box
// over the names, writing the chosen number to the model's value role.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace tallywick::ui
{

class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // names[i] stands for the value i; valueRole is where the model keeps and takes the number.
    ChoiceDelegate(QStringList names, int valueRole, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QStringList m_names;
    int m_valueRole;
};

} // namespace tallywick::ui
