// Shared database failure state.
#include "store/DatabaseErrors.h"

#include "app/MessageBoxes.h"

#include <atomic>
#include <mutex>

namespace tallywick::store {

namespace {
std::atomic<int> g_count{0};
// Set while a report is on screen; ReportDatabaseErrors claims it with one exchange, so a second
// caller returns 0 instead of showing another box.
std::atomic<bool> g_busy{false};
std::mutex g_lock; // guards the hook and the ignored list
DatabaseErrors::ReportHook g_hook;
std::vector<std::string> g_ignored;
constexpr std::size_t kLongestState = 9;
} // namespace

void DatabaseErrors::SetReportHook(ReportHook hook)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_hook = std::move(hook);
}

void DatabaseErrors::Add() { g_count.fetch_add(1); }

int DatabaseErrors::Count() { return g_count.load(); }

void DatabaseErrors::Reset()
{
    g_count.store(0);
    g_busy.store(false);
}

void DatabaseErrors::SetIgnoredStates(const std::vector<std::string>& states)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_ignored.clear();
    for (const std::string& s : states)
        if (s.size() <= kLongestState)
            g_ignored.push_back(s);
}

bool DatabaseErrors::IsIgnored(const std::string& state)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (const std::string& s : g_ignored)
        if (s == state)
            return true;
    return false;
}

int DatabaseErrors::ReportDatabaseErrors(void* parent)
{
    // A single failure never shows the report. The count only goes back to 0 after a report, so
    // failures add up across calls until there are two.
    if (g_count.load() < 2)
        return 0;
    ReportHook hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The hook is copied under the lock and called outside it, so a hook that waits for the
        // user-interface thread never blocks SetReportHook or IsIgnored.
        hook = g_hook;
    }
    if (!hook) {
        app::MessageBoxes* boxes = app::MessageBoxes::Program();
        if (!boxes)
            return 0;
        hook = [boxes](void* owner) { boxes->ShowMessage(90013, owner); };
    }
    // Test and set in one step, so that two threads never show the report at once.
    if (g_busy.exchange(true))
        return 0;
    hook(parent);
    // Set after the box closes, so failures added while it was open are cleared with the rest.
    g_count.store(0);
    g_busy.store(false);
    return 1;
}

} // namespace tallywick::store
