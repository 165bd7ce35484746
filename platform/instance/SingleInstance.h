// Keeps one instance of the program per user session. The first start holds a lock file in the user's runtime
// folder ($XDG_RUNTIME_DIR, else the temporary folder) and listens on a local socket beside it; a second start
// finds the lock taken and asks the first, through the socket, to wake up.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tallywick::platform {

class SingleInstance {
public:
    enum class Result { Acquired, AnotherRuns, Failed };

    // name names the lock file and the socket (for example "Tallywick").
    explicit SingleInstance(std::string name);
    ~SingleInstance(); // stops listening and gives the lock up
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock when nobody holds it. Failed: the runtime folder or the lock file cannot be used.
    Result Acquire();

    // For the instance that holds the lock: from now on every wake-up request of a second start of the same user
    // calls wake, on a listener thread of its own. Returns false when the socket cannot be set up.
    bool Listen(std::function<void()> wake);

    // For a second start: asks the running instance to wake up. Waits at most timeoutMs for it to answer (it may
    // still be starting). True when it confirmed.
    bool WakeRunning(int timeoutMs = 2000) const;

    // The folder that holds the lock file and the socket.
    static std::string RuntimeFolder();

private:
    void Serve();

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopFds[2] = {-1, -1};
    std::function<void()> m_wake;
    std::thread m_listener;
};

} // namespace tallywick::platform
