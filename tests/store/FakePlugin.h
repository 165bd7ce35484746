// A stand-in for a model plug-in's text functions and the catalogue, for the store's tests.
#pragma once

#include "store/JobLogPrinter.h"

#include <initializer_list>
#include <string>

namespace tallywick::test {

// Catalogue: 100001 "Job No", 100000 "Media Code", 50017 "Start", 50018 "End", 30049 "-", 30050 "mm",
// any other number n "T<n>". Installs itself as the store's text lookup.
void UseFakeCatalogue();

// The paper size text that the fake plug-in gives for identifier 16.
extern std::string g_fakePaperSize;

// A printer with the fake plug-in and the given column identifiers. Inks 0 to 3 are named "Ink C", "Ink M",
// "Ink Y", "Ink K" and their amounts are "<ink>:<record>"; identifier 9 gives the record itself, 13 fails, any
// other c gives "c<c>".
store::JobLogPrinter FakePrinter(std::initializer_list<int> ids);

} // namespace tallywick::test
