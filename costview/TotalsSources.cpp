// Adding up job logs.
#include "costview/TotalsSources.h"

#include "store/CMainMDBFileAccess.h"

#include <filesystem>

namespace tallywick::costview
{

// Logs are read one after another. cancel is checked only before each log, so a log under way is
// finished, and totals keeps what was added before the stop.
void TotalsSources::AddAll(accounting::CostTotals& totals, const std::vector<TotalsSource>& sources,
                           const TotalsRun& run, std::vector<std::string>* errors)
{
    for (const TotalsSource& source : sources) {
        if (run.cancel && run.cancel->load())
            return;
        // A source without a model or serial cannot name a log and is skipped without an error
        // line.
        if (source.model.empty() || source.serial.empty())
            continue;
        store::CMainMDBFileAccess log(source.model, source.serial);
        log.SetPrinter(source.printer);
        // A missing log adds nothing and writes no error line.
        if (!log.LogExists())
            continue;
        std::string error;
        // Any result other than 1 counts as a failure; the line then names either the unreachable
        // server or the log's file path.
        if (log.OpenDatabase(true) != 1) {
            if (errors)
                errors->push_back(
                    source.label + ": " +
                    (log.UsesServer() ? "the job store server cannot be reached" : log.GetFilePath()));
            continue;
        }
        // Add's error becomes one line for this source. The log is closed whether Add succeeded or
        // not.
        if (!totals.Add(log, source.printer, source.model, source.label, run.period, run.range, &error) &&
            errors)
            errors->push_back(source.label + ": " + error);
        log.CloseAll();
    }
}

namespace
{

// A list from its file; empty when the file cannot be read, with Load's reason in error.
template <class List> bool ReadList(const std::string& path, List* list, std::string* error)
{
    // On failure, whatever Load left in the list is discarded for a default one, so the list
    // counts as empty rather than partly read.
    if (list->Load(path, error))
        return true;
    *list = List();
    return false;
}

} // namespace

void TotalsSources::ReadLists(const std::string& installationFolder, accounting::PriceList* prices,
                              accounting::AccountRules* rules, std::vector<std::string>* errors)
{
    std::string error;
    // Each line starts with the file's name, since the caller gave only the folder; prices come
    // before rules.
    if (!ReadList(accounting::PriceList::PathIn(installationFolder), prices, &error) && errors)
        errors->push_back(accounting::PriceList::FileName() + ": " + error);
    if (!ReadList(accounting::AccountRules::PathIn(installationFolder), rules, &error) && errors)
        errors->push_back(accounting::AccountRules::FileName() + ": " + error);
}

accounting::CostTotals TotalsSources::MakeTotals(const std::string& installationFolder,
                                                 std::vector<std::string>* errors)
{
    accounting::PriceList prices;
    accounting::AccountRules rules;
    ReadLists(installationFolder, &prices, &rules, errors);
    return accounting::CostTotals(std::move(prices), std::move(rules));
}

// A failure of one file leaves the other list as read.
accounting::CostTotals TotalsSources::MakeTotals(const std::string& pricePath, const std::string& rulesPath,
                                                 std::vector<std::string>* errors)
{
    accounting::PriceList prices;
    accounting::AccountRules rules;
    std::string error;
    if (!ReadList(pricePath, &prices, &error) && errors)
        errors->push_back(error);
    if (!ReadList(rulesPath, &rules, &error) && errors)
        errors->push_back(error);
    return accounting::CostTotals(std::move(prices), std::move(rules));
}

} // namespace tallywick::costview
