// The fleet generator. Only the raw 32-bit Mersenne Twister draws decide anything (no standard distribution
// or shuffle, whose results differ between libraries), so a seed makes the same fleet everywhere.
#include "tools/printer-sim/FleetMaker.h"

#include <cerrno>
#include <cstdlib>
#include <random>

namespace tallywick::tools
{

namespace
{

// One model the generator can pick. Its family must be a name FamilyLayout::Find accepts, because
// the Family= key written into the fleet file is checked by that when the fleet is served. The
// serial number is serialPrefix followed by the five-digit printer number.
struct Model {
    const char* family;
    const char* model;
    const char* serialPrefix;
};

// The models of the driver package, one family after another.
const Model kModels[] = {
    {"Kavra", "Kavra 640", "KV640"}, {"Kavra", "Kavra 1100", "KV1100"}, {"Lusen", "Lusen 24", "LS024"},
    {"Morvi", "Morvi 44", "MV044"},  {"Nesto", "Nesto 64", "NS064"},    {"Pirra", "Pirra 36", "PR036"},
};
// The upper bound of --make-fleet. It also bounds the port range checked after parsing.
constexpr int kMaxPrinters = 10000;

// Accepts only plain decimal digits with an optional single trailing '%', so "25%" gives 25.
// Signs, spaces and an empty string fail. The range is inclusive, and *value is left untouched on
// failure.
bool ToNumber(const std::string& text, long low, long high, int* value)
{
    std::string digits = text;
    if (!digits.empty() && digits.back() == '%')
        digits.pop_back();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const long parsed = std::strtol(digits.c_str(), nullptr, 10);
    // errno catches a digit string too long for long, for example twenty nines, before the range
    // check runs.
    if (errno != 0 || parsed < low || parsed > high)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Pads with leading zeros up to width and never truncates. Padded(7, 4) gives "0007", and
// Padded(12345, 4) stays "12345".
std::string Padded(int number, int width)
{
    std::string text = std::to_string(number);
    return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, '0') + text;
}

// The word written as a comment line under each fleet-file section. Answering leaves the switch
// and takes the final return.
const char* RoleName(FleetMaker::Role role)
{
    switch (role) {
    case FleetMaker::Role::Off:
        return "off";
    case FleetMaker::Role::Silent:
        return "silent";
    case FleetMaker::Role::Garbage:
        return "garbage";
    case FleetMaker::Role::Slow:
        return "slow";
    case FleetMaker::Role::Busy:
        return "busy";
    case FleetMaker::Role::Answering:
        break;
    }
    return "answering";
}

} // namespace

// Looks at every argument, so both "--make-fleet N" and "--make-fleet=N" are recognised wherever
// they stand.
bool FleetMaker::Asked(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == "--make-fleet" || argument.rfind("--make-fleet=", 0) == 0)
            return true;
    return false;
}

