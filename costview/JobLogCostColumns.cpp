// The job log list's account and cost columns.
#include "costview/JobLogCostColumns.h"

#include "costview/TotalsSources.h"
#include "store/JobLogSetup.h"

namespace tallywick::costview
{

// The coster is made from the members, not the parameters, which have been moved from. This works
// because m_prices and m_rules are declared before m_coster, and members are initialised in
// declaration order.
JobLogCostColumns::JobLogCostColumns(accounting::PriceList prices, accounting::AccountRules rules,
                                     const std::string& model, const store::JobLogPrinter& printer)
    : m_prices(std::move(prices)), m_rules(std::move(rules)),
      m_coster(std::make_unique<accounting::JobCoster>(m_prices, m_rules, model, printer))
{
}

std::shared_ptr<JobLogCostColumns> JobLogCostColumns::FromInstallation(const std::string& installationFolder,
                                                                       const std::string& model,
                                                                       const store::JobLogPrinter& printer,
                                                                       std::string* error)
{
    accounting::PriceList prices;
    accounting::AccountRules rules;
    std::vector<std::string> errors;
    // Only the first reading error is passed out; a second one, such as the rules failing after
    // the prices, is dropped. The columns are made whether or not a list was read.
    TotalsSources::ReadLists(installationFolder, &prices, &rules, &errors);
    if (error && !errors.empty())
        *error = errors.front();
    return std::make_shared<JobLogCostColumns>(std::move(prices), std::move(rules), model, printer);
}

void JobLogCostColumns::AppendText(std::string& out, int id,
                                   const std::vector<std::string_view>& sources) const
{
    // Any identifier other than kAccountId is taken as the cost column.
    if (id == kAccountId) {
        out += accounting::AccountRules::AccountLabel(m_coster->Account(sources));
        return;
    }
    const accounting::JobCost cost = m_coster->Cost(sources);
    // A job that cannot be costed shows the catalogue's text for its reason, never an amount of
    // zero.
    if (cost.costed)
        out += accounting::FormatMoney(cost.total, m_prices.currency);
    else
        out += store::JobLogSetup::Text(accounting::JobCoster::ReasonText(cost.reason));
}

} // namespace tallywick::costview
