// Finding, loading, binding and unloading the printer communication library.
#include "comm/LumoLibrary.h"

#include "app/CLog.h"
#include "app/Installation.h"
#include "platform/ini/ProfileFile.h"
#include "platform/spooler/PrinterQueue.h"
#include "platform/spooler/Spooler.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

namespace tallywick::comm {

namespace {

// A path answer larger than this is not a path: refusing it keeps a lying driver from steering an allocation.
constexpr int kLargestEscapePath = 64 * 1024;

// The LumoCancelWaits of each library that offers it, with the extra reference that keeps it loaded.
struct CancelEntry {
    LumoCancelWaitsFn cancel;
    void* pin;
};

std::mutex& CancelMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<CancelEntry>& CancelEntries()
{
    static std::vector<CancelEntry> entries;
    return entries;
}

void KeepCancel(void* module)
{
    dlerror();
    auto* cancel = reinterpret_cast<LumoCancelWaitsFn>(dlsym(module, "LumoCancelWaits"));
    if (!cancel)
        return;
    std::lock_guard<std::mutex> lock(CancelMutex());
    for (const CancelEntry& entry : CancelEntries())
        if (entry.cancel == cancel)
            return;
    // Another reference to the loaded file, by the name it was loaded under, never given back.
    Dl_info info{};
    void* pin = dladdr(reinterpret_cast<void*>(cancel), &info) && info.dli_fname
                    ? dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)
                    : nullptr;
    if (pin)
        CancelEntries().push_back({cancel, pin});
}

std::string withSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The escape's input: four 32-bit little-endian values.
std::array<unsigned char, 16> escapeInput(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    std::array<unsigned char, 16> bytes{};
    const uint32_t values[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[static_cast<size_t>(i * 4 + k)] = static_cast<unsigned char>(values[i] >> (8 * k));
    return bytes;
}

// Why the file at real (a path without links) is not trusted, empty when it is: the file and every folder
// above it must belong to root or to the owner of the installation, and no one else (neither the group nor
// others) may write them, else whoever may write there could put code of their own into the program. A
// folder that others may write but that has the sticky bit (the temporary folder) is no way in: there only
// an entry's owner may rename or remove it, and the entry below it on the path is checked for its owner in
// turn. The file itself gets no such allowance.
std::string untrustedBecause(const std::string& real)
{
    struct stat installation {};
    const std::string installFolder = app::Installation::GetInstallFolder();
    const bool ownerKnown = !installFolder.empty() && ::stat(installFolder.c_str(), &installation) == 0;
    std::string part = real;
    for (;;) {
        struct stat st {};
        if (::lstat(part.c_str(), &st) != 0)
            return part + ": " + std::strerror(errno);
        if (st.st_uid != 0 && !(ownerKnown && st.st_uid == installation.st_uid))
            return part + " belongs to user " + std::to_string(st.st_uid) +
                   ", neither root nor the owner of the installation";
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && part != real;
        if ((st.st_mode & S_IWOTH) && !sticky)
            return part + " may be written by every user";
        if ((st.st_mode & S_IWGRP) && !sticky)
            return part + " may be written by its group";
        if (part == "/")
            return {};
        const size_t slash = part.rfind('/');
        part = slash == 0 ? "/" : part.substr(0, slash);
    }
}

// Says once in the diagnostic log, for each path and reason, why a library was not loaded: the worker asks
// again at every visit.
void logRefusal(const std::string& line)
{
    static std::mutex lock;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!told.insert(line).second)
            return;
    }
    if (app::CLog* log = app::CLog::Program())
        log->Write("Tallywick", LumoLibrary::kRefusedLibraryLogPosition, line, true);
}

