// Where the job log store writes its failures: the current application's diagnostic log, or a writer installed
// in its place (tests, tools). Without either the lines are dropped.
#pragma once

#include <functional>
#include <string>

namespace tallywick::store {

class StoreLog {
public:
    using Writer = std::function<void(const std::string& unit, long position, const std::string& message)>;
    // Installs (or with an empty function removes) a writer used instead of the application's log.
    static void SetWriter(Writer writer);
    // One stamped line under unit and position.
    static void Write(const std::string& unit, long position, const std::string& message);
    // message cut to at most maxBytes bytes without splitting a UTF-8 character.
    static std::string Cut(const std::string& message, size_t maxBytes);
};

} // namespace tallywick::store
