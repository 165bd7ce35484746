// The catalogue of the program's texts (Localize.ini, then L_Const.ini) in the language of the installation
// or of the user's locale, and that language.
#pragma once

#include <string>
#include <vector>

namespace tallywick::app
{

class TextCatalogue
{
public:
    static constexpr int kJapanese = 1;
    static constexpr int kEnglish = 2;

    // Catalogue text number from the catalogue of the language (CatalogueFile), else L_Const.ini, with each
    // "\n" pair turned into a line break. Empty when neither file has it.
    static std::string GetText(int number);
    // The language texts are shown in: the machine's fixed language (FixedLanguage) when it names one, else
    // the user's locale (LocaleLanguage) when the installation has that language's own catalogue. 1 Japanese,
    // 2 English, 0 when neither holds (an installation with one catalogue and no language recorded).
    static int GetLanguage();
    // The text value "Language" of the machine key, never redirected: 1 for "Japanese", 2 for "English", 0
    // for anything else or none, which leaves the choice to the user's locale.
    static int FixedLanguage();
    // The language of the user's locale: the first set and not empty of LC_ALL, LC_MESSAGES and LANG (the
    // order in which the C library reads them for messages) starting with "ja" means Japanese, anything else,
    // none included, English.
    static int LocaleLanguage();
    // The rule of GetLanguage for given values (null or empty for an unset variable).
    static int ChooseLanguage(int fixedLanguage, const char* lcAll, const char* lcMessages, const char* lang);
    // The catalogue file of the settings folder, relative to it: with a fixed language "Localize.ini", the
    // catalogue the installation was set up with; otherwise the locale language's own ("ja/Localize.ini",
    // "en/Localize.ini") when the installation has it (the Debian package has both), else "Localize.ini".
    static std::string CatalogueFile();
    // Text number as each installed catalogue has it (Localize.ini, en/ and ja/, else L_Const.ini), each text
    // once, the current language's first. Job logs name their columns after these texts in the language that
    // made them, so that a log reads in either language.
    static std::vector<std::string> GetTextInEveryLanguage(int number);
    // Tells the model plug-ins, which read the catalogue themselves (ink headings, paper size names), the
    // catalogue chosen here: the environment variable kPluginCatalogueVariable names CatalogueFile(). Call it
    // at start-up, before any plug-in is loaded and before other threads run.
    static constexpr const char* kPluginCatalogueVariable = "TALLYWICK_CATALOGUE";
    static void TellPlugins();

private:
    // "ja/Localize.ini" or "en/Localize.ini", and whether the settings folder has it.
    static std::string OwnCatalogue(int language);
    static bool HasCatalogue(int language);
};

} // namespace tallywick::app
