// The in-place editor of CQuickList: a one-line edit field over a cell that says how the edit ended (Enter,
// Escape, or losing the focus).
#pragma once

#include <QLineEdit>

namespace tallywick::ui
{

class CQuickEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CQuickEdit(QWidget* parent = nullptr);

signals:
    // key: 13 for Enter or Return, 27 for Escape.
    void KeyEnded(int key);
    void FocusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace tallywick::ui
