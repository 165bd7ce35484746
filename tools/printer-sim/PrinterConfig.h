// What one simulated printer is: its family, identity, addresses, jobs and the faults it plays.
#pragma once

#include <cstdint>
#include <string>

namespace tallywick::tools
{

struct PrinterConfig {
    std::string name = "printer"; // the fleet section, used in messages only
    std::string family = "Morvi";
    std::string model;   // empty: the family's model
    std::string serial;  // empty: one made from the seed
    int status = 0;      // status code, 0 to 255
    std::string tcpHost; // empty: no TCP service
    int tcpPort = -1;
    std::string snmpHost; // empty: no SNMP agent
    int snmpPort = -1;
    std::string community = "mosaic";
    std::string recordsFile;          // one record a line in hexadecimal, index 0 first
    int randomJobs = -1;              // -1: not asked for
    int newJobEverySeconds = 0;       // 0: no new jobs while running
    int burstEverySeconds = 0;        // a burst of one new job every this many seconds ...
    int burstForSeconds = 0;          // ... for this long (0: no burst) ...
    int burstAfterSeconds = 0;        // ... beginning this long after the start
    std::string clockFile;            // empty: the system's clock; else the tick count published in this file
    bool off = false;                 // switched off: nothing listens on its addresses
    bool silent = false;              // never answers
    bool garbage = false;             // answers with random bytes
    int delayMs = 0;                  // waits this long before every answer
    int serialAfter = -1;             // after this many status queries another unit answers ...
    std::string serialAfterText;      // ... with this serial number
    bool newJobPerCollection = false; // a new job at index 0 before every status query but the first
    bool badStatus = false;           // answers the status query with an empty status block
    uint32_t seed = 0;
};

} // namespace tallywick::tools
