// Stored job times are the printer's local clock readings, without a zone. Where that clock follows the local
// time zone's rules (the process's zone, TZ), a reading stands for one instant, for two in the hour repeated
// when the clock goes back, and for none in the hour skipped when it goes forward. Durations are worked out
// between instants, so that a job across a change of the clock lasts what it really lasted.
#pragma once

#include <cstdint>

namespace tallywick::accounting
{

class LocalClock
{
public:
    // wall: the reading as seconds since 1970-01-01 00:00 of its civil date and time, as if it were UTC.
    // Writes the instants (seconds since the epoch) it can stand for, earlier first, and returns how many:
    // 0, 1 or 2.
    static int Instants(int64_t wall, int64_t out[2]);
    // Seconds from the reading start to the reading end: between their instants; in the repeated hour the
    // reading that gives the shortest span after the start. When either reading is one the zone's clock
    // never shows (the printer's clock does not follow the rules), the difference of the readings. -1 when
    // the end is not after the start.
    static int64_t Span(int64_t wallStart, int64_t wallEnd);
    // The zone's offset from UTC, in seconds, that the reading is written with (ISO 8601): that of its
    // earlier instant in the repeated hour; in the skipped hour, the offset in force before the clock went
    // forward (the printer's clock had not moved yet).
    static int64_t Offset(int64_t wall);
};

} // namespace tallywick::accounting
