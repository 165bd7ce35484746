// The three lookups that decoding needs: catalogue texts, media names and paper size names.
#pragma once

#include <string>

namespace tallywick::plugin {

class ReferenceLookup
{
public:
    virtual ~ReferenceLookup() = default;
    // Catalogue text of number; empty when the catalogue lacks it.
    virtual std::string LookupText(int number) const = 0;
    // Name of a one-byte media code; empty when none is configured.
    virtual std::string LookupMediaName(int code) const = 0;
    // Name of the first paper size row matching kind (1 roll, 2 upright sheet, 3 sideways sheet), width and
    // length; empty when none matches.
    virtual std::string LookupPaperSizeName(int kind, int width, int length) const = 0;
};

} // namespace tallywick::plugin
