// The one-collector rule: of the program Tallywick and the command-line collector, only one collects the job
// logs of an installation at a time, because two collectors would work the same logs. The holder keeps an
// advisory lock on a file in the installation's Joblog folder (shared by every user of the installation); the
// lock goes with the process, so a collector that dies leaves no stale lock behind.
#pragma once

#include <string>

namespace tallywick::app
{

class CollectorLock
{
public:
    static constexpr const char* kFileName = "collector.lock";

    // For the installation folder (the folder that holds Joblog/); nothing is taken yet.
    explicit CollectorLock(const std::string& installationFolder);
    // Releases the lock when held.
    ~CollectorLock();
    CollectorLock(const CollectorLock&) = delete;
    CollectorLock& operator=(const CollectorLock&) = delete;

    // Takes the lock without waiting and writes who holds it (description, e.g. "tallyctl collect") with the
    // process id into the lock file. False when another collector holds it (holder then receives its
    // description, when it can be read) or when the lock file cannot be made (holder receives why).
    bool TryAcquire(const std::string& description, std::string* holder = nullptr);
    void Release();
    bool IsHeld() const { return m_held; }

    // True when some process collects for the installation now (this process included, when it holds the
    // lock through another object). holder receives that collector's description and process id. Cheap
    // enough to ask before every start of monitoring.
    static bool IsCollectorRunning(const std::string& installationFolder, std::string* holder = nullptr);
    static std::string LockPath(const std::string& installationFolder);

private:
    std::string m_path;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace tallywick::app
