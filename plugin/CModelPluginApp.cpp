// Load-time set-up of a plug-in and its reference lookups. After InitInstance nothing here changes until
// ExitInstance, so lookups from several threads need no lock.
#include "plugin/CModelPluginApp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "plugin/KeyReader.h"

namespace tallywick::plugin {

CModelPluginApp::CModelPluginApp(const FamilyTable& family) : m_family(family)
{
    InitInstance();
}

CModelPluginApp::~CModelPluginApp()
{
    ExitInstance();
}

bool CModelPluginApp::InitInstance()
{
    m_ownFolder.clear();
    m_paperSizes.Clear();
    m_ownFolder = FindOwnFolder();
    const std::string folder = OwnFolder();
    // Every row names its size by a catalogue number: the two catalogue files are read once for all rows,
    // not once or twice per row.
    const std::string settings = SettingsFolder();
    const auto localize = KeyReader::ReadAllKeys(settings, CatalogueFile());
    const auto constants = KeyReader::ReadAllKeys(settings, "L_Const.ini");
    auto lookupText = [&localize, &constants](int number) {
        const std::string key = CatalogueKey(number);
        const auto inLocalize = localize.find(key);
        if (inLocalize != localize.end() && !inLocalize->second.empty())
            return WithLineBreaks(inLocalize->second);
        const auto inConstants = constants.find(key);
        return inConstants == constants.end() ? std::string() : WithLineBreaks(inConstants->second);
    };
    m_paperSizes.Load(1, folder, "PaperSizeRoll.ini", lookupText);
    m_paperSizes.Load(2, folder, "PaperSizeSheetV.ini", lookupText);
    m_paperSizes.Load(3, folder, "PaperSizeSheetH.ini", lookupText);
    return true;
}

int CModelPluginApp::ExitInstance()
{
    m_paperSizes.Clear();
    return 0;
}

std::string CModelPluginApp::FindOwnFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CModelPluginApp::FindOwnFolder), &info) == 0 || !info.dli_fname)
        return {};
    // The loader keeps the name it was given, which may be relative to the working folder at load; the folder
    // must not move with the working folder later. Links are not resolved: the data files lie beside the name
    // the library was loaded by.
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) {
            path = std::string(cwd) + "/" + path;
            std::free(cwd);
        }
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

std::string CModelPluginApp::OwnFolder() const
{
    // Without a folder found at load, ask again each time rather than store it: after load nothing may
    // change.
    return m_ownFolder.empty() ? FindOwnFolder() : m_ownFolder;
}

std::string CModelPluginApp::SettingsFolder() const
{
    std::string folder = OwnFolder();
    const std::string from = std::string("DLL/") + m_family.name;
    const std::string to = "Settings";
    for (std::size_t at = folder.find(from); at != std::string::npos; at = folder.find(from, at + to.size()))
        folder.replace(at, from.size(), to);
    return folder;
}

std::string CModelPluginApp::CatalogueKey(int number)
{
    char key[32];
    std::snprintf(key, sizeof key, "00%06d", number);
    return key;
}

std::string CModelPluginApp::WithLineBreaks(std::string value)
{
    // The two characters "\n" stand for a line break.
    for (std::size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 1))
        value.replace(at, 2, "\n");
    return value;
}

std::string CModelPluginApp::CatalogueFile()
{
    // Only the installation's own catalogues: the variable never leads the plug-in to another file.
    const char* chosen = std::getenv("TALLYWICK_CATALOGUE");
    if (chosen &&
        (std::strcmp(chosen, "en/Localize.ini") == 0 || std::strcmp(chosen, "ja/Localize.ini") == 0))
        return chosen;
    return "Localize.ini";
}

std::string CModelPluginApp::LookupText(int number) const
{
    const std::string key = CatalogueKey(number);
    const std::string folder = SettingsFolder();
    std::string value = KeyReader::ReadKey(folder, CatalogueFile(), key);
    if (value.empty())
        value = KeyReader::ReadKey(folder, "L_Const.ini", key);
    return WithLineBreaks(std::move(value));
}

std::string CModelPluginApp::LookupMediaName(int code) const
{
    char key[32];
    std::snprintf(key, sizeof key, "MediaID%02X", static_cast<unsigned>(code));
    return KeyReader::ReadKey(OwnFolder(), "Media.ini", key);
}

std::string CModelPluginApp::LookupPaperSizeName(int kind, int width, int length) const
{
    return m_paperSizes.Find(kind, width, length);
}

} // namespace tallywick::plugin
