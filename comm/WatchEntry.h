// The monitor worker's record of one watched printer: its connection, the times of its last notice, last
// collection and last probe, and what the probes compare with.
#pragma once

#include "comm/CCollectionInterval.h"
#include "comm/LumoLibrary.h"
#include "comm/StatusRetry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tallywick::comm
{

struct PrinterEntry;

struct WatchEntry {
    std::string printerName;
    // The serial number accepted while connected; empty at first and after a failed connect.
    std::string connectionSerial;
    int32_t channel = 0;
    int32_t channelKind = -1;
    uint32_t lastNoticeTime = 0;
    uint32_t lastCollectionTime = 0;
    // How long after the last collection the next one is due (adaptive collection).
    CCollectionInterval interval;
    // The job number at record 0 in the last collection (-1 when the printer held none or did not say): a
    // probe between collections that finds another one there has new jobs to collect.
    int newestJob = -1;
    uint32_t lastProbeTime = 0;
    // Set when the printer did not answer a probe: no more probes until its next collection is due.
    bool probeHeld = false;
    PrinterEntry* printerEntry = nullptr; // not owned
    std::unique_ptr<LumoLibrary> library; // only while connected
    StatusRetry statusRetry;              // holds reconnecting back after failed status queries
    // Records read from the printer that the store could not take (a job store server that went away): kept,
    // as job number and record, and written first at the next visit, so that jobs the printer drops from its
    // memory meanwhile are not lost. Bounded by kMostUnstoredJobs, the oldest dropped first.
    std::vector<std::pair<int, std::string>> unstoredJobs;
    static constexpr size_t kMostUnstoredJobs = 1000;
};

} // namespace tallywick::comm
