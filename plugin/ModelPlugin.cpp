// The six exported functions of a model plug-in. Built once per family; TALLYWICK_PLUGIN_FAMILY names the
// family table of the build (kKavra, kLusen, ...).
#include "plugin/ModelPlugin.h"

#include <cstring>
#include <string>

#include "plugin/CModelPluginApp.h"
#include "plugin/FamilyTable.h"
#include "plugin/RecordDecoder.h"

#ifndef TALLYWICK_PLUGIN_FAMILY
#error "TALLYWICK_PLUGIN_FAMILY must name the family table of this build"
#endif

namespace {

using tallywick::plugin::CModelPluginApp;
using tallywick::plugin::FamilyTable;
using tallywick::plugin::RecordDecoder;

const FamilyTable& kFamily = tallywick::plugin::TALLYWICK_PLUGIN_FAMILY;

// Constructed when the library is loaded, destroyed when it is unloaded.
CModelPluginApp theApp(kFamily);

// The copy rule: the text and its NUL when they fit, else nothing.
int CopyOut(const std::string& text, char* buffer, int bufferSize)
{
    if (!buffer || bufferSize <= 0 || static_cast<std::size_t>(bufferSize) <= text.size())
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

bool ValidInk(int inkIndex)
{
    return inkIndex >= 0 && inkIndex < kFamily.inkCount;
}

} // namespace

extern "C" {

int GetJobRecodeSize(int* size)
{
    if (!size)
        return 0;
    *size = kFamily.recordChars();
    return 1;
}

int AddJobInfo(unsigned char* buffer, unsigned int bufferSize, int recordIndex)
{
    if (!buffer || bufferSize < 5)
        return 0;
    const unsigned char request[5] = {0x6A, 0x69, 0x01, 0x00, static_cast<unsigned char>(recordIndex & 0xFF)};
    std::memcpy(buffer, request, sizeof request);
    return 5;
}

int GetColumnArray(int* ids, int capacity, int* count)
{
    const int columns = kFamily.columnCount();
    if (!ids || !count || capacity < columns + 1)
        return 0;
    RecordDecoder(kFamily, theApp).ColumnIds(ids);
    *count = columns;
    return 1;
}

int GetInkColumnString(int inkIndex, char* buffer, int bufferSize)
{
    if (!buffer || !ValidInk(inkIndex))
        return 0;
    return CopyOut(RecordDecoder(kFamily, theApp).InkHeading(inkIndex), buffer, bufferSize);
}

int GetColumnString(const char* record, int columnId, char* buffer, int bufferSize)
{
    if (!record || !buffer || columnId < 1 || columnId > 19)
        return 0;
    return CopyOut(RecordDecoder(kFamily, theApp).ColumnText(record, columnId), buffer, bufferSize);
}

int GetInkInfo(const char* record, int inkIndex, char* buffer, int bufferSize)
{
    if (!record || !buffer || !ValidInk(inkIndex))
        return 0;
    return CopyOut(RecordDecoder(kFamily, theApp).InkText(record, inkIndex), buffer, bufferSize);
}

} // extern "C"
