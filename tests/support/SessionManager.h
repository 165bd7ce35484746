// A desktop session manager of the test's own (the X session management protocol over ICE, on a local socket
// only): programs started with SESSION_MANAGER = Address() register with it, and EndSession() asks each of
// them to save because the session ends and then to die, as a desktop does when the user logs out;
// Checkpoint() asks them to save while the session goes on.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallywick::test
{

class SessionManager
{
public:
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    bool Running() const { return m_thread.joinable(); }
    const std::string& WhyNot() const { return m_whyNot; }
    // What SESSION_MANAGER names to reach it.
    const std::string& Address() const { return m_address; }

    // How many clients registered, and how many save requests they have answered so far.
    int RegisteredClients() const { return m_registered.load(); }
    int SavesDone() const { return m_savesDone.load(); }

    // The end of the session: asks every client to save with shutdown set (any interaction allowed) and, once
    // a client says it has saved, tells it to die.
    void EndSession();
    // A checkpoint: asks every client to save its data and state, with the session going on afterwards.
    void Checkpoint();

    // The manager's side of the protocol, called by the protocol library on the manager's thread.
    struct Callbacks;

private:
    void Serve();

    std::string m_address;
    std::string m_whyNot;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_checkpoint{false};
    std::atomic<int> m_registered{0};
    std::atomic<int> m_savesDone{0};
    void* m_listeners = nullptr; // IceListenObj*
    int m_listenerCount = 0;
    // Touched only on the manager's thread: every open connection (IceConn), and those that became session
    // clients (SmsConn).
    std::vector<void*> m_connections;
    std::vector<void*> m_clients;
    std::thread m_thread;
};

} // namespace tallywick::test
