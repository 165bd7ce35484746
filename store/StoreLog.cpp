// Store failures handed to the application's diagnostic log.
#include "store/StoreLog.h"

#include "app/CLog.h"

#include <mutex>

namespace tallywick::store {

namespace {
std::mutex g_lock;
StoreLog::Writer g_writer;
} // namespace

void StoreLog::SetWriter(Writer writer)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_writer = std::move(writer);
}

void StoreLog::Write(const std::string& unit, long position, const std::string& message)
{
    Writer writer;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        writer = g_writer;
    }
    if (writer)
        writer(unit, position, message);
    else if (app::CLog* log = app::CLog::Program())
        log->Write(unit, position, message, true);
}

std::string StoreLog::Cut(const std::string& message, size_t maxBytes)
{
    if (message.size() <= maxBytes)
        return message;
    size_t end = maxBytes;
    // Step back over continuation bytes so that the cut falls before a whole character.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    return message.substr(0, end);
}

} // namespace tallywick::store
