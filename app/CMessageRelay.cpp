// The user-interface thread's side of a message box asked for by another thread.
#include "app/CMessageRelay.h"

#include "app/MessageBoxes.h"

namespace tallywick::app
{

platform::MessageResult CMessageRelay::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                     platform::LParam lParam)
{
    if (id != kShowMessageRequest || m_boxes.AreOtherThreadMessagesAbandoned())
        return 0;
    ++m_showing;
    const int pressed = m_boxes.ShowMessageHere(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
    --m_showing;
    return pressed;
}

} // namespace tallywick::app
