// What differs between the plug-in builds: one table per printer family.
#pragma once

#include <string_view>

namespace tallywick::plugin {

struct FamilyTable {
    static constexpr int kMaxInks = 11;

    const char* name;          // plug-in name, also the "DLL/<name>" part of its folder
    int inkCount;              // K
    int inkHeadings[kMaxInks]; // catalogue number of each ink column's heading, ink index 0 first
    int column6Texts[2];       // catalogue numbers for code D values 0x31 and 0x51

    int recordChars() const { return 190 + 4 * inkCount; }
    int columnCount() const { return inkCount + 18; }   // what GetColumnArray reports
    int afterInks() const { return 74 + 2 * inkCount; } // L: first byte after the ink block
};

extern const FamilyTable kKavra;
extern const FamilyTable kLusen;
extern const FamilyTable kMorvi;
extern const FamilyTable kNesto;
extern const FamilyTable kPirra;

// The table of the family with this exact name, or nullptr.
const FamilyTable* FindFamily(std::string_view name);

} // namespace tallywick::plugin
