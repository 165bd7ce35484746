// Where the fields of one printer family's job record lie, derived from the family's ink count.
#pragma once

#include <string>

namespace tallywick::tools
{

struct FamilyLayout {
    std::string name;         // Kavra, Lusen, Morvi, Nesto, Pirra
    std::string defaultModel; // the model the simulator reports when none is given
    int inks = 0;             // K

    int RecordBytes() const { return 95 + 2 * inks; }
    int AfterInks() const { return 74 + 2 * inks; } // L: first byte after the ink block

    // The layout of a family by name (exact case); false for a name no family has.
    static bool Find(const std::string& name, FamilyLayout* layout);
};

} // namespace tallywick::tools
