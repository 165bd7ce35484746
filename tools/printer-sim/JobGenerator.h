// Makes plausible job records of one printer family: invented job names, media, paper sizes, ink use and
// times.
#pragma once

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include "tools/printer-sim/FamilyLayout.h"

namespace tallywick::tools
{

class JobGenerator
{
public:
    JobGenerator(const FamilyLayout& family, uint32_t seed);

    // One finished job that ended at `end` (local time), with the next job number. Jobs are printed one
    // after another, as on a real printer: the job starts no earlier than the previous one ended, so a job
    // that came sooner than its print time is shorter, and one whose end would come before the previous
    // job's ends a second after that start at the earliest. Job numbers count 1 to 65535, then 1 again.
    // The result is the record's bytes followed by one ink flag byte per ink; byte 0 (the count of records
    // held) is left 0 for the holder.
    std::vector<uint8_t> NextJob(std::time_t end);

private:
    FamilyLayout m_family;
    std::mt19937 m_random;
    int m_nextJobNumber;
    std::time_t m_lastEnd = 0; // when the previous job ended; 0 before the first

    int Pick(int low, int high); // inclusive
};

} // namespace tallywick::tools