// Each option takes its value after '=' or from the next argument. Fields of plan that no option
// names keep what the caller set. The checks that span several options run only after the whole
// line has been read.
bool FleetMaker::Parse(const std::vector<std::string>& arguments, FleetPlan* plan, std::string* error)
{
    bool counted = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        if (name.rfind("--", 0) != 0) {
            *error = "unexpected argument " + name;
            return false;
        }
        name.erase(0, 2);
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken even when it starts with "--". In "--seed --off", the
            // seed gets "--off" and fails as not a number.
            value = arguments[++i];
        } else {
            *error = "--" + name + " needs a value";
            return false;
        }
        auto bad = [&](const std::string& why) {
            *error = "--" + name + " " + value + ": " + why;
            return false;
        };
        // The seed passes through int because ToNumber writes an int. The 0x7FFFFFFF cap keeps the
        // cast to uint32_t exact.
        int seed = 0;
        if (name == "make-fleet") {
            if (!ToNumber(value, 1, kMaxPrinters, &plan->printers))
                return bad("not a number of printers 1-" + std::to_string(kMaxPrinters));
            counted = true;
        } else if (name == "seed") {
            if (!ToNumber(value, 0, 0x7FFFFFFF, &seed))
                return bad("not a number");
            plan->seed = static_cast<uint32_t>(seed);
        } else if (name == "first-port") {
            // 0 means any free port. Ports 1 to 1023 are refused.
            if (!ToNumber(value, 0, 65535, &plan->firstPort) ||
                (plan->firstPort > 0 && plan->firstPort < 1024))
                return bad("not 0 or a port 1024-65535");
        } else if (name == "off" || name == "silent" || name == "garbage" || name == "slow" ||
                   name == "busy" || name == "snmp") {
            // Points at the plan field the percentage belongs to. The snmp share picks a transport
            // rather than a role, so it stays out of the 100 % sum checked below.
            int* share = name == "off"       ? &plan->offPercent
                         : name == "silent"  ? &plan->silentPercent
                         : name == "garbage" ? &plan->garbagePercent
                         : name == "slow"    ? &plan->slowPercent
                         : name == "busy"    ? &plan->busyPercent
                                             : &plan->snmpPercent;
            if (!ToNumber(value, 0, 100, share))
                return bad("not a percentage 0-100");
        } else if (name == "printers-out") {
            if (value.empty())
                return bad("needs a file");
            plan->printersOut = value;
        } else if (name == "driver-dir") {
            if (value.empty())
                return bad("needs a folder");
            plan->driverDir = value;
        } else {
            *error = "unknown option --" + name + " for --make-fleet";
            return false;
        }
    }
    if (!counted) {
        *error = "--make-fleet needs the number of printers";
        return false;
    }
    if (plan->offPercent + plan->silentPercent + plan->garbagePercent + plan->slowPercent +
            plan->busyPercent >
        100) {
        *error = "--off, --silent, --garbage, --slow and --busy together exceed 100 %";
        return false;
    }
    // For example, --first-port 60000 with 6000 printers needs ports up to 65999 and is refused.
    if (plan->firstPort > 0 && plan->firstPort + plan->printers - 1 > 65535) {
        *error = "--first-port " + std::to_string(plan->firstPort) + ": " + std::to_string(plan->printers) +
                 " printers would need ports beyond 65535";
        return false;
    }
    // The printer table writes each printer's port, so it can only be made when ports are fixed.
    if (plan->firstPort == 0 && !plan->printersOut.empty()) {
        *error = "--printers-out needs fixed ports (--first-port other than 0)";
        return false;
    }
    return true;
}

// Deterministic for a given plan: the shuffle draws come first, then a fixed sequence of draws per
// printer. Reordering or adding draws changes every fleet made from a seed. FleetFile and
// PrinterTable each call this, which is why both files describe the same printers.
std::vector<FleetMaker::Member> FleetMaker::Members(const FleetPlan& plan)
{
    std::mt19937 random(plan.seed);
    const int count = plan.printers;
    // The raw 32-bit draw modulo n, giving 0 to n-1. n must not be 0.
    auto below = [&random](uint32_t n) { return static_cast<int>(random() % n); };

    // Which printers play which part: a shuffled order, taken share by share.
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    // A Fisher–Yates shuffle of the printer indices. The roles are then dealt from the front of
    // this order.
    for (int i = count - 1; i > 0; --i)
        std::swap(order[static_cast<size_t>(i)],
                  order[static_cast<size_t>(below(static_cast<uint32_t>(i + 1)))]);
    std::vector<Role> roles(static_cast<size_t>(count), Role::Answering);
    size_t taken = 0;
    const std::pair<Role, int> shares[] = {{Role::Off, plan.offPercent},
                                           {Role::Silent, plan.silentPercent},
                                           {Role::Garbage, plan.garbagePercent},
                                           {Role::Slow, plan.slowPercent},
                                           {Role::Busy, plan.busyPercent}};
    for (const auto& [role, percent] : shares) {
        // Each share is rounded to the nearest whole printer on its own, so the rounded shares can
        // add up to more than count. With 3 printers, off 50 and silent 50, each wants
        // (150+50)/100 = 2. Off gets 2, and the guard on taken leaves silent only 1.
        const size_t wanted = (static_cast<size_t>(count) * static_cast<size_t>(percent) + 50) / 100;
        for (size_t k = 0; k < wanted && taken < order.size(); ++k)
            roles[static_cast<size_t>(order[taken++])] = role;
    }

    // At least four digits, more for large fleets. A fleet of 10000 uses five, giving names like
    // "Kavra 640-00001".
    const int width = std::max<int>(4, static_cast<int>(std::to_string(count).size()));
    std::vector<Member> members;
    members.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The model is drawn independently of the role, so any model can get any fault.
        const Model& model = kModels[below(std::size(kModels))];
        Member member;
        member.name = std::string(model.model) + "-" + Padded(i + 1, width);
        member.family = model.family;
        member.model = model.model;
        member.serial = std::string(model.serialPrefix) + Padded(i + 1, 5);
        // Out of 100 equally likely values, snmpPercent of them pick SNMP. The default of 33 gives
        // about a third.
        member.snmp = below(100) < plan.snmpPercent;
        member.port = plan.firstPort == 0 ? 0 : plan.firstPort + i;
        member.role = roles[static_cast<size_t>(i)];
        // randomJobs is 4 to 40. Busy printers print every 3 to 8 s, and the others every 600 to
        // 1800 s. Slow printers delay 500 to 2500 ms in steps of 100.
        member.randomJobs = 4 + below(37);
        member.newJobEverySeconds = member.role == Role::Busy ? 3 + below(6) : 600 + below(1201);
        member.delayMs = member.role == Role::Slow ? 500 + 100 * below(21) : 0;
        // Masked to 31 bits so it stays within the 0 to 0x7FFFFFFF range that SimOptions accepts
        // for Seed.
        member.seed = random() & 0x7FFFFFFF;
        members.push_back(std::move(member));
    }
    return members;
}

