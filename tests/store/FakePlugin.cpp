// The fake plug-in and catalogue.
#include "FakePlugin.h"

#include "store/JobLogSetup.h"

#include <cstring>

namespace tallywick::test {

// This is shared across tests. Fixtures that change it set it back in SetUp.
std::string g_fakePaperSize = "610 x 1000";

namespace {

// The text and its terminator are copied only when the buffer has room for text.size() + 1 bytes;
// for example, "Ink C" needs size 6 or more. Otherwise nothing is written and 0 reports failure.
int CopyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= static_cast<int>(text.size()))
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

int InkColumnString(int ink, char* buffer, int size)
{
    static const char* names[] = {"Ink C", "Ink M", "Ink Y", "Ink K"};
    return ink >= 0 && ink < 4 ? CopyOut(names[ink], buffer, size) : 0;
}

int InkInfo(const char* record, int ink, char* buffer, int size)
{
    return record && ink >= 0 && ink < 4 ? CopyOut(std::to_string(ink) + ":" + record, buffer, size) : 0;
}

// Identifiers outside 1 to 19, and 13, fail. 9 echoes the record, and both 16 and 17 give the
// paper size text.
int ColumnString(const char* record, int id, char* buffer, int size)
{
    if (!record || id < 1 || id > 19 || id == 13)
        return 0;
    if (id == 9)
        return CopyOut(record, buffer, size);
    if (id == 16 || id == 17)
        return CopyOut(g_fakePaperSize, buffer, size);
    return CopyOut("c" + std::to_string(id), buffer, size);
}

} // namespace

void UseFakeCatalogue()
{
    // Unlisted numbers give "T<n>", so a column named from catalogue number 50009 reads "T50009".
    store::JobLogSetup::SetTextLookup([](int n) -> std::string {
        switch (n) {
        case 100001:
            return "Job No";
        case 100000:
            return "Media Code";
        case 50017:
            return "Start";
        case 50018:
            return "End";
        case 30049:
            return "-";
        case 30050:
            return "mm";
        default:
            return "T" + std::to_string(n);
        }
    });
}

store::JobLogPrinter FakePrinter(std::initializer_list<int> ids)
{
    store::JobLogPrinter printer;
    printer.GetColumnString = ColumnString;
    printer.GetInkColumnString = InkColumnString;
    printer.GetInkInfo = InkInfo;
    // Identifiers are stored in the given order with duplicates kept, so 7, 7 makes two ink
    // columns.
    for (int id : ids)
        printer.columnIds[printer.columnCount++] = id;
    return printer;
}

} // namespace tallywick::test
