// The alert rules over the printers' status records: a printer in an error state, a printer that has not
// answered for the set time, a collection that found jobs lost. Each printer and kind is told at most once
// per set interval, and the end of a condition that was told is told once. Alerts go to the sinks (the
// desktop notification, the alert command) and to the diagnostic log.
#pragma once

#include "comm/Alert.h"
#include "comm/AlertSettings.h"
#include "comm/PrinterStatusBoard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tallywick::comm
{

class AlertEngine
{
public:
    // Of the diagnostic log lines (unit "Tallywick").
    static constexpr long kLogPosition = 350;
    // Catalogue numbers of the alert sentences: %1 the printer, %2 what is said of it.
    static constexpr int kErrorText = 71520;         // "%1: error: %2"
    static constexpr int kErrorEndedText = 71521;    // "%1: the error is over (%2)"
    static constexpr int kNotAnsweringText = 71522;  // "%1: not answering since %2"
    static constexpr int kAnsweringText = 71523;     // "%1: answering again"
    static constexpr int kJobsLostText = 71524;      // "%1: %2 jobs were lost ..."
    static constexpr int kJobsLostEndedText = 71525; // "%1: the last collection lost no jobs"

    AlertEngine();

    // Seconds since the epoch, for the rate limit and the time not answering; tests give their own.
    void SetClock(std::function<std::int64_t()> clock);
    void SetSettings(const AlertSettings& settings);
    AlertSettings Settings() const;
    void AddSink(std::shared_ptr<AlertSink> sink);
    void ClearSinks();

    // One change of a printer's record (the board's listener): begins or ends the conditions it tells of.
    void Observe(const PrinterStatus& status, PrinterStatusBoard::Change change);

private:
    struct Track {
        bool active = false;
        bool told = false;
        bool everTold = false;
        std::int64_t lastTold = 0;
    };
    // Sets the condition of (printer, kind); the alerts to deliver are added to out.
    void Set(const std::string& printer, Alert::Kind kind, bool active, const std::string& beginText,
             const std::string& endText, std::int64_t now, std::vector<Alert>* out);

    mutable std::mutex m_lock;
    std::function<std::int64_t()> m_clock;
    AlertSettings m_settings;
    std::vector<std::shared_ptr<AlertSink>> m_sinks;
    std::map<std::pair<std::string, int>, Track> m_tracks;
};

} // namespace tallywick::comm
