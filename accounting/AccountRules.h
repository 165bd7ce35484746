// Which account (customer, project or cost centre) a job belongs to: ordered rules matching one of the job's
// three text fields against a pattern; the first rule that matches wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::accounting
{

enum class JobField { Document, User, Computer };

struct AccountRule {
    JobField field = JobField::Document;
    std::string pattern; // '*' any run of characters, '?' one character; case-insensitive, whole text
    std::string account;

    bool operator==(const AccountRule&) const = default;
};

class AccountRules
{
public:
    std::vector<AccountRule> rules;

    // "AccountRules.txt", in the installation's Settings folder.
    static std::string FileName();
    static std::string PathIn(const std::string& installationFolder);

    // A missing file gives no rules. False with "line N: reason" for the first line that cannot be read.
    bool Load(const std::string& path, std::string* error);
    bool Save(const std::string& path, std::string* error) const;
    std::string ToText() const;
    bool FromText(const std::string& text, std::string* error);

    // The account of the first rule that matches; "" when none does (shown as AccountLabel("")).
    std::string AccountOf(std::string_view document, std::string_view user, std::string_view computer) const;
    // The first rule that matches; nullptr when none does.
    const AccountRule* Match(std::string_view document, std::string_view user,
                             std::string_view computer) const;

    // Whether text matches a pattern: '*' and '?' (one UTF-8 character), ASCII letters without regard to
    // case.
    static bool Matches(std::string_view pattern, std::string_view text);
    // "document", "user", "computer".
    static const char* FieldText(JobField field);
    static bool ParseField(std::string_view text, JobField* field);
    // What a front end shows for an account: the account itself, or the catalogue's "Unassigned" for "".
    static std::string AccountLabel(const std::string& account);
    // What is wrong with a rule ("" when nothing).
    static std::string Check(const AccountRule& rule);
};

} // namespace tallywick::accounting
