// The catalogue of the program's texts (Localize.ini, then L_Const.ini, in the installation's language)
// and the language the installation was set up in.
#pragma once

#include <string>

namespace tallywick::app
{

class TextCatalogue
{
public:
    // Catalogue text number from Localize.ini, else L_Const.ini, with each "\n" pair turned into a line
    // break. Empty when neither file has it.
    static std::string GetText(int number);
    // 1 Japanese, 2 English, 0 otherwise: the text value "Language" of the machine key, never redirected.
    static int GetLanguage();
};

} // namespace tallywick::app
