// The window side of the application object: catalogue fonts, window operations and message boxes.
#include "ui/CTallywickUiApp.h"

#include "app/FontEntry.h"
#include "app/TextCatalogue.h"
#include "ui/CTallywickDlg.h"
#include "ui/DialogControls.h"
#include "ui/MessageBox.h"
#include "ui/QtMessagePump.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace tallywick::ui
{

CTallywickUiApp::CTallywickUiApp() : m_pump(std::make_unique<QtMessagePump>())
{
    Messages().SetMessageHandler([](int number, const std::string& title, const std::string& text,
                                    app::MessageBoxes::MessageStyle style, void* owner) {
        return MessageBox::Show(static_cast<QWidget*>(owner), number, QString::fromStdString(title),
                                QString::fromStdString(text), style);
    });
    // A stop that gives up the worker's box closes it, so the box's own loop ends once the stop is done.
    Messages().SetOpenBoxesCloser([] { MessageBox::CloseOpenBoxes(MessageBox::kOk); });
}

// The main window is destroyed first, while the message handler and the fonts still exist, so
// anything it does while closing can still show catalogue messages and use text fonts.
CTallywickUiApp::~CTallywickUiApp()
{
    DestroyMainWindow();
    Messages().SetMessageHandler(nullptr);
    ReleaseFonts();
}

// The dynamic_cast yields nullptr when there is no current application or when it is not this
// window-side kind.
CTallywickUiApp* CTallywickUiApp::GetCurrent()
{
    return dynamic_cast<CTallywickUiApp*>(app::CTallywickApp::GetCurrent());
}

QString CTallywickUiApp::Text(int number)
{
    return QString::fromStdString(app::TextCatalogue::GetText(number));
}

bool CTallywickUiApp::CreateMainWindow()
{
    m_mainDialog = std::make_unique<CTallywickDlg>();
    // Also true when Create failed but the window is exiting: the quit is already posted, so the
    // loop starts, ends at once, and the program ends through ExitInstance.
    return m_mainDialog->Create() || m_mainDialog->IsExiting();
}

void CTallywickUiApp::DestroyMainWindow()
{
    m_mainDialog.reset();
    // The application's window pointer and message target are cleared once the dialog itself is
    // gone.
    SetMainWindow(nullptr);
    SetMainWindowTarget(0);
}

void CTallywickUiApp::HoldMessagePump(bool held)
{
    m_pump->SetHeld(held);
}

int CTallywickUiApp::GetPixelsPerInch() const
{
    // A positive value fixed by SetPixelsPerInch wins. Otherwise the screen's logical DPI is
    // rounded, for example 96.4 becomes 96.
    if (m_pixelsPerInch > 0)
        return m_pixelsPerInch;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    return 96;
}

app::FontEntry::Description CTallywickUiApp::Describe(const QFont& font) const
{
    app::FontEntry::Description description;
    description.face = font.family().toStdString();
    // A negative height marks a character height in pixels. A point size is converted first: 9 pt
    // at 96 ppi gives lround(9 * 96 / 72) = 12, stored as -12.
    if (font.pixelSize() > 0)
        description.height = -font.pixelSize();
    else
        description.height = -static_cast<int>(std::lround(font.pointSizeF() * GetPixelsPerInch() / 72.0));
    description.weight = font.weight();
    description.italic = font.italic();
    description.underline = font.underline();
    return description;
}

QFont CTallywickUiApp::MakeFont(const app::FontEntry::Description& description) const
{
    // Attributes that the description does not carry come from the base font once it exists, and
    // from the application's default font before that.
    QFont font = m_baseFont ? *m_baseFont : QApplication::font();
    font.setFamily(QString::fromStdString(description.face));
    // The height is the character height in pixels; Qt scales pixel sizes with the desktop's scale factor.
    if (description.height != 0)
        font.setPixelSize(std::abs(description.height));
    font.setWeight(static_cast<QFont::Weight>(description.weight));
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    return font;
}

void CTallywickUiApp::CreateBaseFont(const QFont& dialogFont)
{
    app::FontEntry::Description base = Describe(dialogFont);
    app::FontEntry entry;
    if (app::FontEntry::Read(app::FontEntry::kBaseFontNumber, &entry))
        base = entry.ApplyTo(base, GetPixelsPerInch());
    // The base font is set to the dialog font first so that MakeFont builds on the dialog font
    // rather than on an older base font or the application default.
    m_baseFont = dialogFont;
    m_baseFont = MakeFont(base);
}

const QFont& CTallywickUiApp::GetBaseFont()
{
    // The first request without a base font builds one from the application's default font.
    if (!m_baseFont)
        CreateBaseFont(QApplication::font());
    return *m_baseFont;
}

const QFont& CTallywickUiApp::GetTextFont(int number)
{
    const QFont& base = GetBaseFont();
    app::FontEntry::Description font;
    // When the number has no usable entry, the base font itself is shared.
    if (!app::FontEntry::Apply(number, GetPixelsPerInch(), Describe(base), &font))
        return base;
    // Text numbers whose entries yield the same height, weight, italic and underline share one
    // cached QFont.
    const std::string key =
        app::FontEntry::CacheKey(font.height, font.weight, font.italic ? 1 : 0, font.underline ? 1 : 0);
    if (const auto found = m_fontCache.find(key); found != m_fontCache.end())
        return *found->second;
    // Each QFont is held by its own unique_ptr, so its address stays fixed when the vector grows;
    // the cache map and the returned references point at it.
    m_fontList.push_back(std::make_unique<QFont>(MakeFont(font)));
    m_fontCache[key] = m_fontList.back().get();
    return *m_fontList.back();
}

void CTallywickUiApp::ReleaseFonts()
{
    m_fontCache.clear();
    m_fontList.clear();
    m_baseFont.reset();
}

void CTallywickUiApp::SetControlTexts(QWidget* dialog, const int* ids, const int* numbers, int count)
{
    // Controls the dialog lacks and numbers of -1 are skipped, leaving those controls' texts
    // unchanged.
    for (int i = 0; i < count; ++i)
        if (QWidget* control = DialogControls::Find(dialog, ids[i]); control && numbers[i] != -1)
            DialogControls::SetText(control, Text(numbers[i]));
}

void CTallywickUiApp::SetControlFonts(QWidget* dialog, const int* ids, const int* numbers, int count)
{
    for (int i = 0; i < count; ++i)
        if (QWidget* control = DialogControls::Find(dialog, ids[i])) {
            control->setFont(GetTextFont(numbers[i]));
            control->update();
        }
}

void CTallywickUiApp::MoveControls(QWidget* dialog, const int* ids, const ControlRect* rects, int count)
{
    for (int i = 0; i < count; ++i)
        if (QWidget* control = DialogControls::Find(dialog, ids[i])) {
            const ControlRect& r = rects[i];
            // The table holds edges, so width and height are differences: left 10, right 110 gives
            // width 100.
            control->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            control->update();
        }
}

} // namespace tallywick::ui
