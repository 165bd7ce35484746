// A server on 127.0.0.1 that answers every connection with an endless HTTP reply, one byte every 100 ms:
// never silent long enough for a client's idle timeout, never done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallywick::test
{

class TricklingServer
{
public:
    TricklingServer(); // listens on a free port and serves each connection on a thread of its own
    ~TricklingServer();
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    bool Listening() const { return m_port > 0; }
    // host:port for CUPS_SERVER.
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Waits up to timeout until count bytes have been sent in all; true when they have.
    bool WaitForBytesSent(int count, std::chrono::milliseconds timeout);
    int Connections() const { return m_connections; }

private:
    void Accept();
    void Serve(int fd);

    int m_fd = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_sent = 0;
    std::atomic<int> m_connections{0};
    std::vector<std::thread> m_servers;
    std::thread m_acceptor;
};

} // namespace tallywick::test