// Only a full path names one file: anything else would be searched for on the system's library path, so a
// queue's data could load whatever library of that name is found there. The path comes from a queue, which
// others may change (or a remote scheduler may send): it is loaded only from where the administrator
// trusts, and the file loaded is the one checked, with every link resolved.
void* openAbsolute(const std::string& path, std::string* why)
{
    if (path.empty() || path.front() != '/') {
        *why = "cannot load " + path + ": not an absolute path";
        return nullptr;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        *why = "cannot load " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string real = resolved;
    std::free(resolved);
    const std::string untrusted = untrustedBecause(real);
    if (!untrusted.empty()) {
        *why = "not loading " + path + ": " + untrusted;
        logRefusal("communication library refused: " + *why);
        return nullptr;
    }
    void* module = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* text = dlerror();
        *why = "cannot load " + path + ": " + (text ? text : "unknown error");
    }
    return module;
}

std::string dlText()
{
    const char* text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

LumoLibrary::~LumoLibrary()
{
    if (m_module)
        UnloadLibrary();
}

std::string LumoLibrary::FindLibraryFromDriverData(const std::string& printerName)
{
    platform::PrinterQueue queue;
    if (!platform::Spooler::OpenPrinter(printerName, &queue))
        return {};
    const std::string value = withSlashes(platform::ProfileFile::GetString(
        queue.dataFile, "User Mode Printer Driver Information", "LUMOAPII", ""));
    if (value.empty())
        return {};
    // The library sits beside the driver file; a driver path without a separator after its first
    // character takes the value appended whole, as the driver interface has always done.
    const std::string driverPath = withSlashes(queue.driverPath);
    const size_t slash = driverPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return driverPath + value;
    return driverPath.substr(0, slash + 1) + value;
}

std::string LumoLibrary::FindLibraryByEscape(const std::string& printerName)
{
    if (printerName.empty())
        return {};
    if (platform::Spooler::QueryEscapeSupport(printerName, kLibraryEscape) <= 0)
        return {};

    const auto sizeQuestion = escapeInput(0x702, 0x72, 6, 0);
    unsigned char sizeAnswer[4] = {0, 0, 0, 0};
    if (platform::Spooler::DriverEscape(printerName, kLibraryEscape, sizeQuestion.data(),
                                        static_cast<int>(sizeQuestion.size()), sizeAnswer,
                                        sizeof sizeAnswer) != 1)
        return {};
    const int32_t size = static_cast<int32_t>(uint32_t(sizeAnswer[0]) | uint32_t(sizeAnswer[1]) << 8 |
                                              uint32_t(sizeAnswer[2]) << 16 | uint32_t(sizeAnswer[3]) << 24);
    if (size <= 0 || size > kLargestEscapePath)
        return {};

    const auto pathQuestion = escapeInput(0x702, 0x71, 6, 0);
    std::vector<char> path(static_cast<size_t>(size), '\0');
    if (platform::Spooler::DriverEscape(printerName, kLibraryEscape, pathQuestion.data(),
                                        static_cast<int>(pathQuestion.size()), path.data(), size) != 1)
        return {};
    // The answer need not end in a zero: never read past the buffer.
    return withSlashes(std::string(path.data(), strnlen(path.data(), path.size())));
}

bool LumoLibrary::LoadLibraryForPrinter(const std::string& printerName)
{
    if (m_module)
        return true;
    const std::string fromData = FindLibraryFromDriverData(printerName);
    std::string why = "no LUMOAPII entry in the driver data of " + printerName;
    if (fromData.empty() || !(m_module = openAbsolute(fromData, &why))) {
        const std::string fromEscape = FindLibraryByEscape(printerName);
        if (fromEscape.empty()) {
            m_lastError = why + "; the driver names no library through its escape";
            return false;
        }
        std::string escapeWhy;
        m_module = openAbsolute(fromEscape, &escapeWhy);
        if (!m_module) {
            m_lastError = why + "; " + escapeWhy;
            return false;
        }
        return Bind(fromEscape);
    }
    return Bind(fromData);
}

bool LumoLibrary::LoadLibraryFromPath(const std::string& path)
{
    if (m_module)
        return true;
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        m_lastError = "cannot load " + path + ": " + dlText();
        return false;
    }
    return Bind(path);
}

