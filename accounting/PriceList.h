// The machine-wide price list: what ink, media, print time and each job cost, from which date, in one
// currency. Kept as a plain text file in the installation's Settings folder, editable by hand, with CSV
// import and export.
#pragma once

#include "accounting/Money.h"

#include <string>
#include <vector>

namespace tallywick::accounting
{

enum class PriceKind { Ink, Media, JobFee, Hour, Waste };
enum class MediaUnit { SquareMetre, LinearMetre };

struct PriceEntry {
    PriceKind kind = PriceKind::Ink;
    std::string model; // the printer model ("Morvi 44"); empty: every model
    std::string name;  // Ink: the ink's column heading; Media: the stored media name; else empty
    MediaUnit unit = MediaUnit::SquareMetre; // Media only
    Price price = 0;       // per millilitre, per m2 or linear metre, per job, per hour, or the waste percent
    std::string validFrom; // "YYYY-MM-DD": the price holds from this day until the next entry's day

    bool operator==(const PriceEntry&) const = default;
};

class PriceList
{
public:
    Currency currency;
    std::vector<PriceEntry> entries;

    // "PriceList.txt", in the installation's Settings folder.
    static std::string FileName();
    // The file in an installation folder.
    static std::string PathIn(const std::string& installationFolder);

    // Reads the file; a missing file gives an empty list. False with "line N: reason" for the first line that
    // cannot be read; the list is then left unchanged.
    bool Load(const std::string& path, std::string* error);
    // Writes the file through a temporary file beside it, renamed over it when complete; refuses (with the
    // reason) a list that CheckList finds wrong, which Load would not read back.
    bool Save(const std::string& path, std::string* error) const;
    // The file's text, and reading it from a text ("line N: reason" on failure; nothing changed then).
    std::string ToText() const;
    bool FromText(const std::string& text, std::string* error);

    // CSV with the header "kind,model,name,unit,price,valid_from": the entries only (the currency stays as it
    // is). Import replaces the entries; errors name the line.
    bool ImportCsv(const std::string& path, std::string* error);
    bool ExportCsv(const std::string& path, std::string* error) const;

    // What is wrong with an entry ("" when nothing): a bad date, a name where none belongs, a negative price.
    static std::string Check(const PriceEntry& entry);
    // What is wrong with a whole list ("" when nothing), as Load and Save judge it: the first entry in list
    // order that Check refuses or that is a second price for the same kind, model and name from the same day.
    // *at is its index; first, when given, receives the index of the earlier price for the same thing (for
    // any other fault the same as *at).
    static std::string CheckList(const std::vector<PriceEntry>& entries, size_t* at, size_t* first = nullptr);

    // The texts used in the file and the CSV: "ink", "media", "fee", "hour", "waste"; "m2", "m".
    static const char* KindText(PriceKind kind);
    static bool ParseKind(std::string_view text, PriceKind* kind);
    static const char* UnitText(MediaUnit unit);
    static bool ParseUnit(std::string_view text, MediaUnit* unit);
    // "YYYY-MM-DD" of a real day from 2000 to 2099 (job logs keep two-digit years).
    static bool IsValidDate(std::string_view text);
};

} // namespace tallywick::accounting
