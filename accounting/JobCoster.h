// A job's cost from its stored row and the price list: ink, media, print time, a fee per job and waste, exact
// and rounded once to the currency's minor unit. It reads the stored texts (millimetres, the ink amounts as
// stored), never what a list shows, so the viewer's unit changes nothing.
#pragma once

#include "accounting/AccountRules.h"
#include "accounting/PriceList.h"
#include "store/JobLogPrinter.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::accounting
{

enum class NotCostedReason {
    None,
    InkUnknown,   // an ink amount of "****" (or no number) that the total ink does not settle
    InkNoPrice,   // an ink was used that has no price at the job's date
    MediaNoPrice, // the media has no price at the job's date (an unknown media included)
    NoDate,       // the start time holds no date
    TimeUnknown,  // an hourly price applies but the print time cannot be told
    PaperUnknown, // the paper size cannot be read
    TooLarge,     // a price times a quantity beyond any real job (a typing error in the price list)
};

struct JobCost {
    bool costed = false;
    NotCostedReason reason = NotCostedReason::None;
    // Minor units. Each part is rounded on its own for showing; total is the exact sum rounded once, so it
    // can differ from the sum of the parts by a minor unit or two. All 0 when not costed.
    int64_t ink = 0, media = 0, time = 0, fee = 0, waste = 0, total = 0;
};

// What a job used, read from its stored row.
struct JobUsage {
    int date = 0;                      // yyyymmdd of the start; 0 when the start holds no date
    std::vector<int64_t> ink;          // hundredths of the ink unit, per ink index
    std::vector<bool> inkKnown;        // false for "****" the total does not settle, or no amount
    int64_t lengthMm = 0, widthMm = 0; // of the paper size, one copy
    int copies = 1;                    // the copies column; 0 or none counts as 1
    int64_t seconds = -1; // end minus start, else the stored print time; -1 when neither tells it
    int64_t totalInk = 0; // hundredths: the printer's own total of every ink, flagged ones included
    std::string media;
    bool paperKnown = false;

    // Paper used: one copy's size times the copies.
    int64_t AreaMm2() const { return lengthMm * widthMm * copies; }
    int64_t LengthUsedMm() const { return lengthMm * copies; }
};

class JobCoster
{
public:
    // model: the printer's model (as in the log's file name); printer: the plug-in's columns and ink
    // headings. The prices that concern the model and the rules are copied: the lists need not outlive it.
    JobCoster(const PriceList& prices, const AccountRules& rules, const std::string& model,
              const store::JobLogPrinter& printer);

    // The stored columns the row must hold, in this order, for the SELECT: document, user, computer, start,
    // end, print time, copies, media, paper size, total ink, then one per ink.
    const std::vector<std::string>& Columns() const { return m_columns; }
    // The ink headings, per ink index.
    const std::vector<std::string>& Inks() const { return m_inks; }

    JobUsage Usage(const std::vector<std::string_view>& cells) const;
    // The same into a usage kept from row to row, so that its buffers are reused.
    void Usage(const std::vector<std::string_view>& cells, JobUsage* usage) const;
    JobCost Cost(const JobUsage& usage) const;
    JobCost Cost(const std::vector<std::string_view>& cells) const { return Cost(Usage(cells)); }
    std::string Account(const std::vector<std::string_view>& cells) const
    {
        return std::string(AccountView(cells));
    }
    // The account without a copy: valid as long as the coster.
    std::string_view AccountView(const std::vector<std::string_view>& cells) const;

    // Column positions within Columns().
    enum Cell : size_t {
        kDocument,
        kUser,
        kComputer,
        kStart,
        kEnd,
        kPrintTime,
        kCopies,
        kMedia,
        kSize,
        kTotalInk,
        kFirstInk
    };

    // yyyymmdd of a stored time ("yy/mm/dd hh:mm:ss"), 0 when it is not a real date.
    static int DateOf(std::string_view stored);
    // Seconds from start to end of two stored times, by the local time zone's rules (LocalClock::Span); -1
    // when either is not a real time or end is not after start.
    static int64_t SecondsBetween(std::string_view start, std::string_view end);
    // Seconds of a stored print time "hh:mm:ss"; -1 for "--:--:--" or anything else that is not a time.
    static int64_t Seconds(std::string_view printTime);
    // The catalogue text number of a reason (the "Unassigned" account is 71000).
    static int ReasonText(NotCostedReason reason);

private:
    // One price history, ascending by day; a step holds from its day until the next step's day.
    struct Step {
        int from = 0; // yyyymmdd
        Price price = 0;
        MediaUnit unit = MediaUnit::SquareMetre;
    };
    using History = std::vector<Step>;
    // The model's own history and the all-models one: the model's own price wins where it holds.
    struct Chain {
        History own;
        History all;
        const Step* At(int date) const;
    };
    Chain ChainOf(const PriceList& prices, PriceKind kind, const std::string& model, const std::string& name);

    Currency m_currency;
    AccountRules m_rules;
    std::vector<std::string> m_columns;
    std::vector<std::string> m_inks;
    std::vector<Chain> m_inkPrices; // per ink index
    std::map<std::string, Chain, std::less<>> m_media;
    Chain m_fee, m_hour, m_waste;
};

} // namespace tallywick::accounting
