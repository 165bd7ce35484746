// Counts how often a file is opened, as the kernel sees it (inotify): what a cache is for, shown without a
// seam in the code under test.
#pragma once

#include <string>

namespace tallywick::test
{

class OpenCounter
{
public:
    explicit OpenCounter(const std::string& path);
    ~OpenCounter();
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return m_watch >= 0; }
    // Opens since the last call.
    int Take();

private:
    int m_fd = -1;
    int m_watch = -1;
};

} // namespace tallywick::test
