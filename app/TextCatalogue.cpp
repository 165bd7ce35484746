// Catalogue texts and the installation's language.
#include "app/TextCatalogue.h"

#include "app/CProfile.h"
#include "app/Installation.h"
#include "platform/registry/Registry.h"

#include <cstdio>

namespace tallywick::app
{

std::string TextCatalogue::GetText(int number)
{
    char key[32];
    std::snprintf(key, sizeof key, "00%06d", number);
    std::string text;
    if (!Installation::ReadSettingText("Localize.ini", key, std::nullopt, text))
        Installation::ReadSettingText("L_Const.ini", key, std::nullopt, text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int TextCatalogue::GetLanguage()
{
    std::string language;
    if (platform::Registry::QueryString(platform::Registry::Hive::LocalMachine, CProfile::kProgramKey,
                                        "Language", &language, 260) != platform::Registry::kSuccess)
        return 0;
    if (language == "Japanese")
        return 1;
    if (language == "English")
        return 2;
    return 0;
}

} // namespace tallywick::app
