// Clock readings of the local zone turned into instants.
#include "accounting/LocalClock.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace tallywick::accounting
{

namespace
{

constexpr int64_t kDay = 86400;

int64_t OffsetAt(int64_t instant)
{
    const time_t t = static_cast<time_t>(instant);
    std::tm parts{};
    if (!localtime_r(&t, &parts))
        return 0;
    return parts.tm_gmtoff;
}

// The zone's offsets a day before and two days after the start of a wall day: every reading of that day is
// an instant between them (offsets lie within a day of UTC). They are equal unless the clock changes near the
// day; zones change their clocks months apart, never twice within three days. Kept per thread for the last
// days asked, since a log's jobs come day after day; forgotten when TZ changes.
struct DayOffsets {
    int64_t day = INT64_MIN;
    int64_t before = 0, after = 0;
};

struct ZoneCache {
    bool hasZone = false;
    std::string zone;
    DayOffsets days[2];
    int next = 0;
};

const DayOffsets& OffsetsOf(int64_t day)
{
    thread_local ZoneCache cache;
    const char* zone = std::getenv("TZ");
    if (cache.hasZone != (zone != nullptr) || (zone && cache.zone != zone)) {
        cache = ZoneCache{};
        cache.hasZone = zone != nullptr;
        if (zone)
            cache.zone = zone;
        tzset(); // localtime_r need not read TZ again by itself
    }
    for (const DayOffsets& known : cache.days)
        if (known.day == day)
            return known;
    DayOffsets& slot = cache.days[cache.next];
    cache.next = 1 - cache.next;
    slot.day = day;
    slot.before = OffsetAt(day * kDay - kDay);
    slot.after = OffsetAt(day * kDay + 2 * kDay);
    return slot;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

int LocalClock::Instants(int64_t wall, int64_t out[2])
{
    const DayOffsets& offsets = OffsetsOf(FloorDiv(wall, kDay));
    if (offsets.before == offsets.after) {
        out[0] = wall - offsets.before;
        return 1;
    }
    // A reading stands for wall - offset where that offset is in force at that instant.
    int count = 0;
    for (const int64_t offset : {offsets.before, offsets.after}) {
        const int64_t instant = wall - offset;
        if (OffsetAt(instant) == offset)
            out[count++] = instant;
    }
    if (count == 2 && out[1] < out[0]) {
        const int64_t earlier = out[1];
        out[1] = out[0];
        out[0] = earlier;
    }
    return count;
}

int64_t LocalClock::Offset(int64_t wall)
{
    int64_t instants[2];
    if (Instants(wall, instants) > 0)
        return wall - instants[0];
    return OffsetsOf(FloorDiv(wall, kDay)).before;
}

int64_t LocalClock::Span(int64_t wallStart, int64_t wallEnd)
{
    int64_t starts[2], ends[2];
    const int startCount = Instants(wallStart, starts);
    const int endCount = Instants(wallEnd, ends);
    if (startCount == 0 || endCount == 0)
        return wallEnd > wallStart ? wallEnd - wallStart : -1;
    int64_t best = -1;
    for (int s = 0; s < startCount; ++s)
        for (int e = 0; e < endCount; ++e)
            if (ends[e] > starts[s] && (best < 0 || ends[e] - starts[s] < best))
                best = ends[e] - starts[s];
    return best;
}

} // namespace tallywick::accounting
