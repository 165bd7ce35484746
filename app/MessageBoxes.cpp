// Catalogue message boxes, on whichever thread asks.
#include "app/MessageBoxes.h"

#include "app/CMessageRelay.h"
#include "app/TextCatalogue.h"
#include "platform/messages/MessageTarget.h"

namespace tallywick::app
{

namespace
{
// The process-wide pointer set by SetProgram. It is atomic because any thread may call Program.
std::atomic<MessageBoxes*> g_program{nullptr};
} // namespace

MessageBoxes::MessageBoxes() = default;

MessageBoxes::~MessageBoxes()
{
    MessageBoxes* self = this;
    // The pointer is cleared only if it still names this object, so destroying another instance
    // leaves the registered one in place.
    g_program.compare_exchange_strong(self, nullptr);
}

MessageBoxes* MessageBoxes::Program()
{
    return g_program.load();
}

void MessageBoxes::SetProgram(MessageBoxes* boxes)
{
    g_program.store(boxes);
}

void MessageBoxes::RelayFromOtherThreads()
{
    // Must run on the user-interface thread. ShowMessage compares the calling thread with this id.
    m_uiThread = std::this_thread::get_id();
    m_relay = std::make_unique<CMessageRelay>(*this);
}

MessageBoxes::MessageStyle MessageBoxes::GetMessageStyle(int number)
{
    // These three are checked before the range so they are not shown as errors: 90005 gives
    // OkError, 89999 gives OkPlain.
    if (number == 90004 || number == 90006 || number == 90010)
        return MessageStyle::OkCancelQuestion;
    if (number >= 90000 && number <= 90013)
        return MessageStyle::OkError;
    return MessageStyle::OkPlain;
}

void MessageBoxes::SetMessageHandler(MessageHandler handler)
{
    m_messageHandler = std::move(handler);
}

int MessageBoxes::ShowMessage(int number, void* owner)
{
    // Until RelayFromOtherThreads has run there is no relay, and every thread shows its box
    // itself.
    if (m_relay && std::this_thread::get_id() != m_uiThread) {
        if (m_otherThreadsAbandoned)
            return 0;
        // The number travels in WParam and owner in LParam. The abandoned flag is handed to the
        // send so a waiting caller can be released when it is set.
        return static_cast<int>(platform::SendMessage(
            m_relay->Id(), CMessageRelay::kShowMessageRequest, static_cast<platform::WParam>(number),
            reinterpret_cast<platform::LParam>(owner), &m_otherThreadsAbandoned));
    }
    return ShowMessageHere(number, owner);
}

void MessageBoxes::SetOtherThreadMessagesAbandoned(bool abandoned)
{
    m_otherThreadsAbandoned = abandoned;
    // The closer runs only when a relayed box is on screen and a closer is installed.
    if (abandoned && m_relay && m_relay->IsShowing() && m_closeOpenBoxes)
        m_closeOpenBoxes();
}

int MessageBoxes::ShowMessageHere(int number, void* owner)
{
    if (!m_messageHandler)
        return 1;
    // The title is always catalogue text 0.
    return m_messageHandler(number, TextCatalogue::GetText(0), TextCatalogue::GetText(number),
                            GetMessageStyle(number), owner);
}

int MessageBoxes::ShowFixedMessage(const std::string& title, const std::string& text, void* owner)
{
    if (!m_messageHandler)
        return 1;
    // The number -1 tells the handler the text is fixed, not from the catalogue.
    return m_messageHandler(-1, title, text, MessageStyle::OkError, owner);
}

} // namespace tallywick::app
