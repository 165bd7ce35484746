// Turns a job record text into the display text of each column, for one printer family.
#pragma once

#include <string>

#include "plugin/FamilyTable.h"
#include "plugin/ReferenceLookup.h"

namespace tallywick::plugin {

class RecordDecoder
{
public:
    // Catalogue numbers that every family shares.
    static constexpr int kFallbackText = 30049;
    static constexpr int kInkUnitText = 30052;

    RecordDecoder(const FamilyTable& family, const ReferenceLookup& lookup)
        : m_family(family), m_lookup(lookup)
    {
    }

    // Text of column columnId (1 to 19) of record (not null). Any other identifier gives an empty text.
    std::string ColumnText(const char* record, int columnId) const;
    // Ink amount text of ink (0 to K - 1) of record (not null).
    std::string InkText(const char* record, int ink) const;
    // Heading of ink column ink (0 to K - 1).
    std::string InkHeading(int ink) const;

    // Writes the column list (K + 17 identifiers) into ids, which must hold that many.
    void ColumnIds(int* ids) const;

    // Pieces of the decoding, public so that tests and tools can check them on their own.
    static std::string TextField(const char* record, const FamilyTable& family, int first, int width);
    static std::string Duration(const int start[6], const int end[6]);

private:
    std::string CodeText(int value, const int (*table)[2], int rows) const;
    std::string AmountText(long long hundredths) const;
    std::string PaperSizeName(const char* record) const;

    const FamilyTable& m_family;
    const ReferenceLookup& m_lookup;
};

} // namespace tallywick::plugin
