// The plug-in's application object: made when the library is loaded and destroyed when it is unloaded. It
// holds the plug-in's own folder and the paper size table, both fixed after load, and answers the three
// lookups.
#pragma once

#include <string>

#include "plugin/FamilyTable.h"
#include "plugin/PaperSizeTable.h"
#include "plugin/ReferenceLookup.h"

namespace tallywick::plugin {

class CModelPluginApp : public ReferenceLookup
{
public:
    // Runs InitInstance; the destructor runs ExitInstance.
    explicit CModelPluginApp(const FamilyTable& family);
    ~CModelPluginApp() override;
    CModelPluginApp(const CModelPluginApp&) = delete;
    CModelPluginApp& operator=(const CModelPluginApp&) = delete;

    // Load: finds the own folder and reads the three paper size files. Always succeeds, also without files.
    bool InitInstance();
    // Unload: frees the paper size rows. Returns 0.
    int ExitInstance();

    const FamilyTable& Family() const { return m_family; }
    // Folder of the plug-in file (no trailing "/"); empty only when the system names no folder for it.
    std::string OwnFolder() const;
    // The own folder with every "DLL/<name>" replaced by "Settings"; the own folder itself when it has none.
    std::string SettingsFolder() const;

    std::string LookupText(int number) const override;
    std::string LookupMediaName(int code) const override;
    std::string LookupPaperSizeName(int kind, int width, int length) const override;

    // Folder of the file that holds this code, as the dynamic loader names it; empty when it cannot tell.
    static std::string FindOwnFolder();
    // The catalogue of the settings folder that texts come from: the one the program chose for its user and
    // named in TALLYWICK_CATALOGUE ("en/Localize.ini" or "ja/Localize.ini"), else "Localize.ini".
    static std::string CatalogueFile();

private:
    // The catalogue key of a text number, "00%06d".
    static std::string CatalogueKey(int number);
    // A catalogue value with each two-character "\n" turned into a line break.
    static std::string WithLineBreaks(std::string value);

    const FamilyTable& m_family;
    std::string m_ownFolder;
    PaperSizeTable m_paperSizes;
};

} // namespace tallywick::plugin
