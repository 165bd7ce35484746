// A job's cost: exact sums over one common denominator, rounded once.
#include "accounting/JobCoster.h"

#include "accounting/CivilDays.h"
#include "accounting/LocalClock.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogSetup.h"

#include <algorithm>

namespace tallywick::accounting
{

namespace
{

using Exact = __int128;

// Every part of a cost is an exact multiple of 1 / kDenominator of the major unit: quantities come in
// hundredths of a millilitre, square millimetres, millimetres and seconds, prices in millionths, hours have
// 3600 seconds and the waste percent has six decimals of its own.
//   ink:   hundredths * price             = 1e-8 major
//   m2:    mm2 * price                    = 1e-12 major
//   metre: mm * price                     = 1e-9 major
//   hour:  seconds * price / 3600         = 1e-6 / 3600 major
//   fee:   price                          = 1e-6 major
//   waste: (ink + media) * percent / 100  = (1e-12 major) * 1e-8
constexpr Exact kE8 = 100000000;
constexpr Exact kDenominator = Exact(3600) * kE8 * kE8 * 10000; // 3600 * 1e20
constexpr Exact kInkScale = Exact(3600) * 1000000000000;        // 1e-8 -> 1/kDenominator
constexpr Exact kAreaScale = Exact(3600) * kE8;                 // 1e-12
constexpr Exact kLengthScale = Exact(3600) * 100000000000;      // 1e-9
constexpr Exact kTimeScale = Exact(100000000000000);            // 1e-6 / 3600
constexpr Exact kFeeScale = Exact(3600) * 100000000000000;      // 1e-6
// The largest quantity a record can hold in one field; a stored text beyond it was not written by us.
constexpr int64_t kMaxField = 65535;

// The largest part of a cost, in 1 / kDenominator: five parts still add up within 128 bits, and the total in
// minor units stays far within 64 bits (1e36 / 3.6e19 per minor unit of four decimals). Reached only by
// absurd prices times absurd quantities.
constexpr Exact kMaxPart = Exact(1000000000000000000) * 1000000000000000000; // 1e36

// a * b * scale (all at least 0) when it stays within kMaxPart.
bool Product(Exact a, Exact b, Exact scale, Exact* out)
{
    if (a != 0 && b > kMaxPart / a)
        return false;
    if (a * b != 0 && scale > kMaxPart / (a * b))
        return false;
    *out = a * b * scale;
    return true;
}

// value / kDenominator in minor units, half away from zero.
int64_t ToMinor(Exact value, int decimals)
{
    Exact denominator = kDenominator;
    for (int i = 0; i < decimals; ++i)
        denominator /= 10; // kDenominator holds 10^4 and more
    Exact quotient = value / denominator;
    const Exact remainder = value % denominator;
    const Exact twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twice >= denominator)
        quotient += value < 0 ? -1 : 1;
    return static_cast<int64_t>(quotient);
}

bool TwoDigits(std::string_view text, size_t at, int* value)
{
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return false;
    *value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

// The six numbers of a stored time "yy/mm/dd hh:mm:ss", checked to be a real date and time.
bool ParseStamp(std::string_view text, int* y, int* mo, int* d, int* h, int* mi, int* s)
{
    if (text.size() < 17 || text[2] != '/' || text[5] != '/' || text[8] != ' ' || text[11] != ':' ||
        text[14] != ':')
        return false;
    if (!TwoDigits(text, 0, y) || !TwoDigits(text, 3, mo) || !TwoDigits(text, 6, d) ||
        !TwoDigits(text, 9, h) || !TwoDigits(text, 12, mi) || !TwoDigits(text, 15, s))
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2000 + *y;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > kDays[*mo - 1] + (*mo == 2 && leap ? 1 : 0))
        return false;
    return *h < 24 && *mi < 60 && *s < 60;
}

int DayNumber(const std::string& yyyyMmDd)
{
    // Checked by the price list: "YYYY-MM-DD".
    return std::stoi(yyyyMmDd.substr(0, 4)) * 10000 + std::stoi(yyyyMmDd.substr(5, 2)) * 100 +
           std::stoi(yyyyMmDd.substr(8, 2));
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// A whole number of at most kMaxField, then what follows it.
bool FieldNumber(std::string_view text, int64_t* value, std::string_view* rest)
{
    return ParseDecimal(text, 0, value, rest) && *value >= 0 && *value <= kMaxField;
}

} // namespace

const JobCoster::Step* JobCoster::Chain::At(int date) const
{
    for (const History* history : {&own, &all}) {
        // The last step that began on or before the date.
        auto it = std::upper_bound(history->begin(), history->end(), date,
                                   [](int d, const Step& step) { return d < step.from; });
        if (it != history->begin())
            return &*(it - 1);
    }
    return nullptr;
}

JobCoster::Chain JobCoster::ChainOf(const PriceList& prices, PriceKind kind, const std::string& model,
                                    const std::string& name)
{
    Chain chain;
    for (const PriceEntry& entry : prices.entries) {
        if (entry.kind != kind || entry.name != name || (!entry.model.empty() && entry.model != model))
            continue;
        if (!PriceList::IsValidDate(entry.validFrom))
            continue; // the list checks dates when it is read; an entry made in code may not be
        (entry.model.empty() ? chain.all : chain.own)
            .push_back({DayNumber(entry.validFrom), entry.price, entry.unit});
    }
    for (History* history : {&chain.own, &chain.all})
        std::stable_sort(history->begin(), history->end(),
                         [](const Step& a, const Step& b) { return a.from < b.from; });
    return chain;
}

JobCoster::JobCoster(const PriceList& prices, const AccountRules& rules, const std::string& model,
                     const store::JobLogPrinter& printer)
    : m_currency(prices.currency), m_rules(rules)
{
    for (const int text : {50009, 50010, 50011, 50017, 50018, 50019, 50021, 50022, 50024, 50016})
        m_columns.push_back(store::JobLogSetup::Text(text));
    const int inks = store::JobLogLayout::InkCount(printer);
    for (int k = 0; k < inks; ++k) {
        m_inks.push_back(store::JobLogColumnText::GetInkColumnTitle(printer, k));
        m_columns.push_back(m_inks.back());
        m_inkPrices.push_back(ChainOf(prices, PriceKind::Ink, model, m_inks.back()));
    }
    for (const PriceEntry& entry : prices.entries)
        if (entry.kind == PriceKind::Media && !m_media.count(entry.name))
            m_media.emplace(entry.name, ChainOf(prices, PriceKind::Media, model, entry.name));
    m_fee = ChainOf(prices, PriceKind::JobFee, model, {});
    m_hour = ChainOf(prices, PriceKind::Hour, model, {});
    m_waste = ChainOf(prices, PriceKind::Waste, model, {});
}

int JobCoster::DateOf(std::string_view stored)
{
    int y, mo, d, h, mi, s;
    if (!ParseStamp(stored, &y, &mo, &d, &h, &mi, &s))
        return 0;
    return (2000 + y) * 10000 + mo * 100 + d;
}

int64_t JobCoster::SecondsBetween(std::string_view start, std::string_view end)
{
    int y[2], mo[2], d[2], h[2], mi[2], s[2];
    int64_t at[2];
    const std::string_view stamps[2] = {start, end};
    for (int i = 0; i < 2; ++i) {
        if (!ParseStamp(stamps[i], &y[i], &mo[i], &d[i], &h[i], &mi[i], &s[i]))
            return -1;
        at[i] = static_cast<int64_t>(DaysFromCivil(2000 + y[i], mo[i], d[i])) * 86400 + h[i] * 3600 +
                mi[i] * 60 + s[i];
    }
    // The printer tells no duration for an end that is not after the start; neither does the list. Across a
    // change of the clock the readings differ by an hour more or less than the job took.
    return LocalClock::Span(at[0], at[1]);
}

int64_t JobCoster::Seconds(std::string_view printTime)
{
    // "hh:mm:ss": two or more digits of hours, two of minutes and seconds.
    const size_t colon = printTime.find(':');
    if (colon == std::string_view::npos || colon == 0 || printTime.size() != colon + 6 ||
        printTime[colon + 3] != ':')
        return -1;
    int64_t hours = 0;
    int minutes = 0, seconds = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (printTime[i] < '0' || printTime[i] > '9' || hours > 1000000)
            return -1;
        hours = hours * 10 + (printTime[i] - '0');
    }
    if (!TwoDigits(printTime, colon + 1, &minutes) || !TwoDigits(printTime, colon + 4, &seconds) ||
        minutes > 59 || seconds > 59)
        return -1;
    return hours * 3600 + minutes * 60 + seconds;
}

