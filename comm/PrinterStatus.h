// What the fleet's state shows of one printer: its state from the last status check (idle, printing, an error
// with the printer's status code, or not answering since when), when it was last collected, and the jobs
// stored and missed today. Kept by the collector (PrinterStatusBoard), shown by the printer list and by
// `tallyctl printers`, and watched by the alerts.
#pragma once

#include <cstdint>
#include <string>

namespace tallywick::comm
{

struct PrinterStatus {
    enum class State : int {
        Unknown = 0,      // not checked yet since the collector started (or no collector has run)
        Idle = 1,         // status code 0
        Printing = 2,     // status code 1
        Error = 3,        // any other status code
        NotAnswering = 4, // the printer could not be reached, or did not answer its status question
    };

    std::string printer;
    State state = State::Unknown;
    // The printer's status code at its last answer; -1 before any answer.
    int statusCode = -1;
    // Seconds since the epoch; 0 for none. notAnsweringSince is set while the state is NotAnswering.
    std::int64_t notAnsweringSince = 0;
    std::int64_t lastCollection = 0;
    // The local date ("YYYY-MM-DD") the two counts below are of; they start again at 0 on another day.
    std::string day;
    int jobsToday = 0;
    int missedToday = 0;
};

// The state a status code stands for: 0 idle, 1 printing, every other code an error.
PrinterStatus::State StateOfCode(int statusCode);
// The catalogue text of an error code: its own text for the codes the catalogue names (kFirstErrorText +
// code), else "Error (code N)".
std::string ErrorText(int statusCode);
// What the printer list and `tallyctl printers` show in the state column, from the catalogue: "Idle",
// "Printing", the error's text, "Not answering since <time>", or "Unknown".
std::string StateText(const PrinterStatus& status);
// Local time "YYYY-MM-DD HH:MM" of seconds since the epoch; empty for 0.
std::string LocalTimeText(std::int64_t seconds);
// Local date "YYYY-MM-DD".
std::string LocalDay(std::int64_t seconds);

// Catalogue numbers of the state texts.
constexpr int kUnknownStateText = 71500;
constexpr int kIdleText = 71501;
constexpr int kPrintingText = 71502;
constexpr int kNotAnsweringText = 71503; // "Not answering since %1"
constexpr int kErrorCodeText = 71504;    // "Error (code %1)"
// 71510 + code: the text of error code 2 to 15 where the catalogue has one.
constexpr int kFirstErrorText = 71510;
constexpr int kLastNamedErrorCode = 15;

} // namespace tallywick::comm
