// Loads one model plug-in file with dlopen and binds its six entry points; unloads it when destroyed.
#pragma once

#include <string>

#include "plugin/ModelPlugin.h"

namespace tallywick::plugin {

class PluginLibrary
{
public:
    PluginLibrary() = default;
    ~PluginLibrary() { Close(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads path and binds all six functions. 1 on success; 0 when the file does not load or lacks a
    // function, with error naming the file, the symbol and the loader's reason (the library is unloaded
    // again).
    int Open(const std::string& path, std::string* error = nullptr);
    // Unloads the library; the entry points become null.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    GetJobRecodeSizeFn getJobRecodeSize = nullptr;
    AddJobInfoFn addJobInfo = nullptr;
    GetColumnArrayFn getColumnArray = nullptr;
    GetInkColumnStringFn getInkColumnString = nullptr;
    GetColumnStringFn getColumnString = nullptr;
    GetInkInfoFn getInkInfo = nullptr;

private:
    void* m_handle = nullptr;
};

} // namespace tallywick::plugin