int JobCoster::ReasonText(NotCostedReason reason)
{
    return 71000 + static_cast<int>(reason);
}

JobUsage JobCoster::Usage(const std::vector<std::string_view>& cells) const
{
    JobUsage usage;
    Usage(cells, &usage);
    return usage;
}

void JobCoster::Usage(const std::vector<std::string_view>& cells, JobUsage* out) const
{
    JobUsage& usage = *out;
    usage.copies = 1;
    usage.lengthMm = usage.widthMm = 0;
    usage.paperKnown = false;
    usage.date = DateOf(cells[kStart]);
    // The print time text drops whole days; the two times do not.
    usage.seconds = SecondsBetween(cells[kStart], cells[kEnd]);
    if (usage.seconds < 0)
        usage.seconds = Seconds(cells[kPrintTime]);
    usage.media.assign(TrimRight(cells[kMedia]));
    int64_t copies = 0;
    std::string_view rest;
    if (FieldNumber(cells[kCopies], &copies, &rest) && TrimRight(rest).empty() && copies > 0)
        usage.copies = static_cast<int>(copies);
    // "<length> x <width> <unit>", whole millimetres as stored whatever the list shows.
    int64_t length = 0, width = 0;
    std::string_view afterWidth;
    if (FieldNumber(cells[kSize], &length, &rest) && rest.substr(0, 3) == " x " &&
        FieldNumber(rest.substr(3), &width, &afterWidth) && (afterWidth.empty() || afterWidth[0] == ' ')) {
        usage.lengthMm = length;
        usage.widthMm = width;
        usage.paperKnown = true;
    }
    // "12.34ml": hundredths, then the unit; "****" (the printer could not tell) or anything else is unknown.
    const auto amount = [](std::string_view text, int64_t limit, int64_t* value) {
        std::string_view unit;
        return ParseDecimal(text, 2, value, &unit) && *value >= 0 && *value <= limit &&
               (unit.empty() || (unit[0] != '.' && (unit[0] < '0' || unit[0] > '9')));
    };
    int64_t total = 0;
    const bool totalKnown = amount(cells[kTotalInk], kMaxField * 64, &total);
    usage.totalInk = totalKnown ? total : 0;
    usage.ink.resize(m_inks.size());
    usage.inkKnown.resize(m_inks.size());
    int64_t knownSum = 0;
    size_t unknown = 0;
    for (size_t k = 0; k < m_inks.size(); ++k) {
        int64_t value = 0;
        const bool known = amount(cells[kFirstInk + k], kMaxField, &value);
        usage.ink[k] = known ? value : 0;
        usage.inkKnown[k] = known;
        knownSum += usage.ink[k];
        unknown += known ? 0 : 1;
    }
    // The printer's total counts every ink, the flagged ones too, so it settles them exactly where it leaves
    // no choice: a total equal to the known inks means each flagged ink used nothing, and a single flagged
    // ink used the difference. Otherwise they stay unknown and the job is not costed.
    if (unknown > 0 && totalKnown && total >= knownSum && (total == knownSum || unknown == 1)) {
        for (size_t k = 0; k < m_inks.size(); ++k) {
            if (!usage.inkKnown[k]) {
                usage.ink[k] = total - knownSum;
                usage.inkKnown[k] = true;
            }
        }
    }
}

