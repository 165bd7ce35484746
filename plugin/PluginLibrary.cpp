// Loading a model plug-in file and binding its entry points.
#include "plugin/PluginLibrary.h"

#include <dlfcn.h>

namespace tallywick::plugin
{

namespace
{

// Clearing dlerror first makes the message read after a failed dlsym belong to this lookup. On
// failure *target is left unchanged.
template <typename Fn>
bool BindOne(void* handle, const char* name, Fn* target, const std::string& path, std::string* error)
{
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        if (error) {
            const char* reason = dlerror();
            *error =
                path + ": no function " + name + (reason ? std::string(" (") + reason + ")" : std::string());
        }
        return false;
    }
    *target = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

// A load whose entry points are not all found is closed again, so a 0 result leaves no handle
// open.
int PluginLibrary::Open(const std::string& path, std::string* error)
{
    if (!Load(path, error))
        return 0;
    if (!Bind(error)) {
        Close();
        return 0;
    }
    return 1;
}

int PluginLibrary::Load(const std::string& path, std::string* error)
{
    // Any library already held is closed first, so a failed load leaves nothing open and every
    // pointer null.
    Close();
    // RTLD_NOW makes unresolved references fail here, not at the first call. RTLD_LOCAL keeps this
    // plug-in's symbols, which carry the same six names in every plug-in, out of the lookups of
    // libraries loaded later.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (error) {
            const char* reason = dlerror();
            *error = path + ": cannot load (" + (reason ? reason : "unknown reason") + ")";
        }
        return 0;
    }
    m_path = path;
    return 1;
}

int PluginLibrary::Bind(std::string* error)
{
    if (!m_handle) {
        if (error)
            *error = "no plug-in loaded";
        return 0;
    }
    // The && chain stops at the first missing name. Pointers bound before it stay set until Close.
    return BindOne(m_handle, kEntryPoints[0], &getColumnArray, m_path, error) &&
                   BindOne(m_handle, kEntryPoints[1], &getInkColumnString, m_path, error) &&
                   BindOne(m_handle, kEntryPoints[2], &getColumnString, m_path, error) &&
                   BindOne(m_handle, kEntryPoints[3], &getInkInfo, m_path, error) &&
                   BindOne(m_handle, kEntryPoints[4], &getJobRecodeSize, m_path, error) &&
                   BindOne(m_handle, kEntryPoints[5], &addJobInfo, m_path, error)
               ? 1
               : 0;
}

void PluginLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    // Clearing the handle and the pointers after dlclose keeps pointers into unloaded code from
    // looking bound.
    m_handle = nullptr;
    m_path.clear();
    getJobRecodeSize = nullptr;
    addJobInfo = nullptr;
    getColumnArray = nullptr;
    getInkColumnString = nullptr;
    getColumnString = nullptr;
    getInkInfo = nullptr;
}

} // namespace tallywick::plugin
