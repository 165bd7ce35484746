// Font entry parsing and the height formula.
#include "app/FontEntry.h"

#include "app/Installation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tallywick::app {

int FontEntry::Parse(const std::string& text, FontEntry* entry)
{
    // Blanks are removed first, so "12, 700" reads like "12,700"; strtol alone would stop at a
    // blank before a comma.
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t')
            compact += c;
    int fields[4] = {0, 0, 0, 0};
    int read = 0;
    const char* at = compact.c_str();
    while (read < 4) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            break;
        fields[read++] = static_cast<int>(value);
        // Stops at the first character other than ",": "12,700,x" reads two fields, and the rest
        // stay 0.
        if (*end != ',')
            break;
        at = end + 1;
    }
    if (entry)
        *entry = FontEntry {fields[0], fields[1], fields[2], fields[3]};
    return read;
}

bool FontEntry::Read(int number, FontEntry* entry)
{
    char key[32];
    // The key is "00" and the number padded to six digits: 5 gives "00000005".
    std::snprintf(key, sizeof key, "00%06d", number);
    std::string text;
    Installation::ReadSettingText("L_Font.ini", key, std::nullopt, text);
    FontEntry parsed;
    Parse(text, &parsed);
    // A missing key or text that is not a number leaves size 0, and the entry is unusable.
    if (parsed.size <= 0)
        return false;
    if (entry)
        *entry = parsed;
    return true;
}

int FontEntry::MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const int64_t p = product < 0 ? -product : product;
    const int64_t d = c < 0 ? -static_cast<int64_t>(c) : c;
    // Rounds half away from zero: MulDiv(3, 1, 2) gives 2, and MulDiv(-3, 1, 2) gives -2.
    const int64_t q = (p + d / 2) / d;
    const int64_t result = negative ? -q : q;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int>(result);
}

int FontEntry::Height(int size, int pixelsPerInch)
{
    const int p = pixelsPerInch > 0 ? pixelsPerInch : 96;
    // For size 12 at 120 pixels per inch, MulDiv gives 20, then (1920 + 119) / 120 = 16, so the
    // height is -16.
    const int64_t scaled = static_cast<int64_t>(MulDiv(size, p, 72)) * 96 + p - 1;
    return static_cast<int>(-(scaled / p));
}

FontEntry::Description FontEntry::ApplyTo(const Description& base, int pixelsPerInch) const
{
    Description font = base;
    font.height = Height(size, pixelsPerInch);
    font.weight = Weight();
    font.italic = IsItalic();
    font.underline = IsUnderline();
    return font;
}

bool FontEntry::Apply(int number, int pixelsPerInch, const Description& base, Description* font)
{
    FontEntry entry;
    const bool usable = Read(number, &entry);
    // An unusable entry leaves the base description unchanged.
    if (font)
        *font = usable ? entry.ApplyTo(base, pixelsPerInch) : base;
    return usable;
}

std::string FontEntry::CacheKey(int height, int weight, int italic, int underline)
{
    char key[64];
    // The height is printed in hex as unsigned, with no separators: (-16, 700, 0, 1) gives
    // "fffffff070001".
    std::snprintf(key, sizeof key, "%x%d%d%d", static_cast<unsigned>(height), weight, italic, underline);
    return key;
}

} // namespace tallywick::app