// Resolves the twelve names in record order (a missing one stays unbound), then initialises once.
bool LumoLibrary::Bind(const std::string& path)
{
    m_lastError.clear();
    bool all = true;
    auto resolve = [&](auto& entry, const char* name) {
        dlerror();
        void* symbol = dlsym(m_module, name);
        if (!symbol) {
            all = false;
            if (m_lastError.empty())
                m_lastError = path + " lacks " + name + ": " + dlText();
            return;
        }
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
    };
    resolve(LumoInitialize, "LumoInitialize");
    resolve(LumoRelease, "LumoRelease");
    resolve(LumoGetDeviceID, "LumoGetDeviceID");
    resolve(LumoGetAvailableChannel, "LumoGetAvailableChannel");
    resolve(LumoOpenChannel, "LumoOpenChannel");
    resolve(LumoCloseChannel, "LumoCloseChannel");
    resolve(LumoSetOption, "LumoSetOption");
    resolve(LumoGetOption, "LumoGetOption");
    resolve(LumoReceiveCancel, "LumoReceiveCancel");
    resolve(LumoGetStatus, "LumoGetStatus");
    resolve(LumoSend, "LumoSend");
    resolve(LumoReceive, "LumoReceive");

    KeepCancel(m_module);
    const int initialized = Initialize();
    if (initialized != 0 && m_lastError.empty())
        m_lastError = path + ": LumoInitialize answered " + std::to_string(initialized);
    return all && initialized == 0;
}

bool LumoLibrary::UnloadLibrary()
{
    const int released = Release();
    if (m_module)
        dlclose(m_module);
    m_module = nullptr;
    ClearEntryPoints();
    return released == 0;
}

void LumoLibrary::ClearEntryPoints()
{
    LumoInitialize = nullptr;
    LumoRelease = nullptr;
    LumoGetDeviceID = nullptr;
    LumoGetAvailableChannel = nullptr;
    LumoOpenChannel = nullptr;
    LumoCloseChannel = nullptr;
    LumoSetOption = nullptr;
    LumoGetOption = nullptr;
    LumoReceiveCancel = nullptr;
    LumoGetStatus = nullptr;
    LumoSend = nullptr;
    LumoReceive = nullptr;
}

void LumoLibrary::CancelWaitsEverywhere()
{
    std::lock_guard<std::mutex> lock(CancelMutex());
    for (const CancelEntry& entry : CancelEntries())
        entry.cancel();
}

int LumoLibrary::Initialize()
{
    return LumoInitialize ? LumoInitialize() : kNotBound;
}

int LumoLibrary::Release()
{
    return LumoRelease ? LumoRelease() : kNotBound;
}

int LumoLibrary::GetDeviceID(const std::string& printerName, char* buffer, int* size)
{
    return LumoGetDeviceID ? LumoGetDeviceID(1, printerName.c_str(), buffer, size) : kNotBound;
}

int LumoLibrary::GetAvailableChannel(const std::string& printerName, void* buffer, int* size)
{
    return LumoGetAvailableChannel ? LumoGetAvailableChannel(1, printerName.c_str(), buffer, size)
                                   : kNotBound;
}

int LumoLibrary::OpenChannel(const std::string& printerName, int kind)
{
    return LumoOpenChannel ? LumoOpenChannel(1, printerName.c_str(), kind) : kNotBound;
}

int LumoLibrary::CloseChannel(int channel)
{
    return LumoCloseChannel ? LumoCloseChannel(channel) : kNotBound;
}

int LumoLibrary::GetStatus(int channel, void* buffer, int* size)
{
    return LumoGetStatus ? LumoGetStatus(channel, buffer, size) : kNotBound;
}

int LumoLibrary::Send(int channel, const void* bytes, int count)
{
    return LumoSend ? LumoSend(channel, bytes, count) : kNotBound;
}

int LumoLibrary::Receive(int channel, void* buffer, int* size, int timeoutMs)
{
    return LumoReceive ? LumoReceive(channel, buffer, size, timeoutMs) : kNotBound;
}

} // namespace tallywick::comm
