// The one way a model plug-in file is loaded: dlopen, then the six entry points bound by name in a fixed
// order. Used by the printer entries, the start-up check of the installation, tallyctl and our tools; the
// library is unloaded when the object goes, so holders share it with a std::shared_ptr.
#pragma once

#include <string>

#include "plugin/ModelPlugin.h"

namespace tallywick::plugin
{

class PluginLibrary
{
public:
    // The six entry points in the order they are bound.
    static constexpr const char* kEntryPoints[6] = {"GetColumnArray", "GetInkColumnString", "GetColumnString",
                                                    "GetInkInfo",     "GetJobRecodeSize",   "AddJobInfo"};

    PluginLibrary() = default;
    ~PluginLibrary() { Close(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads path and binds all six functions. 1 on success; 0 when the file does not load or lacks a
    // function, with error naming the file, the symbol and the loader's reason (the library is unloaded
    // again).
    int Open(const std::string& path, std::string* error = nullptr);
    // The two steps of Open for a caller that keeps a partly bound library. Load: 1 when the file loaded
    // (nothing is loaded on 0). Bind: binds in kEntryPoints order; the first missing name stops with 0 and
    // leaves it and every later entry point null, the library still loaded.
    int Load(const std::string& path, std::string* error = nullptr);
    int Bind(std::string* error = nullptr);
    // Unloads the library; the entry points become null.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // The loader's handle: two objects that loaded the same file have the same one.
    const void* Handle() const { return m_handle; }

    GetJobRecodeSizeFn getJobRecodeSize = nullptr;
    AddJobInfoFn addJobInfo = nullptr;
    GetColumnArrayFn getColumnArray = nullptr;
    GetInkColumnStringFn getInkColumnString = nullptr;
    GetColumnStringFn getColumnString = nullptr;
    GetInkInfoFn getInkInfo = nullptr;

private:
    void* m_handle = nullptr;
    std::string m_path;
};

} // namespace tallywick::plugin
