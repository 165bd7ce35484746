// The application-wide database failure state: the error count, the busy flag of its report, the ignored-state
// list, and ReportDatabaseErrors. Shared by the monitor worker and the user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallywick::store {

class DatabaseErrors {
public:
    // Shows catalogue message 90013 owned by parent (may be null) and returns when the box is closed. It must be
    // callable from the worker thread (it may hand the box to the user-interface thread and wait there).
    // Without a hook the current application's catalogue message box is used.
    using ReportHook = std::function<void(void* parent)>;

    static void SetReportHook(ReportHook hook);
    // One more counted failure.
    static void Add();
    static int Count();
    // Back to a count of 0 and a clear flag (start-up, tests).
    static void Reset();

    // The SQLSTATE codes whose execution failures count as success. An entry longer than 9 characters is left
    // out: cut short it would match states it does not name. Whoever starts a worker hands over the list its
    // installation names (the main window, tallyctl); until then no state is ignored.
    static void SetIgnoredStates(const std::vector<std::string>& states);
    // Exact, case-sensitive match; an empty entry matches an empty state.
    static bool IsIgnored(const std::string& state);

    // When the count is at least 2 and no report is on screen: shows the report, then sets the count to 0 and
    // returns 1. Otherwise (also with neither a hook nor an application) returns 0 and changes nothing.
    static int ReportDatabaseErrors(void* parent);
};

} // namespace tallywick::store
