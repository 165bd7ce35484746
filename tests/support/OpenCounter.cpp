// Counting opens with inotify.
#include "OpenCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace tallywick::test
{

OpenCounter::OpenCounter(const std::string& path)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The kernel merges an event into an identical one still unread, so closes are watched too: each open
    // then stands apart.
    if (m_fd >= 0)
        m_watch = ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE);
}

OpenCounter::~OpenCounter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int OpenCounter::Take()
{
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            at += sizeof(inotify_event) + event->len;
        }
    return opens;
}

} // namespace tallywick::test
