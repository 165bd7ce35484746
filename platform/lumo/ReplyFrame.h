// The framing of replies on the TCP channels: a 16-bit little-endian length, then that many reply bytes.
#pragma once

#include <string>

namespace tallywick::platform
{

class ReplyFrame
{
public:
    // Moves the first whole frame's reply bytes from inbox into *reply. 1 when one was taken, 0 while none is
    // complete, LUMO_E_PROTOCOL for a frame of length 0 (no reply is empty).
    static int Take(std::string& inbox, std::string* reply);
};

} // namespace tallywick::platform
