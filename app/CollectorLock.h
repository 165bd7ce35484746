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
    // Whoever can reach the Joblog folder may open the lock file and see whether it is held; the group that
    // shares the job logs may also say in it who holds it. Set on the file whatever the creation mask.
    static constexpr unsigned kFileMode = 0664;
    // The holder named when the lock file cannot even be opened: it is another user's, made for that user
    // alone, so whether that user's collector runs cannot be known, and it is taken to run.
    static constexpr const char* kOtherUsersHolder = "a collector of another user";

    // For the installation folder (the folder that holds Joblog/); nothing is taken yet.
    explicit CollectorLock(const std::string& installationFolder);
    // Releases the lock when held.
    ~CollectorLock();
    CollectorLock(const CollectorLock&) = delete;
    CollectorLock& operator=(const CollectorLock&) = delete;

    // Takes the lock without waiting and writes who holds it (description, e.g. "tallyctl collect") with the
    // process id into the lock file. False when another collector holds it (holder then receives its
    // description, when it can be read), when the lock file is another user's and cannot be opened (holder
    // receives kOtherUsersHolder and why) or when it cannot be made (holder receives why).
    bool TryAcquire(const std::string& description, std::string* holder = nullptr);
    void Release();
    bool IsHeld() const { return m_held; }

    // True when some process collects for the installation now (this process included, when it holds the
    // lock through another object), or when the lock file exists but cannot be opened (otherUser is then set:
    // another user's collector is taken to run). holder receives that collector's description and process
    // id, or kOtherUsersHolder and why. Cheap enough to ask before every start of monitoring.
    static bool IsCollectorRunning(const std::string& installationFolder, std::string* holder = nullptr,
                                   bool* otherUser = nullptr);
    static std::string LockPath(const std::string& installationFolder);

private:
    std::string m_path;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace tallywick::app
