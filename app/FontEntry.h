// The font rules of the text catalogue: an "L_Font.ini" entry (size, bold, italic, underline) and how it
// turns a base font's height, weight and style into the font for a text. Plain values, so the windows can
// apply them to whatever font type they use.
#pragma once

#include <string>

namespace tallywick::app {

struct FontEntry {
    int size = 0;       // points
    int bold = 0;       // a flag is on only when it is 1
    int italic = 0;
    int underline = 0;

    static constexpr int kBaseFontNumber = 999999;

    // The parts of a font that an entry changes; the face and everything else stay the base font's.
    struct Description {
        std::string face;
        int height = 0;  // negative: character height in pixels
        int weight = 400;
        bool italic = false;
        bool underline = false;
    };

    // Reads "%d,%d,%d,%d" with every blank removed first; fields after the first that does not read stay 0.
    // Returns the number of fields read.
    static int Parse(const std::string& text, FontEntry* entry);
    // The entry of a text number from the installation's L_Font.ini. True only for a usable entry (size > 0).
    static bool Read(int number, FontEntry* entry);

    // Height for a font of size points on a screen of pixelsPerInch (vertical):
    // -((MulDiv(size, p, 72) * 96 + p - 1) / p), integer division truncated towards zero. 9 points at 96 gives
    // -12. A non-positive pixelsPerInch counts as 96.
    static int Height(int size, int pixelsPerInch);
    // MulDiv as the original platform rounds it: a * b / c rounded half away from zero; -1 when c is 0.
    static int MulDiv(int a, int b, int c);
    int Weight() const { return bold == 1 ? 700 : 400; }
    bool IsItalic() const { return italic == 1; }
    bool IsUnderline() const { return underline == 1; }

    // The font for a text: base with the entry of number applied (height by Height, weight, italic,
    // underline). Returns false, with font set to base unchanged, when the text has no usable entry.
    static bool Apply(int number, int pixelsPerInch, const Description& base, Description* font);
    // Applies an entry that is already read.
    Description ApplyTo(const Description& base, int pixelsPerInch) const;

    // The font cache key "%x%d%d%d" of height, weight, italic and underline.
    static std::string CacheKey(int height, int weight, int italic, int underline);
};

} // namespace tallywick::app
