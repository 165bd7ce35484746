// Fuzz target for record decoding: any byte string, as a record text, through every column and ink of every
// family. Lookups answer from memory so that only the decoder is under test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "plugin/FamilyTable.h"
#include "plugin/PaperSizeTable.h"
#include "plugin/RecordDecoder.h"
#include "plugin/ReferenceLookup.h"

namespace {

using namespace tallywick::plugin;

class MemoryLookup : public ReferenceLookup
{
public:
    std::string LookupText(int number) const override { return "T" + std::to_string(number); }
    std::string LookupMediaName(int code) const override
    {
        return code % 3 ? "M" + std::to_string(code) : "";
    }
    std::string LookupPaperSizeName(int kind, int width, int length) const override
    {
        return kind == 1 && width > length ? "P" : "";
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text in a block of exactly its size, NUL included, so that reads past its end are caught.
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const std::string asString(text.get());

    static const MemoryLookup lookup;
    for (const FamilyTable* family : {&kKavra, &kLusen, &kMorvi, &kNesto, &kPirra}) {
        const RecordDecoder decoder(*family, lookup);
        for (int id = 1; id <= 19; ++id)
            if (decoder.ColumnText(text.get(), id).size() > 4096)
                __builtin_trap();
        for (int ink = 0; ink < family->inkCount; ++ink)
            decoder.InkText(text.get(), ink);
    }
    int values[5];
    PaperSizeTable::ParseRow(asString, values);
    PaperSizeTable::ParseCount(asString);
    return 0;
}
