// State texts of a printer's status.
#include "comm/PrinterStatus.h"

#include "app/Installation.h"
#include "app/TextCatalogue.h"

#include <ctime>
#include <map>
#include <mutex>
#include <utility>

namespace tallywick::comm
{

namespace
{

// A catalogue text, read once per installation: the catalogue reads its file at every question, and a list
// of a thousand printers asks for a state text per row.
std::string CachedText(int number)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::string> texts;
    const std::pair<std::string, int> key{app::Installation::GetInstallFolder(), number};
    {
        std::lock_guard<std::mutex> guard(lock);
        if (const auto found = texts.find(key); found != texts.end())
            return found->second;
    }
    std::string text = app::TextCatalogue::GetText(number);
    std::lock_guard<std::mutex> guard(lock);
    return texts.emplace(key, std::move(text)).first->second;
}

// The catalogue text with "%1" replaced by value; English fallback when the catalogue has none (a tool run
// without an installation).
std::string Fill(int number, const char* fallback, const std::string& value)
{
    std::string text = CachedText(number);
    if (text.empty())
        text = fallback;
    const size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

std::string Format(std::int64_t seconds, const char* format)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

PrinterStatus::State StateOfCode(int statusCode)
{
    if (statusCode < 0)
        return PrinterStatus::State::Unknown;
    if (statusCode == 0)
        return PrinterStatus::State::Idle;
    if (statusCode == 1)
        return PrinterStatus::State::Printing;
    return PrinterStatus::State::Error;
}

std::string ErrorText(int statusCode)
{
    if (statusCode >= 2 && statusCode <= kLastNamedErrorCode) {
        const std::string text = CachedText(kFirstErrorText + statusCode);
        if (!text.empty())
            return text;
    }
    return Fill(kErrorCodeText, "Error (code %1)", std::to_string(statusCode));
}

std::string StateText(const PrinterStatus& status)
{
    switch (status.state) {
    case PrinterStatus::State::Idle:
        return Fill(kIdleText, "Idle", "");
    case PrinterStatus::State::Printing:
        return Fill(kPrintingText, "Printing", "");
    case PrinterStatus::State::Error:
        return ErrorText(status.statusCode);
    case PrinterStatus::State::NotAnswering:
        return Fill(kNotAnsweringText, "Not answering since %1", LocalTimeText(status.notAnsweringSince));
    case PrinterStatus::State::Unknown:
        break;
    }
    return Fill(kUnknownStateText, "Unknown", "");
}

std::string LocalTimeText(std::int64_t seconds)
{
    return seconds > 0 ? Format(seconds, "%Y-%m-%d %H:%M") : std::string();
}

std::string LocalDay(std::int64_t seconds)
{
    return Format(seconds, "%Y-%m-%d");
}

} // namespace tallywick::comm
