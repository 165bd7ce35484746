// The collector's status record of every watched printer (PrinterStatus), written by the monitor worker's
// visits on any lane and read by the printer list, the alerts and, through a small state file per
// installation, by `tallyctl printers` in another process. Everything here is quick and never waits on a
// printer or a database: a visit only sets a few fields under one lock.
#pragma once

#include "comm/PrinterStatus.h"
#include "platform/system/FileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::comm
{

class PrinterStatusBoard
{
public:
    // Seconds since the epoch; tests give their own.
    using WallClock = std::function<std::int64_t()>;
    // What a listener is told of: an answer to the status question, no answer, the end of a collection (the
    // record's missedToday then holds the jobs this collection found missing, not the day's sum), or a Tick
    // while the printer does not answer, so that a rule on how long it has not answered sees the time pass.
    enum class Change { Answer, NoAnswer, Collection, Tick };
    // Called on the thread that made the change, outside the board's lock.
    using Listener = std::function<void(const PrinterStatus& status, Change change)>;

    // The state file's name, in the installation's Joblog folder (shared by the group like the collector
    // lock), and its mode.
    static constexpr const char* kFileName = "printer-status.txt";
    static constexpr unsigned kFileMode = 0664;

    PrinterStatusBoard();

    void SetClock(WallClock clock);
    void SetListener(Listener listener);
    std::int64_t Now() const;

    // A record for each printer (state Unknown); today's counts and the last collection of a record already
    // here (loaded from the state file) are kept. Printers not named go.
    void SetPrinters(const std::vector<std::string>& names);
    // The printer answered its status question with the code.
    void Answered(const std::string& name, int statusCode);
    // The printer could not be reached or did not answer its status question; the first time marks since
    // when.
    void NotAnswering(const std::string& name);
    // A collection ended: stored jobs were written to its log and missed jobs came to light.
    void Collected(const std::string& name, int stored, int missed);

    // Every record in the order of SetPrinters, the counts of another day shown as 0.
    std::vector<PrinterStatus> Snapshot() const;
    std::optional<PrinterStatus> Get(const std::string& name) const;
    // Goes up at every change: a window redraws only when it moved.
    std::uint64_t Version() const;

    // Where Tick and Save write the state file; empty (the default) writes none.
    void SetFile(const std::string& path);
    // Takes the last collection and today's counts of the printers in the state file (left by an earlier
    // run), for the printers named since. Nothing when the file is missing or unreadable.
    void LoadFile();
    // For a program that is not the collector: the records become those of the collector's state file at path
    // (none while it is missing or unreadable), read again only when the file changed (its identity, size or
    // time). True when they changed.
    bool Follow(const std::string& path);
    // Once per worker cycle: the listener hears of each printer that is not answering, and the state file is
    // written when something changed and a second has passed since the last write.
    void Tick();
    // Writes the state file now (atomically, kFileMode, a link at its place replaced, not followed). False
    // when it cannot be written.
    bool Save();

    // The state file at path, as written by Save. False with why when it exists but cannot be read;
    // true and nothing when it is missing.
    static bool ReadFile(const std::string& path, std::vector<PrinterStatus>* statuses, std::string* why);
    static std::string Serialise(const std::vector<PrinterStatus>& statuses);
    static std::vector<PrinterStatus> Parse(const std::string& text);

private:
    PrinterStatus* Find(const std::string& name);
    // Starts the counts again on another day.
    void Roll(PrinterStatus& status, std::int64_t now) const;
    void Changed(const PrinterStatus& status, Change change);

    mutable std::mutex m_lock;
    WallClock m_clock;
    Listener m_listener;
    std::vector<PrinterStatus> m_statuses;
    std::map<std::string, size_t> m_index;
    std::uint64_t m_version = 0;
    std::uint64_t m_savedVersion = 0;
    std::int64_t m_lastSave = 0;
    std::string m_file;
    std::mutex m_saveLock;
    std::optional<platform::FileVersion> m_followed; // what Follow saw of its file last; none when missing
};

} // namespace tallywick::comm
