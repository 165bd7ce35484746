// Opening and scripting the scripted communication library.
#include "ScriptedLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace tallywick::test {

ScriptedLibrary::ScriptedLibrary(const std::string& path) : m_path(path)
{
    // RTLD_NOW resolves every symbol at open, so a missing name fails here; RTLD_LOCAL keeps the
    // library's symbols out of later global lookups.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw std::runtime_error(std::string("cannot open the scripted library: ") + dlerror());
    // The control function returns the address of the library's own static script, so the test
    // writes the very object the Lumo functions read.
    auto control = reinterpret_cast<ScriptedLumoScript* (*)()>(dlsym(m_handle, "ScriptedLumoControl"));
    if (!control)
        throw std::runtime_error("the scripted library has no ScriptedLumoControl");
    m_script = control();
    // Opening a file already loaded in the process gives the same copy, whose script still holds
    // earlier answers and counts; zeroing resets them all.
    std::memset(m_script, 0, sizeof *m_script);
    // Default answers: opening gives channel 7, and sending returns 1.
    m_script->openResult = 7;
    m_script->sendResult = 1;
    setChannels({{0x10010003u, 7u}});
}

ScriptedLibrary::~ScriptedLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

// Each entry takes 8 bytes: kind, then attribute bits, each little-endian, so 0x10010003 becomes
// 03 00 01 10 and 7 becomes 07 00 00 00. The size question reports 8 bytes per entry, and the list
// call returns the entry count.
void ScriptedLibrary::setChannels(const std::vector<std::pair<uint32_t, uint32_t>>& entries)
{
    m_script->sizeQuestionResult = -4;
    m_script->sizeQuestionSize = static_cast<int>(entries.size() * 8);
    m_script->listResult = static_cast<int>(entries.size());
    m_script->listLength = static_cast<int>(entries.size() * 8);
    for (size_t i = 0; i < entries.size() && i < 32; ++i) {
        for (int k = 0; k < 4; ++k) {
            m_script->list[i * 8 + k] = static_cast<uint8_t>(entries[i].first >> (8 * k));
            m_script->list[i * 8 + 4 + k] = static_cast<uint8_t>(entries[i].second >> (8 * k));
        }
    }
}

void ScriptedLibrary::addChunk(const std::vector<uint8_t>& bytes, std::optional<int> result, int sizeAfter)
{
    // The limits match the 8 chunk slots and their 600-byte data.
    if (m_script->chunkCount >= 8 || bytes.size() > sizeof m_script->chunks[0].data)
        throw std::runtime_error("too many or too long scripted reads");
    ScriptedLumoChunk& chunk = m_script->chunks[m_script->chunkCount++];
    // With no result given, the answer is the number of bytes written.
    chunk.result = result.value_or(static_cast<int>(bytes.size()));
    chunk.sizeAfter = sizeAfter;
    chunk.length = static_cast<int>(bytes.size());
    if (!bytes.empty())
        std::memcpy(chunk.data, bytes.data(), bytes.size());
}

std::vector<uint8_t> ScriptedLibrary::sent() const
{
    // sentLength is the count last given to LumoSend, which can exceed the 512 bytes stored; only
    // the stored bytes are returned.
    return {m_script->sent, m_script->sent + std::min<int>(m_script->sentLength, sizeof m_script->sent)};
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace tallywick::test
