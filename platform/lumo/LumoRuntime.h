// The library's shared state: how many copies initialised it and the open channels by handle. Every copy a
// caller loads is the same loaded file, so this state is shared by all of them and guarded by one mutex.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/lumo/LumoChannel.h"

namespace tallywick::platform
{

class LumoRuntime
{
public:
    static LumoRuntime& Instance();

    int Initialize(); // LUMO_OK; counts
    int Release();    // LUMO_OK, or LUMO_E_NOT_READY when nothing is initialised; the last one closes all
    bool Ready();

    // A fresh handle for the channel, never one handed out before (0 when not initialised).
    int Add(std::shared_ptr<LumoChannel> channel);
    // The channel, kept alive for the caller even if another thread closes it meanwhile; null when unknown.
    std::shared_ptr<LumoChannel> Find(int handle);
    bool Remove(int handle);

private:
    std::mutex m_mutex;
    int m_initialisations = 0;
    int m_nextHandle = 1;
    std::map<int, std::shared_ptr<LumoChannel>> m_channels;
};

} // namespace tallywick::platform