JobCost JobCoster::Cost(const JobUsage& usage) const
{
    JobCost cost;
    const auto notCosted = [&cost](NotCostedReason reason) {
        cost.reason = reason;
        return cost;
    };
    if (usage.date == 0)
        return notCosted(NotCostedReason::NoDate);

    Exact ink = 0;
    for (size_t k = 0; k < usage.ink.size() && k < m_inkPrices.size(); ++k) {
        if (!usage.inkKnown[k])
            return notCosted(NotCostedReason::InkUnknown);
        if (usage.ink[k] == 0)
            continue; // an ink not used needs no price
        const Step* price = m_inkPrices[k].At(usage.date);
        if (!price)
            return notCosted(NotCostedReason::InkNoPrice);
        Exact part = 0;
        if (!Product(usage.ink[k], price->price, kInkScale, &part))
            return notCosted(NotCostedReason::TooLarge);
        ink += part;
    }

    const auto media = m_media.find(usage.media);
    const Step* mediaPrice = media == m_media.end() ? nullptr : media->second.At(usage.date);
    if (!mediaPrice)
        return notCosted(NotCostedReason::MediaNoPrice);
    if (!usage.paperKnown)
        return notCosted(NotCostedReason::PaperUnknown);
    Exact paper = 0;
    if (!(mediaPrice->unit == MediaUnit::SquareMetre
              ? Product(usage.AreaMm2(), mediaPrice->price, kAreaScale, &paper)
              : Product(usage.LengthUsedMm(), mediaPrice->price, kLengthScale, &paper)))
        return notCosted(NotCostedReason::TooLarge);

    Exact time = 0;
    if (const Step* hour = m_hour.At(usage.date); hour && hour->price > 0) {
        if (usage.seconds < 0)
            return notCosted(NotCostedReason::TimeUnknown);
        if (!Product(usage.seconds, hour->price, kTimeScale, &time))
            return notCosted(NotCostedReason::TooLarge);
    }
    const Step* feePrice = m_fee.At(usage.date);
    Exact fee = 0;
    if (feePrice && !Product(feePrice->price, 1, kFeeScale, &fee))
        return notCosted(NotCostedReason::TooLarge);
    // Ink and media are whole multiples of kAreaScale, so dividing by 1e8 (percent with six decimals) first
    // is exact and keeps the product small.
    const Step* wastePercent = m_waste.At(usage.date);
    Exact waste = 0;
    if (wastePercent && !Product((ink + paper) / kE8, wastePercent->price, 1, &waste))
        return notCosted(NotCostedReason::TooLarge);

    const int decimals = m_currency.decimals;
    cost.costed = true;
    cost.ink = ToMinor(ink, decimals);
    cost.media = ToMinor(paper, decimals);
    cost.time = ToMinor(time, decimals);
    cost.fee = ToMinor(fee, decimals);
    cost.waste = ToMinor(waste, decimals);
    cost.total = ToMinor(ink + paper + time + fee + waste, decimals);
    return cost;
}

std::string_view JobCoster::AccountView(const std::vector<std::string_view>& cells) const
{
    const AccountRule* rule =
        m_rules.Match(TrimRight(cells[kDocument]), TrimRight(cells[kUser]), TrimRight(cells[kComputer]));
    return rule ? std::string_view(rule->account) : std::string_view();
}

} // namespace tallywick::accounting
