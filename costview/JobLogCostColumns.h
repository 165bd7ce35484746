// The job log list's account and cost columns, worked out through the accounting core's JobCoster from the
// stored row (never from the shown texts, so the length unit changes nothing). The viewer and the command
// line's export both use it, so both show and save the same texts.
#pragma once

#include "accounting/AccountRules.h"
#include "accounting/JobCoster.h"
#include "accounting/PriceList.h"
#include "store/JobLogComputedColumns.h"
#include "store/JobLogPrinter.h"

#include <memory>
#include <string>

namespace tallywick::costview
{

class JobLogCostColumns : public store::JobLogComputedColumns
{
public:
    JobLogCostColumns(accounting::PriceList prices, accounting::AccountRules rules, const std::string& model,
                      const store::JobLogPrinter& printer);

    // With the installation's price list and account rules. A list that cannot be read is taken as empty
    // (every job then shows as not costed, never as free); error says why.
    static std::shared_ptr<JobLogCostColumns> FromInstallation(const std::string& installationFolder,
                                                               const std::string& model,
                                                               const store::JobLogPrinter& printer,
                                                               std::string* error = nullptr);

    const std::vector<std::string>& SourceColumns() const override { return m_coster->Columns(); }
    // The account: the rules' account or the catalogue's "Unassigned". The cost: the job's total in the
    // currency's minor unit as FormatMoney writes it, or the catalogue's text of why it is not costed.
    void AppendText(std::string& out, int id, const std::vector<std::string_view>& sources) const override;

    const accounting::Currency& Currency() const { return m_prices.currency; }

private:
    accounting::PriceList m_prices;
    accounting::AccountRules m_rules;
    std::unique_ptr<accounting::JobCoster> m_coster;
};

} // namespace tallywick::costview
