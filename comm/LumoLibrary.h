// One loaded copy of a printer's communication library: how it is found for a printer queue, its twelve
// entry points, and their calls (each answers -100 when its entry point is not bound).
#pragma once

#include <cstdint>
#include <string>

namespace tallywick::comm {

// The library's entry points: plain C functions with 32-bit integer arguments and results; sizes by address.
extern "C" {
typedef int (*LumoInitializeFn)();
typedef int (*LumoReleaseFn)();
typedef int (*LumoGetDeviceIDFn)(int one, const char* printerName, char* buffer, int* size);
typedef int (*LumoGetAvailableChannelFn)(int one, const char* printerName, void* buffer, int* size);
typedef int (*LumoOpenChannelFn)(int one, const char* printerName, int kind);
typedef int (*LumoCloseChannelFn)(int channel);
// Bound because a usable library must have them, but never called: their arguments are not ours to fix.
typedef int (*LumoSetOptionFn)();
typedef int (*LumoGetOptionFn)();
typedef int (*LumoReceiveCancelFn)();
typedef int (*LumoGetStatusFn)(int channel, void* buffer, int* size);
typedef int (*LumoSendFn)(int channel, const void* bytes, int count);
typedef int (*LumoReceiveFn)(int channel, void* buffer, int* size, int timeoutMs);
// Not one of the twelve: bound when a library has it, to end its waits when monitoring stops.
typedef int (*LumoCancelWaitsFn)();
}

class LumoLibrary {
public:
    // What an unbound entry point answers.
    static constexpr int kNotBound = -100;
    // The driver's private escape that names the library.
    static constexpr uint32_t kLibraryEscape = 0x71220;
    // Of the diagnostic log line that says why a library a queue names was not loaded.
    static constexpr long kRefusedLibraryLogPosition = 311;

    LumoLibrary() = default;
    // Unloads a copy that is still loaded, so a forgotten UnloadLibrary never leaks the module.
    ~LumoLibrary();
    LumoLibrary(const LumoLibrary&) = delete;
    LumoLibrary& operator=(const LumoLibrary&) = delete;

    // Finds the printer's library (driver data file first, then the driver escape), loads, binds and
    // initialises it. True at once when a module is already loaded. On false the module may stay loaded
    // (a library without all twelve names, or whose LumoInitialize did not answer 0): the caller unloads it.
    // A library is loaded only from a full path whose file and folders (links resolved) belong to root or
    // to the installation's owner and may be written by no one else; a refused path is named in LastError
    // and, once per path and reason, in the diagnostic log (unit "Tallywick", kRefusedLibraryLogPosition).
    bool LoadLibraryForPrinter(const std::string& printerName);
    // The same for a known file: load it, bind the twelve names, call LumoInitialize. False when the file
    // cannot be loaded (LastError() then carries dlerror's text), when a name is missing or when
    // LumoInitialize answers other than 0.
    bool LoadLibraryFromPath(const std::string& path);
    // Calls LumoRelease, frees the module and clears every entry point. True when LumoRelease answered 0.
    bool UnloadLibrary();

    // The library path that the queue's driver data file names (key "LUMOAPII"), empty when none.
    static std::string FindLibraryFromDriverData(const std::string& printerName);
    // The library path that the queue's driver gives through its private escape, empty when none.
    static std::string FindLibraryByEscape(const std::string& printerName);

    bool IsLoaded() const { return m_module != nullptr; }
    // Why the last load or bind failed (file, name and dlerror's text); empty after a good load.
    const std::string& LastError() const { return m_lastError; }

    // Ends the waits under way in every library loaded so far that offers LumoCancelWaits (a library without
    // it ends its waits at their own time-outs). Any thread may call it, at any time: a library that offers
    // it stays loaded for the rest of the process, so the call never reaches an unloaded module.
    static void CancelWaitsEverywhere();

    // The calls Tallywick makes; each answers kNotBound when its entry point is not bound.
    int Initialize();
    int Release();
    int GetDeviceID(const std::string& printerName, char* buffer, int* size);
    int GetAvailableChannel(const std::string& printerName, void* buffer, int* size);
    int OpenChannel(const std::string& printerName, int kind);
    int CloseChannel(int channel);
    int GetStatus(int channel, void* buffer, int* size);
    int Send(int channel, const void* bytes, int count);
    int Receive(int channel, void* buffer, int* size, int timeoutMs);

    // The entry points in the order the library's names are resolved; none when not bound.
    LumoInitializeFn LumoInitialize = nullptr;
    LumoReleaseFn LumoRelease = nullptr;
    LumoGetDeviceIDFn LumoGetDeviceID = nullptr;
    LumoGetAvailableChannelFn LumoGetAvailableChannel = nullptr;
    LumoOpenChannelFn LumoOpenChannel = nullptr;
    LumoCloseChannelFn LumoCloseChannel = nullptr;
    LumoSetOptionFn LumoSetOption = nullptr;
    LumoGetOptionFn LumoGetOption = nullptr;
    LumoReceiveCancelFn LumoReceiveCancel = nullptr;
    LumoGetStatusFn LumoGetStatus = nullptr;
    LumoSendFn LumoSend = nullptr;
    LumoReceiveFn LumoReceive = nullptr;

private:
    bool Bind(const std::string& path);
    void ClearEntryPoints();

    void* m_module = nullptr;
    std::string m_lastError;
};

} // namespace tallywick::comm
