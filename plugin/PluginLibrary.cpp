// dlopen-based loading of a model plug-in, for our tools, tests and benchmarks.
#include "plugin/PluginLibrary.h"

#include <dlfcn.h>

namespace tallywick::plugin {

namespace {

template <typename Fn>
bool Bind(void* handle, const char* name, Fn* target, const std::string& path, std::string* error)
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

int PluginLibrary::Open(const std::string& path, std::string* error)
{
    Close();
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (error) {
            const char* reason = dlerror();
            *error = path + ": cannot load (" + (reason ? reason : "unknown reason") + ")";
        }
        return 0;
    }
    if (!Bind(m_handle, "GetJobRecodeSize", &getJobRecodeSize, path, error) ||
        !Bind(m_handle, "AddJobInfo", &addJobInfo, path, error) ||
        !Bind(m_handle, "GetColumnArray", &getColumnArray, path, error) ||
        !Bind(m_handle, "GetInkColumnString", &getInkColumnString, path, error) ||
        !Bind(m_handle, "GetColumnString", &getColumnString, path, error) ||
        !Bind(m_handle, "GetInkInfo", &getInkInfo, path, error)) {
        Close();
        return 0;
    }
    return 1;
}

void PluginLibrary::Close()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    getJobRecodeSize = nullptr;
    addJobInfo = nullptr;
    getColumnArray = nullptr;
    getInkColumnString = nullptr;
    getColumnString = nullptr;
    getInkInfo = nullptr;
}

} // namespace tallywick::plugin
