// The five family tables. Morvi and Nesto differ only in name, as do Kavra and Pirra.
#include "plugin/FamilyTable.h"

namespace tallywick::plugin {

// Kavra has nine inks, so recordChars gives 190 + 36 = 226, columnCount 27 and afterInks 92. Its
// headings are Morvi's with 30013 and 30014 left out.
const FamilyTable kKavra = {
    "Kavra", 9, {30010, 30012, 30015, 30009, 30008, 30011, 30017, 30018, 30016}, {30060, 30061}};
// Lusen lists five headings, so the six remaining slots of inkHeadings are zero-initialized.
const FamilyTable kLusen = {"Lusen", 5, {30011, 30010, 30008, 30012, 30009}, {30054, 30055}};
const FamilyTable kMorvi = {"Morvi",
                            11,
                            {30010, 30013, 30012, 30015, 30009, 30008, 30011, 30017, 30014, 30018, 30016},
                            {30044, 30045}};
const FamilyTable kNesto = {"Nesto",
                            11,
                            {30010, 30013, 30012, 30015, 30009, 30008, 30011, 30017, 30014, 30018, 30016},
                            {30044, 30045}};
const FamilyTable kPirra = {
    "Pirra", 9, {30010, 30012, 30015, 30009, 30008, 30011, 30017, 30018, 30016}, {30060, 30061}};

// The comparison is by content and case-sensitive, so "kavra" gives nullptr.
const FamilyTable* FindFamily(std::string_view name)
{
    for (const FamilyTable* family : {&kKavra, &kLusen, &kMorvi, &kNesto, &kPirra})
        if (name == family->name)
            return family;
    return nullptr;
}

} // namespace tallywick::plugin
