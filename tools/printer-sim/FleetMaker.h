// Makes a fleet of simulated printers for tryouts at scale: the fleet file the simulator serves and the
// printer table that lets Tallywick watch the same printers. Families and models are mixed, and given shares
// of the printers are off, silent, answer garbage, answer late or keep printing. The same plan makes the same
// files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::tools
{

struct FleetPlan {
    int printers = 0;
    uint32_t seed = 1;
    int firstPort = 20000;   // printer i on firstPort + i; 0: every printer on any free port
    int offPercent = 0;      // nothing listens: refused
    int silentPercent = 0;   // listen, never answer
    int garbagePercent = 0;  // answer random bytes
    int slowPercent = 0;     // answer late
    int busyPercent = 0;     // print a job every few seconds
    int snmpPercent = 33;    // reached over SNMP; the others over TCP
    std::string printersOut; // where the printer table goes; empty: nowhere
    std::string driverDir;   // the driver package folder the printer table names
};

class FleetMaker
{
public:
    // What the generator makes of one printer.
    enum class Role { Answering, Off, Silent, Garbage, Slow, Busy };
    struct Member {
        std::string name; // the section in both files
        std::string family;
        std::string model;
        std::string serial;
        bool snmp = false;
        int port = 0;
        Role role = Role::Answering;
        int randomJobs = 0;
        int newJobEverySeconds = 0;
        int delayMs = 0;
        uint32_t seed = 0;
    };

    // True when the arguments ask for a fleet to be made rather than served.
    static bool Asked(const std::vector<std::string>& arguments);
    // Parses the --make-fleet command line into plan (driverDir keeps the caller's default unless given).
    // False with a reason for an unknown option, a bad value, shares above 100 % together, or ports beyond
    // 65535.
    static bool Parse(const std::vector<std::string>& arguments, FleetPlan* plan, std::string* error);

    // The printers of the plan, in order. The shares are rounded to whole printers.
    static std::vector<Member> Members(const FleetPlan& plan);
    // The fleet file for tallywick-printer-sim --fleet.
    static std::string FleetFile(const FleetPlan& plan);
    // The printer table (TALLYWICK_PRINTERS) naming the same printers, off ones included.
    static std::string PrinterTable(const FleetPlan& plan);
};

} // namespace tallywick::tools
