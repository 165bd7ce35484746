// The catalogue's message boxes as the program shows them: the windows install the handler that opens a
// box; a box asked for on another thread (the monitor worker) is carried to the user-interface thread, and
// the asking thread waits for its answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tallywick::app
{

class CMessageRelay;

class MessageBoxes
{
public:
    MessageBoxes();
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // The running program's boxes (the application object's), or nullptr in a tool or test without one.
    static MessageBoxes* Program();
    static void SetProgram(MessageBoxes* boxes);

    enum class MessageStyle { OkPlain, OkError, OkCancelQuestion };
    static MessageStyle GetMessageStyle(int number);
    // How a catalogue message is shown: the windows install a handler that opens the box; it receives the
    // number, the title (text 0), the text and the style and returns the button pressed (1 OK, 2 Cancel).
    using MessageHandler = std::function<int(int number, const std::string& title, const std::string& text,
                                             MessageStyle style, void* owner)>;
    void SetMessageHandler(MessageHandler handler);
    // From now on the calling thread is the user-interface thread: boxes other threads ask for are shown
    // there.
    void RelayFromOtherThreads();
    // The catalogue message box; without a handler nothing is shown and 1 (OK) is returned. Asked for on
    // another thread than the user-interface thread, the box is shown on that thread and this call waits
    // until it is closed (0 when that thread's queue is gone).
    int ShowMessage(int number, void* owner);
    // The box on the calling thread, whatever thread that is.
    int ShowMessageHere(int number, void* owner);
    // A box with fixed text (not from the catalogue) through the message handler, which receives the number
    // -1. Without a handler nothing is shown. Returns the button pressed.
    int ShowFixedMessage(const std::string& title, const std::string& text, void* owner);
    // While set, the boxes other threads asked for give up: a thread waiting in ShowMessage gets 0 at once,
    // a request not yet shown is not shown, and a relayed box on screen is closed (through the closer the
    // windows install). The monitor's stop sets it, so that a worker waiting for its database error report
    // ends instead of holding the stop - and the program's end - until the user answers. Set and cleared on
    // the user-interface thread.
    void SetOtherThreadMessagesAbandoned(bool abandoned);
    bool AreOtherThreadMessagesAbandoned() const { return m_otherThreadsAbandoned.load(); }
    // Closes the boxes on screen (the windows' message boxes); called when a relayed box must go.
    void SetOpenBoxesCloser(std::function<void()> closer) { m_closeOpenBoxes = std::move(closer); }

private:
    MessageHandler m_messageHandler;
    std::unique_ptr<CMessageRelay> m_relay;
    std::thread::id m_uiThread;
    std::atomic<bool> m_otherThreadsAbandoned{false};
    std::function<void()> m_closeOpenBoxes;
};

} // namespace tallywick::app
