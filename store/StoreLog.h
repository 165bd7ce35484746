// The narrow logging seam of the job log store: each failure is handed, with its unit name and position, to the
// writer that the application installs (its diagnostic log). Without a writer lines are dropped.
#pragma once

#include <functional>
#include <string>

namespace tallywick::store {

class StoreLog {
public:
    using Writer = std::function<void(const std::string& unit, long position, const std::string& message)>;
    // Installs (or with an empty function removes) the writer. Call it before any store object is made.
    static void SetWriter(Writer writer);
    static void Write(const std::string& unit, long position, const std::string& message);
    // message cut to at most maxBytes bytes without splitting a UTF-8 character.
    static std::string Cut(const std::string& message, size_t maxBytes);
};

} // namespace tallywick::store
