// Catalogue texts and the language they are shown in.
#include "app/TextCatalogue.h"

#include "app/CProfile.h"
#include "app/Installation.h"
#include "platform/registry/Registry.h"
#include "platform/system/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallywick::app
{

namespace
{

// Index 0 is the shared catalogue, used when the language is fixed or no own catalogue exists.
// Index 1 is English and index 2 is Japanese.
const char* const kCatalogues[] = {"Localize.ini", "en/Localize.ini", "ja/Localize.ini"};

std::string Key(int number)
{
    char key[32];
    // The number is zero-padded to six digits after "00": 90004 gives "00090004".
    std::snprintf(key, sizeof key, "00%06d", number);
    return key;
}

// The two-character sequence backslash-n becomes a newline. A lone backslash, including a trailing
// one, is kept.
std::string LineBreaks(const std::string& text)
{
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

bool Set(const char* value)
{
    // Null and empty both count as unset, so an empty LC_ALL falls through to LC_MESSAGES.
    return value && *value;
}

} // namespace

std::string TextCatalogue::GetText(int number)
{
    const std::string key = Key(number);
    std::string text;
    // Falls back to L_Const.ini when the catalogue has no non-empty value for the key.
    if (!Installation::ReadSettingText(CatalogueFile(), key, std::nullopt, text))
        Installation::ReadSettingText("L_Const.ini", key, std::nullopt, text);
    return LineBreaks(text);
}

int TextCatalogue::FixedLanguage()
{
    std::string language;
    // A failed query or any other value than the two names gives 0, meaning no fixed language.
    if (platform::Registry::QueryString(platform::Registry::Hive::LocalMachine, CProfile::kProgramKey,
                                        "Language", &language, 260) != platform::Registry::kSuccess)
        return 0;
    if (language == "Japanese")
        return kJapanese;
    if (language == "English")
        return kEnglish;
    return 0;
}

int TextCatalogue::ChooseLanguage(int fixedLanguage, const char* lcAll, const char* lcMessages,
                                  const char* lang)
{
    if (fixedLanguage == kJapanese || fixedLanguage == kEnglish)
        return fixedLanguage;
    // A fixed language wins; otherwise the variables are tried in the order LC_ALL, LC_MESSAGES,
    // LANG.
    const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : "";
    // Only a "ja" prefix selects Japanese, as in "ja_JP.UTF-8". "C", any other locale or none
    // gives English.
    return std::strncmp(locale, "ja", 2) == 0 ? kJapanese : kEnglish;
}

int TextCatalogue::LocaleLanguage()
{
    return ChooseLanguage(0, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

int TextCatalogue::GetLanguage()
{
    const int fixed = FixedLanguage();
    if (fixed)
        return fixed;
    const int locale = LocaleLanguage();
    // Gives 0 when the locale's own catalogue file is absent.
    return HasCatalogue(locale) ? locale : 0;
}

std::string TextCatalogue::CatalogueFile()
{
    // A fixed language always reads the shared Localize.ini.
    if (FixedLanguage())
        return kCatalogues[0];
    const int locale = LocaleLanguage();
    return HasCatalogue(locale) ? OwnCatalogue(locale) : kCatalogues[0];
}

std::string TextCatalogue::OwnCatalogue(int language)
{
    // Every language other than Japanese maps to the English catalogue.
    return language == kJapanese ? kCatalogues[2] : kCatalogues[1];
}

bool TextCatalogue::HasCatalogue(int language)
{
    return platform::FileSystem::IsFile(Installation::GetSettingsFolder() + "/" + OwnCatalogue(language));
}

void TextCatalogue::TellPlugins()
{
    // Overwrites any existing value so plug-ins see the catalogue chosen now.
    setenv(kPluginCatalogueVariable, CatalogueFile().c_str(), 1);
}

std::vector<std::string> TextCatalogue::GetTextInEveryLanguage(int number)
{
    const std::string key = Key(number);
    std::vector<std::string> texts;
    // Empty texts and repeats are skipped, and the first occurrence keeps its place.
    const auto add = [&texts](std::string text) {
        text = LineBreaks(text);
        if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(std::move(text));
    };
    // The current language's text comes first, then each catalogue, then the constants.
    add(GetText(number));
    for (const char* file : kCatalogues) {
        std::string text;
        Installation::ReadSettingText(file, key, std::nullopt, text);
        add(text);
    }
    std::string constant;
    Installation::ReadSettingText("L_Const.ini", key, std::nullopt, constant);
    add(constant);
    return texts;
}

} // namespace tallywick::app
