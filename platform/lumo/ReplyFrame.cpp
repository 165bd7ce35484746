// Cutting whole replies out of the bytes a TCP channel has read.
#include "platform/lumo/ReplyFrame.h"

#include <cstdint>

#include "platform/lumo/Lumo.h"

namespace tallywick::platform
{

int ReplyFrame::Take(std::string& inbox, std::string* reply)
{
    if (inbox.size() < 2)
        return 0;
    const size_t length =
        static_cast<uint8_t>(inbox[0]) | (static_cast<size_t>(static_cast<uint8_t>(inbox[1])) << 8);
    if (length == 0)
        return LUMO_E_PROTOCOL;
    if (inbox.size() < 2 + length)
        return 0;
    reply->assign(inbox, 2, length);
    inbox.erase(0, 2 + length);
    return 1;
}

} // namespace tallywick::platform
