// Account rules: their file and their matching.
#include "accounting/AccountRules.h"

#include "accounting/LineFile.h"
#include "store/JobLogSetup.h"

namespace tallywick::accounting
{

namespace
{

// Catalogue text number that AccountLabel passes to store::JobLogSetup::Text when an account is
// empty.
constexpr int kUnassignedText = 71000;

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so letters
// outside ASCII match only in the same case.
char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 character that starts at text[i] (1 for a stray continuation byte, so that any text
// moves on).
size_t CharLength(std::string_view text, size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // Example: lead byte 0xC3 gives length 2. If the text ends after it, or the next byte is not
    // of the form 10xxxxxx, only 1 is returned, so a cut-off character is taken one byte at a time
    // and nothing past the end is read.
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    size_t n = 1;
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

std::string AccountRules::FileName()
{
    return "AccountRules.txt";
}

std::string AccountRules::PathIn(const std::string& installationFolder)
{
    return LineFile::SettingsPath(installationFolder, FileName());
}

const char* AccountRules::FieldText(JobField field)
{
    switch (field) {
    case JobField::Document:
        return "document";
    case JobField::User:
        return "user";
    case JobField::Computer:
        return "computer";
    }
    // Reached only for a value outside the three enumerators. ParseField never produces it.
    return "";
}

bool AccountRules::ParseField(std::string_view text, JobField* field)
{
    // When nothing matches, *field keeps whatever value it had.
    for (const JobField f : {JobField::Document, JobField::User, JobField::Computer})
        if (text == FieldText(f)) {
            *field = f;
            return true;
        }
    return false;
}

bool AccountRules::Matches(std::string_view pattern, std::string_view text)
{
    // Greedy matching that returns to the last '*' on a mismatch: linear in practice, never exponential.
    size_t p = 0, t = 0;
    // starP is the place of the last '*' seen, and starT is how far into the text that star
    // currently reaches. npos means no star has been seen, so a mismatch fails at once.
    size_t starP = std::string_view::npos, starT = 0;
    // Trace of "a*c" against "abbc": 'a' matches, the '*' is noted at t=1, and 'c' fails on both
    // 'b's. Each failure lets the star take one more character, until 'c' meets 'c' and p reaches
    // the end.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += CharLength(text, t);
        } else if (p < pattern.size() && Fold(pattern[p]) == Fold(text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            // Retry from just after the star, which now swallows one more whole character of the
            // text.
            p = starP + 1;
            starT += CharLength(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    // Once the text is used up, only stars may be left in the pattern. So "" matches "" and "*"
    // but not "a", and an empty pattern matches only empty text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

const AccountRule* AccountRules::Match(std::string_view document, std::string_view user,
                                       std::string_view computer) const
{
    // Rules are tried in vector order, so with duplicates or overlaps the earlier rule wins. The
    // pointer returned points into rules and holds only until that vector changes, as FromText
    // replacing it.
    for (const AccountRule& rule : rules) {
        // Any value other than Document or User reads the computer text.
        const std::string_view text = rule.field == JobField::Document ? document
                                      : rule.field == JobField::User   ? user
                                                                       : computer;
        if (Matches(rule.pattern, text))
            return &rule;
    }
    return nullptr;
}

std::string AccountRules::AccountOf(std::string_view document, std::string_view user,
                                    std::string_view computer) const
{
    const AccountRule* rule = Match(document, user, computer);
    return rule ? rule->account : std::string();
}

std::string AccountRules::AccountLabel(const std::string& account)
{
    return account.empty() ? store::JobLogSetup::Text(kUnassignedText) : account;
}

std::string AccountRules::Check(const AccountRule& rule)
{
    // The tests run in this order, so a rule with neither pattern nor account reports the missing
    // pattern.
    if (rule.pattern.empty())
        return "a rule needs a pattern";
    if (rule.account.empty())
        return "a rule needs an account";
    // Such text would not survive the one-line "field = pattern | account" form that ToText writes
    // and FromText reads back.
    if (!LineFile::Writable(rule.pattern) || !LineFile::Writable(rule.account))
        return "a pattern or account holds '|', a line break or blanks at either end";
    return {};
}

std::string AccountRules::ToText() const
{
    std::string text =
        "# Tallywick account rules. The first rule that matches a job gives its account; jobs no rule "
        "matches\n"
        "# are unassigned. '#' starts a comment line. In a pattern '*' stands for any text and '?' for one\n"
        "# character; letters match without regard to case, and the pattern must match the whole field.\n"
        "#   document | user | computer = <pattern> | <account>\n";
    // Each rule becomes one line in file order, which FromText reads back as the key and two
    // fields of a FileLine.
    for (const AccountRule& rule : rules)
        text += std::string(FieldText(rule.field)) + " = " + rule.pattern + " | " + rule.account + "\n";
    return text;
}

bool AccountRules::FromText(const std::string& text, std::string* error)
{
    std::vector<FileLine> lines;
    if (!LineFile::Parse(text, &lines, error))
        return false;
    // New rules are gathered apart and take the place of rules only after every line passes. A
    // failed read leaves the earlier rules untouched.
    std::vector<AccountRule> newRules;
    for (const FileLine& line : lines) {
        AccountRule rule;
        std::string reason;
        if (!ParseField(line.key, &rule.field))
            reason = "\"" + line.key + "\" is none of document, user, computer";
        else if (line.fields.size() != 2)
            reason = "expected \"<field> = <pattern> | <account>\"";
        else {
            rule.pattern = line.fields[0];
            rule.account = line.fields[1];
            // The same Check that Save applies, so a file that loads can also be saved.
            reason = Check(rule);
        }
        if (!reason.empty()) {
            *error = LineFile::At(line.number, reason);
            return false;
        }
        newRules.push_back(std::move(rule));
    }
    rules = std::move(newRules);
    return true;
}

bool AccountRules::Load(const std::string& path, std::string* error)
{
    std::string text;
    std::string reason;
    // A read failure is passed on as LineFile words it, while a parse failure below gets the path
    // put in front.
    if (!LineFile::Read(path, &text, &reason)) {
        *error = reason;
        return false;
    }
    if (!FromText(text, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    return true;
}

bool AccountRules::Save(const std::string& path, std::string* error) const
{
    // Every rule is checked before anything is written, so one bad rule leaves the file as it was.
    // The reason does not say which rule failed.
    for (const AccountRule& rule : rules) {
        const std::string reason = Check(rule);
        if (!reason.empty()) {
            *error = reason;
            return false;
        }
    }
    return LineFile::Write(path, ToText(), error);
}

} // namespace tallywick::accounting
