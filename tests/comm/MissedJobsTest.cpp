// Counting missed jobs by job number: jobs read out of job order, a counter that begins again, the wrap
// after 65535, and what one visit can tell.
#include "comm/MissedJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace tallywick::test
{

namespace
{

using comm::MissedJobs;

long CountOf(const std::vector<int>& numbers)
{
    long total = 0;
    for (const MissedJobs::GapAt& gap : MissedJobs::FindGaps(numbers))
        total += gap.missed;
    return total;
}

} // namespace

TEST(MissedJobs, CountsByJobNumberResetsAndTheWrap)
{
    struct Case {
        const char* what;
        std::vector<int> numbers; // in the order read (by start time)
        long missed;
    } cases[] = {
        {"in order", {10, 11, 13, 14, 17}, 3},
        {"jobs read out of job order: only 15 absent", {10, 12, 11, 14, 13, 16}, 1},
        {"overlapping jobs, nothing absent", {5, 7, 6, 8, 10, 9, 11}, 0},
        {"the same job twice", {5, 5, 6}, 0},
        {"a counter set back from the middle", {40000, 40001, 1, 2}, 0},
        {"set back, then gaps in the new count", {40000, 40002, 1, 4}, 3},
        {"set back by a little is jobs read late", {500, 501, 503, 498, 499}, 1},
        {"the wrap: after 65535 comes 1", {65534, 65535, 1, 2}, 0},
        {"the wrap with jobs lost on both sides", {65533, 2}, 3},
        {"a counter that wraps to 0 loses nothing either", {65535, 0, 1}, 0},
        {"a late job from before the wrap", {65535, 1, 65534, 2}, 0},
        {"a fall to 1 from far below the top is a reset", {60000, 3}, 0},
        {"far out of order: 103 to 199 counted once", {100, 102, 200, 101, 201}, 97},
        {"a job read late by up to 64 numbers", {100, 164, 101}, 62},
        {"none", {}, 0},
        {"one", {7}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountOf(c.numbers), c.missed) << c.what;
}

// Whatever the order jobs are read in, the count is never more than the numbers absent between the lowest
// and the highest stored, and exactly that when the disorder stays within the reorder reach.
TEST(MissedJobs, NeverMoreThanTheNumbersAbsent)
{
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> numbers;
        for (int job = 1000; job < 1400; ++job)
            if (random() % 4 != 0)
                numbers.push_back(job);
        const long absent = (numbers.back() - numbers.front() + 1) - static_cast<long>(numbers.size());
        // Near disorder: shuffled within blocks of 16 jobs; far disorder: anything.
        std::vector<int> near = numbers;
        for (size_t i = 0; i < near.size(); i += 16)
            std::shuffle(near.begin() + static_cast<long>(i),
                         near.begin() + static_cast<long>(std::min(near.size(), i + 16)), random);
        EXPECT_EQ(CountOf(near), absent) << round;
        std::vector<int> far = numbers;
        std::shuffle(far.begin(), far.end(), random);
        EXPECT_LE(CountOf(far), absent) << round;
    }
}

// Gaps name the jobs on either side by job number, not by the order they were read in.
TEST(MissedJobs, GapsNameTheJobsEitherSide)
{
    const std::vector<MissedJobs::StoredJob> jobs = {{12, "b", "b"}, {10, "a", "a"}, {15, "c", "c"}};
    const std::vector<MissedJobs::Gap> gaps = MissedJobs::Find(jobs);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].before.number, 10);
    EXPECT_EQ(gaps[0].after.number, 12);
    EXPECT_EQ(gaps[0].missed, 1);
    EXPECT_EQ(gaps[1].before.number, 12);
    EXPECT_EQ(gaps[1].after.number, 15);
    EXPECT_EQ(gaps[1].missed, 2);
    EXPECT_EQ(MissedJobs::Count(jobs), 3);
}

// One visit: the jobs absent between the records the printer answered with, and between the newest stored
// and the oldest answered only when the visit read all the printer offers.
TEST(MissedJobs, WhatOneVisitTells)
{
    struct Case {
        int newest;
        std::vector<int> answered; // newest first
        bool reachedOldest;
        int missed;
    } cases[] = {
        {-1, {14, 13, 12}, true, 0},           // nothing stored yet
        {9, {12, 11, 10}, true, 0},            // follows on
        {9, {15, 14, 13}, true, 3},            // 10, 11, 12 lost
        {9, {20, 19, 18}, false, 0},           // stopped or failed part-way: the rest is still held
        {5, {7, 6, 5, 4}, true, 0},            // holds stored jobs still
        {65534, {3, 2}, true, 2},              // 65535 and 1, across the wrap
        {65535, {2, 1}, true, 0},              //
        {40002, {3, 2, 1}, true, 0},           // the counter began again
        {100, {110, 96, 95}, true, 9},         // 95 and 96 stored already; 101 to 109 lost
        {-1, {14, 11, 10}, true, 2},           // absent between the records held
        {-1, {14, 11, 10}, false, 2},          // the same when the visit stopped after them
        {40000, {12, 11, 1}, true, 9},         // a reset, then 2 to 10 absent
        {20, {}, true, 0},                     //
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissedJobs::CountNew(c.newest, c.answered, c.reachedOldest), c.missed)
            << c.newest << " then " << (c.answered.empty() ? -1 : c.answered.front());
}

} // namespace tallywick::test
