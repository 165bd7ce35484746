// Sets (or clears) an environment variable for the life of the object and restores the old value afterwards.
#pragma once

#include <optional>
#include <string>

namespace tallywick::test {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace tallywick::test