std::string FleetMaker::FleetFile(const FleetPlan& plan)
{
    const std::vector<Member> members = Members(plan);
    std::string text = "; A fleet of " + std::to_string(plan.printers) +
                       " simulated printers made by tallywick-printer-sim --make-fleet (seed " +
                       std::to_string(plan.seed) +
                       "). Serve it with\n;   tallywick-printer-sim --fleet FILE\n";
    for (const Member& member : members) {
        text += "\n[" + member.name + "]\n; " + RoleName(member.role) + "\n";
        text += "Family=" + member.family + "\nModel=" + member.model + "\nSerial=" + member.serial + "\n";
        text +=
            std::string(member.snmp ? "Snmp" : "Tcp") + "=127.0.0.1:" + std::to_string(member.port) + "\n";
        text += "Random=" + std::to_string(member.randomJobs) + "\n";
        text += "NewJobEvery=" + std::to_string(member.newJobEverySeconds) + "\n";
        text += "Seed=" + std::to_string(member.seed) + "\n";
        // Answering and Busy printers get no extra key. A busy printer differs only in its short
        // NewJobEvery.
        if (member.role == Role::Off)
            text += "Off=yes\n";
        else if (member.role == Role::Silent)
            text += "Silent=yes\n";
        else if (member.role == Role::Garbage)
            text += "Garbage=yes\n";
        else if (member.role == Role::Slow)
            text += "Delay=" + std::to_string(member.delayMs) + "\n";
    }
    return text;
}

std::string FleetMaker::PrinterTable(const FleetPlan& plan)
{
    std::string text = "; The printer table of a fleet of " + std::to_string(plan.printers) +
                       " simulated printers (seed " + std::to_string(plan.seed) +
                       "). Point TALLYWICK_PRINTERS at this file while the simulator serves the fleet.\n";
    // Calls Members again with the same plan, so names, models, transports and ports match the
    // fleet file, off printers included.
    for (const Member& member : Members(plan)) {
        text += "\n[" + member.name + "]\n";
        text += "Driver=ORVAN " + member.model + "\n";
        text += "DriverPath=" + plan.driverDir + "/orvan-lf.drv\n";
        text += "DataFile=" + plan.driverDir + "/orvan-lf.ini\n";
        text += std::string("Device=") + (member.snmp ? "snmp" : "socket") +
                "://127.0.0.1:" + std::to_string(member.port) + "\n";
    }
    return text;
}

} // namespace tallywick::tools
