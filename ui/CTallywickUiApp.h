// The application object with its window side: the fonts of the text catalogue (base font and per-text
// font cache), the window operations that set controls' texts, fonts and places from tables by control
// identifier, the catalogue message box on Qt, and the Qt loop driving the thread's window messages.
//
// Every window reaches it as CTallywickUiApp::GetCurrent(). A test makes one (after its QApplication) and
// uses the window operations without starting the program.
#pragma once

#include "app/CTallywickApp.h"
#include "app/FontEntry.h"

#include <QFont>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tallywick::ui
{

class CTallywickDlg;
class QtMessagePump;

// A control's place in a dialog, in the layout tables' form: pixels of the dialog's client area.
struct ControlRect {
    int left;
    int top;
    int right;
    int bottom;
};

class CTallywickUiApp : public app::CTallywickApp
{
public:
    // Make it on the user-interface thread once the QApplication exists: it drives the thread's message
    // queue from the Qt loop and shows every catalogue message through MessageBox.
    CTallywickUiApp();
    ~CTallywickUiApp() override;

    // The current application as the window side, or nullptr when there is none (or it is windowless).
    static CTallywickUiApp* GetCurrent();

    // A catalogue text as a Qt string (UTF-8 catalogue).
    static QString Text(int number);

    // ---- Fonts of the catalogue ----
    // Makes the base font: dialogFont with the "L_Font.ini" entry 999999 applied (unchanged when there is
    // none). The main window calls it once with its dialog font; until then the application's default font
    // serves as the dialog font.
    void CreateBaseFont(const QFont& dialogFont);
    const QFont& GetBaseFont();
    // The font for text number: the base font with the number's entry applied (height from the size and the
    // screen's pixels per inch, weight, italic, underline), shared through a cache keyed by those four
    // values; the base font itself when the number has no usable entry. The reference stays valid until the
    // fonts are released at exit.
    const QFont& GetTextFont(int number);
    // Pixels per logical inch (vertical) that font sizes are worked out for: the primary screen's, 96
    // without one. SetPixelsPerInch fixes it (tests); 0 goes back to the screen's.
    int GetPixelsPerInch() const;
    void SetPixelsPerInch(int pixelsPerInch) { m_pixelsPerInch = pixelsPerInch; }
    // How many distinct fonts the cache holds.
    int GetCachedFontCount() const { return static_cast<int>(m_fontList.size()); }

    // ---- Window operations on tables of (control identifier, value) pairs ----
    // For each pair whose control dialog has (DialogControls) and whose number is not -1: the control's text
    // becomes GetText(number).
    static void SetControlTexts(QWidget* dialog, const int* ids, const int* numbers, int count);
    // For each pair whose control exists: the control's font becomes GetTextFont(number), and it repaints.
    void SetControlFonts(QWidget* dialog, const int* ids, const int* numbers, int count);
    // For each pair whose control exists: the control takes the rectangle (width right - left, height
    // bottom - top) and repaints.
    static void MoveControls(QWidget* dialog, const int* ids, const ControlRect* rects, int count);

    // Holds back (or releases) the delivery of the program's window messages by the Qt loop.
    void HoldMessagePump(bool held);

    // ---- The main window ----
    // The hidden main window: owner of dialogs that have no other owner. nullptr until one exists.
    QWidget* GetMainWindow() const { return m_mainWindow; }
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    // The program's main window, made by InitInstance; nullptr before and after.
    CTallywickDlg* GetMainDialog() const { return m_mainDialog.get(); }

    // ---- The open job log viewers ----
    // Whether a viewer of printerName is open, as the main window answers through the query it sets; false
    // while none is set. The printer list asks it when it rebuilds its ticks.
    bool IsViewerOpen(const std::string& printerName) const
    {
        return m_viewerQuery && m_viewerQuery(printerName);
    }
    void SetViewerQuery(std::function<bool(const std::string&)> query) { m_viewerQuery = std::move(query); }

protected:
    // Makes the main window and runs its start-up. When the start-up ended the program instead (no
    // supported printer, the first settings left), the quit is already posted: true, so that the loop runs,
    // ends at once and the program ends through ExitInstance.
    bool CreateMainWindow() override;
    void DestroyMainWindow() override;
    // Deletes every cached font and the base font (last step of the window side at exit).
    void ReleaseFonts() override;

private:
    QFont MakeFont(const app::FontEntry::Description& description) const;
    app::FontEntry::Description Describe(const QFont& font) const;

    std::unique_ptr<QtMessagePump> m_pump;
    std::unique_ptr<CTallywickDlg> m_mainDialog;
    std::optional<QFont> m_baseFont;
    std::map<std::string, QFont*> m_fontCache;
    std::vector<std::unique_ptr<QFont>> m_fontList;
    int m_pixelsPerInch = 0;
    QWidget* m_mainWindow = nullptr;
    std::function<bool(const std::string&)> m_viewerQuery;
};

} // namespace tallywick::ui
