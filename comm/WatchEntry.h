// The monitor worker's record of one watched printer: its connection and the times of its last notice and
// last collection.
#pragma once

#include "comm/CCollectionInterval.h"
#include "comm/LumoLibrary.h"
#include "comm/StatusRetry.h"

#include <cstdint>
#include <memory>
#include <string>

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
    PrinterEntry* printerEntry = nullptr; // not owned
    std::unique_ptr<LumoLibrary> library; // only while connected
    StatusRetry statusRetry;              // holds reconnecting back after failed status queries
};

} // namespace tallywick::comm
