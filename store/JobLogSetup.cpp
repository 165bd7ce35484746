// Run-wide settings of the job log store.
#include "store/JobLogSetup.h"

#include "app/Installation.h"
#include "app/TextCatalogue.h"

#include <mutex>
#include <optional>

namespace tallywick::store {

namespace {
// The one mutex guards all five settings below.
std::mutex g_lock;
std::optional<std::string> g_folder;
JobLogSetup::TextLookup g_lookup;
JobLogSetup::TextsLookup g_textsLookup;
std::optional<std::string> g_unit;

} // namespace

void JobLogSetup::SetInstallationFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_folder = folder;
}

std::string JobLogSetup::InstallationFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_folder)
            return *g_folder;
    }
    // Without a set folder, the installation folder is asked for again on each call.
    return app::Installation::GetInstallFolder();
}

void JobLogSetup::SetTextLookup(TextLookup lookup)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_lookup = std::move(lookup);
    g_unit.reset();
}

std::string JobLogSetup::Text(int number)
{
    TextLookup lookup;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The lookup is copied under the lock and called outside it, so a lookup may call back
        // into JobLogSetup without deadlocking and a slow one does not hold up the setters.
        lookup = g_lookup;
    }
    return lookup ? lookup(number) : app::TextCatalogue::GetText(number);
}

void JobLogSetup::SetTextsInEveryLanguageLookup(TextsLookup lookup)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_textsLookup = std::move(lookup);
}

std::vector<std::string> JobLogSetup::TextsInEveryLanguage(int number)
{
    TextsLookup lookup;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        lookup = g_textsLookup;
    }
    return lookup ? lookup(number) : app::TextCatalogue::GetTextInEveryLanguage(number);
}

std::string JobLogSetup::LengthUnit()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_unit)
            return *g_unit;
    }
    // Read outside the lock; when two threads both read, the first to store wins, so every caller
    // gets the same text until SetTextLookup resets it.
    const std::string unit = Text(30050);
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_unit)
        g_unit = unit;
    return *g_unit;
}

} // namespace tallywick::store
