// Levelled tracing of the communication library to stderr, off unless TALLYWICK_LUMO_TRACE is set:
// 1 traces channel opening and closing and every failure, 2 also every command, reply and datagram in hex.
#pragma once

#include <cstddef>

namespace tallywick::platform
{

class LumoTrace
{
public:
    static int Level(); // read from the environment at each call, so a test can switch it
    // Writes one line "libLumo: <text>" when the level is at least `level`; printf-style arguments.
    static void Line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes one line with a label and up to 64 bytes in hexadecimal (level 2).
    static void Bytes(const char* label, int channel, const void* data, size_t size);
};

} // namespace tallywick::platform
