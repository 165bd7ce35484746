// The alert rules, their rate limit and delivery.
#include "comm/AlertEngine.h"

#include "app/CLog.h"
#include "app/TextCatalogue.h"

#include <chrono>

namespace tallywick::comm
{

namespace
{

// Only the first "%1" and the first "%2" are replaced; e.g. the fallback "%1: error: %2" with
// printer "P1" and what "jam" gives "P1: error: jam".
std::string Sentence(int number, const char* fallback, const std::string& printer, const std::string& what)
{
    std::string text = app::TextCatalogue::GetText(number);
    if (text.empty())
        text = fallback;
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, printer);
    if (const size_t at = text.find("%2"); at != std::string::npos)
        text.replace(at, 2, what);
    return text;
}

} // namespace

// By default the wall clock in whole seconds since the epoch; it is always called under m_lock.
AlertEngine::AlertEngine()
    : m_clock([] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
      })
{
}

void AlertEngine::SetClock(std::function<std::int64_t()> clock)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
}

void AlertEngine::SetSettings(const AlertSettings& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
}

AlertSettings AlertEngine::Settings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

void AlertEngine::AddSink(std::shared_ptr<AlertSink> sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sinks.push_back(std::move(sink));
}

void AlertEngine::ClearSinks()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sinks.clear();
}

// Called with m_lock held; the track for (printer, kind) is created on first use with nothing
// told.
void AlertEngine::Set(const std::string& printer, Alert::Kind kind, bool active, const std::string& beginText,
                      const std::string& endText, std::int64_t now, std::vector<Alert>* out)
{
    // A kind that is switched off counts as inactive, so a condition already told is told as
    // ended.
    if (!m_settings.IsOn(kind))
        active = false;
    Track& track = m_tracks[{printer, static_cast<int>(kind)}];
    if (active) {
        track.active = true;
        // A condition held back by the rate limit is told once its interval has passed, if it still holds.
        if (!track.told && (!track.everTold || now - track.lastTold >= m_settings.intervalSeconds)) {
            track.told = track.everTold = true;
            track.lastTold = now;
            out->push_back({printer, kind, false, beginText});
        }
        return;
    }
    // Only a told beginning gets an end, so a condition held back by the rate limit ends silently.
    if (track.active && track.told)
        out->push_back({printer, kind, true, endText});
    track.active = false;
    track.told = false;
}

// Alerts are worked out under the lock and delivered after it is released, with the sink list
// copied, so a sink that calls back into the engine does not deadlock on m_lock.
void AlertEngine::Observe(const PrinterStatus& status, PrinterStatusBoard::Change change)
{
    using Change = PrinterStatusBoard::Change;
    using State = PrinterStatus::State;
    std::vector<Alert> alerts;
    std::vector<std::shared_ptr<AlertSink>> sinks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::int64_t now = m_clock();
        const std::string& name = status.printer;
        switch (change) {
        case Change::Answer:
            // An answer tells whether the printer is in error, and that it answers again.
            Set(name, Alert::Kind::Error, status.state == State::Error,
                Sentence(kErrorText, "%1: error: %2", name, ErrorText(status.statusCode)),
                Sentence(kErrorEndedText, "%1: the error is over (%2)", name, StateText(status)), now,
                &alerts);
            // Any answer ends the not-answering condition.
            Set(name, Alert::Kind::NotAnswering, false, "",
                Sentence(kAnsweringText, "%1: answering again", name, ""), now, &alerts);
            break;
        case Change::NoAnswer:
        case Change::Tick:
            // Whether an error goes on cannot be known while the printer is silent: that condition stays.
            Set(name, Alert::Kind::NotAnswering,
                status.state == State::NotAnswering && status.notAnsweringSince > 0 &&
                    now - status.notAnsweringSince >= m_settings.notAnsweringSeconds,
                Sentence(kNotAnsweringText, "%1: not answering since %2", name,
                         LocalTimeText(status.notAnsweringSince)),
                "", now, &alerts);
            break;
        case Change::Collection:
            // Begins when the record shows missed jobs, and ends at a collection that shows none.
            Set(name, Alert::Kind::JobsLost, status.missedToday > 0,
                Sentence(kJobsLostText, "%1: %2 jobs were lost", name, std::to_string(status.missedToday)),
                Sentence(kJobsLostEndedText, "%1: the last collection lost no jobs", name, ""), now, &alerts);
            break;
        }
        if (!alerts.empty())
            sinks = m_sinks;
    }
    for (const Alert& alert : alerts) {
        if (app::CLog* log = app::CLog::Program())
            log->Write("Tallywick", kLogPosition,
                       "alert " + AlertKindName(alert.kind, alert.ended) + ": " + alert.text, true);
        // Each alert is written to the diagnostic log first, then handed to every sink in the
        // order they were added.
        for (const auto& sink : sinks)
            sink->Deliver(alert);
    }
}

} // namespace tallywick::comm
