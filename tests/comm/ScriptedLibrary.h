// Test helper: holds one of the scripted communication libraries open and gives its script, reset to a
// well-behaved library's answers (initialises, lists a usable direct channel, opens channel 7, sends).
#pragma once

#include "ScriptedLumo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::test {

class ScriptedLibrary {
public:
    explicit ScriptedLibrary(const std::string& path = SCRIPTED_LUMO_COMPLETE);
    ~ScriptedLibrary();
    ScriptedLibrary(const ScriptedLibrary&) = delete;
    ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

    ScriptedLumoScript& script() { return *m_script; }
    const std::string& path() const { return m_path; }

    // Sets the channel list from (kind, attribute bits) pairs, answered after a -4 to the size question.
    void setChannels(const std::vector<std::pair<uint32_t, uint32_t>>& entries);
    // Appends one LumoReceive answer that writes bytes and returns result (by default the byte count) and
    // leaves sizeAfter in *size (-1: unchanged).
    void addChunk(const std::vector<uint8_t>& bytes, std::optional<int> result = std::nullopt,
                  int sizeAfter = -1);
    // The bytes LumoSend was last given.
    std::vector<uint8_t> sent() const;

private:
    std::string m_path;
    void* m_handle = nullptr;
    ScriptedLumoScript* m_script = nullptr;
};

std::vector<uint8_t> bytesOf(const std::string& text);

} // namespace tallywick::test
