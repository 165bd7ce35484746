// One alert about a printer: that a condition began (an error, not answering for a set time, jobs lost) or
// that it ended; and where alerts go (AlertSink: the desktop notification, the alert command).
#pragma once

#include <string>

namespace tallywick::comm
{

struct Alert {
    enum class Kind : int { Error = 0, NotAnswering = 1, JobsLost = 2 };
    static constexpr int kKinds = 3;

    std::string printer;
    Kind kind = Kind::Error;
    bool ended = false;
    // The catalogue's sentence, naming the printer.
    std::string text;
};

// The kind as the alert command receives it: "error", "not-answering", "jobs-lost", with "-ended" for the
// end of the condition.
std::string AlertKindName(Alert::Kind kind, bool ended);

// Where alerts are delivered. Deliver is called on the monitor worker's threads and must not wait: an output
// that takes time hands the alert on to a thread of its own.
class AlertSink
{
public:
    virtual ~AlertSink() = default;
    virtual void Deliver(const Alert& alert) = 0;
};

} // namespace tallywick::comm
