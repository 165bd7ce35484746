// Feeds arbitrary bytes to the INI reader and writer: parse, look up, change and write back must never crash,
// and a value written must read back unchanged.
#include "platform/ini/IniDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using tallywick::platform::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniDocument document;
    document.Parse(text);
    const auto names = document.SectionNames();
    for (const auto& name : names)
        for (const auto& [key, value] : document.Entries(name))
            (void)document.Get(name, key);

    // Use the input's own first bytes as names so that odd characters reach Set too.
    const std::string section = names.empty() ? std::string(text.substr(0, 8)) : names.front();
    const std::string value(text.substr(size / 2, 16));
    if (document.Set(section, "Fuzz Key", value)) {
        IniDocument again;
        again.Parse(document.Serialise());
        const auto back = again.Get(section, "Fuzz Key");
        if (!back || *back != value)
            std::abort();
    }
    document.Remove(section, "Fuzz Key");
    (void)document.Serialise();
    return 0;
}
