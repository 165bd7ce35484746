// The viewer's settings from the per-user settings store.
#include "store/JobLogViewSettings.h"

#include "app/CProfile.h"
#include "app/TextCatalogue.h"

#include <cstdio>

namespace tallywick::store
{

namespace
{
// Section of the per-user settings store that holds the viewer's column orders and its unit.
const char* const kSection = "Joblog";

// Wraps profile in the reader that JobLogLayout calls for each column identifier. The lambda holds
// profile by reference, so it is valid only while profile lives; Columns and Positions pass it on
// within their own call.
JobLogLayout::OrderReader StoredOrder(app::CProfile& profile)
{
    return [&profile](int id, int fallback) {
        char key[32];
        // Identifier 3 reads key "Item03Order". The caller's fallback is passed to ReadInt as its
        // default.
        std::snprintf(key, sizeof key, "Item%02dOrder", id);
        return profile.ReadInt(kSection, key, fallback);
    };
}
} // namespace

std::vector<JobLogColumn> JobLogViewSettings::Columns(const JobLogPrinter& printer)
{
    app::CProfile profile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    return JobLogLayout::Columns(printer, StoredOrder(profile));
}

std::array<int, JobLogLayout::kKinds + 1> JobLogViewSettings::Positions(const JobLogPrinter& printer)
{
    app::CProfile profile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    return JobLogLayout::Positions(printer, StoredOrder(profile));
}

int JobLogViewSettings::Unit()
{
    app::CProfile profile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    // Only a stored 1 gives 1. A stored 0, a missing value (read with default 0) or any other
    // number such as 7 gives 0.
    return profile.ReadInt(kSection, "Unit", 0) == 1 ? 1 : 0;
}

bool JobLogViewSettings::EnglishDates()
{
    // True only for catalogue language 2; every other language gives false.
    return app::TextCatalogue::GetLanguage() == 2;
}

} // namespace tallywick::store
