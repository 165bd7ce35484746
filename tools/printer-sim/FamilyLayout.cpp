// The five printer families the simulator can play.
#include "tools/printer-sim/FamilyLayout.h"

namespace tallywick::tools
{

// A linear scan of a fixed table of five families, matched by exact string equality. A null layout
// turns it into a pure name check, which is how SimOptions::Apply validates --family.
bool FamilyLayout::Find(const std::string& name, FamilyLayout* layout)
{
    static const FamilyLayout families[] = {
        {"Kavra", "Kavra 640", 9}, {"Lusen", "Lusen 24", 5}, {"Morvi", "Morvi 44", 11},
        {"Nesto", "Nesto 64", 11}, {"Pirra", "Pirra 36", 9},
    };
    for (const FamilyLayout& family : families) {
        if (family.name == name) {
            if (layout)
                *layout = family;
            return true;
        }
    }
    return false;
}

} // namespace tallywick::tools
