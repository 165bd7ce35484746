// The named lock that serialises deletions of one job log file, between objects and between processes: an
// advisory lock on a file named after the log in the user's runtime folder.
#pragma once

#include <string>

namespace tallywick::store {

class JobLogFileLock {
public:
    // Creates (or opens) the lock file for name; does not take the lock.
    explicit JobLogFileLock(const std::string& name);
    ~JobLogFileLock();
    JobLogFileLock(const JobLogFileLock&) = delete;
    JobLogFileLock& operator=(const JobLogFileLock&) = delete;

    // Waits up to timeoutMs to own the lock. False on time-out or when the lock file could not be made.
    bool Lock(int timeoutMs);
    void Unlock();
    // The lock file's path ($XDG_RUNTIME_DIR, else $TMPDIR, else /tmp).
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace tallywick::store
