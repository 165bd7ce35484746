// Carries catalogue message boxes asked for on another thread (the monitor worker) to the user-interface
// thread, which alone may show windows; the asking thread waits until the box is closed.
#pragma once

#include "platform/messages/MessageTarget.h"

namespace tallywick::app
{

class MessageBoxes;

class CMessageRelay : public platform::MessageTarget
{
public:
    // Outside the program's 0x400..0x500 range, so the monitor's wait never drops it; sent, never posted.
    static constexpr std::uint32_t kShowMessageRequest = 0x8001;

    // Lives on the thread that makes it: make it on the user-interface thread.
    explicit CMessageRelay(MessageBoxes& boxes) : m_boxes(boxes) {}

    // kShowMessageRequest: wParam the catalogue number, lParam the owner; the result is the button pressed.
    // A request that arrives while other threads' boxes are abandoned is answered 0 without a box.
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // True while a box asked for by another thread is on screen.
    bool IsShowing() const { return m_showing > 0; }

private:
    MessageBoxes& m_boxes;
    int m_showing = 0;
};

} // namespace tallywick::app
