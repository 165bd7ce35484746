// A table cell edited by choosing a named value.
#include "ui/ChoiceDelegate.h"

#include <QComboBox>

namespace tallywick::ui
{

ChoiceDelegate::ChoiceDelegate(QStringList names, int valueRole, QObject* parent)
    : QStyledItemDelegate(parent), m_names(std::move(names)), m_valueRole(valueRole)
{
}

QWidget* ChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->addItems(m_names);
    // The choice is taken as soon as it is made, so a keyboard user needs no extra key.
    connect(box, &QComboBox::activated, this,
            [this, box] { emit const_cast<ChoiceDelegate*>(this)->commitData(box); });
    return box;
}

void ChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(index.data(m_valueRole).toInt());
}

void ChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentIndex(), m_valueRole);
}

} // namespace tallywick::ui
