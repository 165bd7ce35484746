// Run-wide settings of the job log store.
#include "store/JobLogSetup.h"

#include <mutex>
#include <optional>
#include <unistd.h>

namespace tallywick::store {

namespace {
std::mutex g_lock;
std::optional<std::string> g_folder;
JobLogSetup::TextLookup g_lookup;
std::optional<std::string> g_unit;

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}
} // namespace

void JobLogSetup::SetInstallationFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_folder = folder;
}

std::string JobLogSetup::InstallationFolder()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_folder)
        g_folder = ProgramFolder();
    return *g_folder;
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
        lookup = g_lookup;
    }
    return lookup ? lookup(number) : std::string();
}

std::string JobLogSetup::LengthUnit()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_unit)
            return *g_unit;
    }
    const std::string unit = Text(30050);
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_unit)
        g_unit = unit;
    return *g_unit;
}

} // namespace tallywick::store
