// The version window: the program's name, its version and a short notice on white, centred on the desktop;
// a click anywhere (or Escape) closes it.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

namespace tallywick::ui
{

class CAbout : public QDialog
{
    Q_OBJECT
public:
    // Control identifiers and catalogue texts.
    static constexpr int kName = 1035;
    static constexpr int kVersion = 1036;
    static constexpr int kNotice = 1037;
    static constexpr int kVersionLabelText = 70001;
    static constexpr int kNoticeText = 70000;
    static constexpr int kWidth = 370;
    static constexpr int kHeight = 120;

    explicit CAbout(QWidget* parent = nullptr);

    // The version text "%s %d.%02d" of label and a file version "a.b.c.d": the third number is added to
    // the first two read as one 32-bit value (a in the high, b in the low 16 bits), and the sum's two
    // halves are shown. "1.10.0.0" gives "label 1.10", "1.2.3.0" gives "label 1.05". A version that cannot
    // be read counts as a sum of 0.
    static QString MakeVersionText(const QString& label, const std::string& fileVersion);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace tallywick::ui
