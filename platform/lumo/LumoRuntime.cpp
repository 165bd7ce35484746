// Initialisation count and channel table of the communication library.
#include "platform/lumo/LumoRuntime.h"

#include <climits>

#include "platform/lumo/Lumo.h"

namespace tallywick::platform
{

LumoRuntime& LumoRuntime::Instance()
{
    static LumoRuntime runtime;
    return runtime;
}

int LumoRuntime::Initialize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_initialisations;
    return LUMO_OK;
}

int LumoRuntime::Release()
{
    // The channels leave the table under the lock but are cancelled only after it is dropped, so
    // no channel call runs while the runtime mutex is held.
    std::map<int, std::shared_ptr<LumoChannel>> closing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_initialisations <= 0)
            return LUMO_E_NOT_READY;
        // Only the release that brings the count to 0 empties the table; earlier releases leave
        // every channel open.
        if (--m_initialisations == 0)
            closing.swap(m_channels);
    }
    for (auto& [handle, channel] : closing)
        channel->Cancel(); // wakes a reader still waiting; the socket closes with the last reference
    return LUMO_OK;
}

bool LumoRuntime::Ready()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialisations > 0;
}

int LumoRuntime::Add(std::shared_ptr<LumoChannel> channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Handles run 1, 2, 3 up to INT_MAX - 1 and are never reused; 0 means failure, so once INT_MAX
    // is reached no further channel can be added.
    if (m_initialisations <= 0 || m_nextHandle == INT_MAX)
        return 0;
    const int handle = m_nextHandle++;
    m_channels.emplace(handle, std::move(channel));
    return handle;
}

std::shared_ptr<LumoChannel> LumoRuntime::Find(int handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_channels.find(handle);
    return found == m_channels.end() ? nullptr : found->second;
}

bool LumoRuntime::Remove(int handle)
{
    std::shared_ptr<LumoChannel> channel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_channels.find(handle);
        if (found == m_channels.end())
            return false;
        channel = std::move(found->second);
        m_channels.erase(found);
    }
    // Cancel runs after the lock is dropped; the handle is already gone from the table by then.
    channel->Cancel();
    return true;
}

} // namespace tallywick::platform
