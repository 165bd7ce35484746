// Tracing for diagnosing a printer conversation; lines are written whole so threads do not interleave them.
#include "platform/lumo/LumoTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tallywick::platform
{

int LumoTrace::Level()
{
    const char* value = std::getenv("TALLYWICK_LUMO_TRACE");
    // Unset gives 0, tracing off; atoi also gives 0 for text that is not a number.
    return value ? std::atoi(value) : 0;
}

void LumoTrace::Line(int level, const char* format, ...)
{
    if (Level() < level)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut off, and the buffer always ends in a NUL.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "libLumo: %s\n", text);
}

void LumoTrace::Bytes(const char* label, int channel, const void* data, size_t size)
{
    if (Level() < 2)
        return;
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string hex;
    // Each byte takes three characters, so the 64 bytes shown need at most 192; a byte 0x3C
    // becomes "3C ".
    for (size_t i = 0; i < size && i < 64; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
        hex += ' ';
    }
    // The total size is still printed in full; the dots only mark the bytes left out.
    if (size > 64)
        hex += "...";
    Line(2, "channel %d %s %zu bytes: %s", channel, label, size, hex.c_str());
}

} // namespace tallywick::platform
