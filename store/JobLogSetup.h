// Run-wide settings of the job log store: the installation folder and the catalogue text lookup.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallywick::store {

class JobLogSetup {
public:
    using TextLookup = std::function<std::string(int number)>;

    // The folder that holds Joblog/; by default the application's installation folder.
    static void SetInstallationFolder(const std::string& folder);
    static std::string InstallationFolder();
    // The catalogue lookup (empty text for a missing number); by default the application's catalogue. Setting
    // it forgets the cached unit text.
    static void SetTextLookup(TextLookup lookup);
    static std::string Text(int number);
    // Text number in every language the installation has a catalogue of, the current language's first (empty
    // texts left out); by default the application's catalogues. A job log's columns are named in the
    // language of the program that made it.
    using TextsLookup = std::function<std::vector<std::string>(int number)>;
    static void SetTextsInEveryLanguageLookup(TextsLookup lookup);
    static std::vector<std::string> TextsInEveryLanguage(int number);
    // Catalogue text 30050 (the length unit), read on first use and kept for the run.
    static std::string LengthUnit();
};

} // namespace tallywick::store
