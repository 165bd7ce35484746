// Idle job store server connections, kept between visits.
#include "store/ServerConnectionPool.h"

#include "store/CMDBFileAccess.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace tallywick::store
{

namespace
{

struct Idle {
    std::string key;
    ServerConnectionPool::Handles handles;
    int64_t since = 0;
};

struct Pool {
    std::mutex lock;
    std::deque<Idle> idle; // oldest first
    bool ending = false;   // the process is ending: nothing is kept any more
    std::function<int64_t()> clock;
};

int64_t Now(Pool& pool)
{
    if (pool.clock)
        return pool.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Never destroyed: a lane that gives its connection back while the process ends still finds it (and closes
// the connection itself).
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

// Closes the idle connections when the process ends, before the driver manager's own state goes.
struct Closer {
    ~Closer()
    {
        {
            Pool& pool = ThePool();
            const std::lock_guard<std::mutex> guard(pool.lock);
            pool.ending = true;
        }
        ServerConnectionPool::CloseIdle();
    }
};

void Close(std::vector<ServerConnectionPool::Handles>& handles)
{
    for (const ServerConnectionPool::Handles& h : handles)
        CMDBFileAccess::FreeConnection(h.environment, h.connection);
    handles.clear();
}

// Moves the connections idle too long out of pool.idle into out (the lock held).
void TakeStale(Pool& pool, int64_t now, std::vector<ServerConnectionPool::Handles>& out)
{
    while (!pool.idle.empty() && now - pool.idle.front().since > ServerConnectionPool::kIdleLimitMs) {
        out.push_back(pool.idle.front().handles);
        pool.idle.pop_front();
    }
}

} // namespace

ServerConnectionPool::Handles ServerConnectionPool::Take(const std::string& connectionString)
{
    Pool& pool = ThePool();
    std::vector<Handles> stale;
    Handles taken;
    {
        const std::lock_guard<std::mutex> guard(pool.lock);
        TakeStale(pool, Now(pool), stale);
        // The newest first: it is the likeliest to be alive, and the older ones run out of their time.
        for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it)
            if (it->key == connectionString) {
                taken = it->handles;
                pool.idle.erase(std::next(it).base());
                break;
            }
    }
    Close(stale);
    return taken;
}

void ServerConnectionPool::Give(const std::string& connectionString, Handles handles)
{
    if (handles.Empty())
        return;
    static Closer closer; // made before the first connection is kept, so it runs while the pool still works
    Pool& pool = ThePool();
    std::vector<Handles> closing;
    {
        const std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.ending) {
            closing.push_back(handles);
        } else {
            const int64_t now = Now(pool);
            TakeStale(pool, now, closing);
            pool.idle.push_back({connectionString, handles, now});
            while (pool.idle.size() > kMostIdle) {
                closing.push_back(pool.idle.front().handles);
                pool.idle.pop_front();
            }
        }
    }
    Close(closing);
}

void ServerConnectionPool::CloseIdle()
{
    Pool& pool = ThePool();
    std::vector<Handles> closing;
    {
        const std::lock_guard<std::mutex> guard(pool.lock);
        for (const Idle& idle : pool.idle)
            closing.push_back(idle.handles);
        pool.idle.clear();
    }
    Close(closing);
}

void ServerConnectionPool::SetClock(std::function<int64_t()> clock)
{
    Pool& pool = ThePool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    pool.clock = std::move(clock);
}

size_t ServerConnectionPool::IdleCount()
{
    Pool& pool = ThePool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    return pool.idle.size();
}

} // namespace tallywick::store
