// Command-line and fleet-file parsing for the printer simulator.
#include "tools/printer-sim/SimOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/ini/IniDocument.h"
#include "tools/printer-sim/FamilyLayout.h"
#include "tools/printer-sim/SimServer.h"

namespace tallywick::tools
{

namespace
{

// The whole string must be a decimal number within the inclusive range. strtol also takes leading
// whitespace and a sign, so " 5" and "+5" pass. On failure *value is left as it was.
bool ToInt(const std::string& text, long low, long high, int* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool ToBool(const std::string& text, bool* value)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Case-insensitive. An empty value counts as yes, so a bare "--off", "--off=" or a fleet key
    // "Off=" all switch the fault on.
    if (lower == "1" || lower == "yes" || lower == "true" || lower == "on" || lower.empty()) {
        *value = true;
        return true;
    }
    if (lower == "0" || lower == "no" || lower == "false" || lower == "off") {
        *value = false;
        return true;
    }
    return false;
}

// Options that take no value on the command line.
bool IsFlag(const std::string& name)
{
    // These take no separate value, so the argument after "--off" is read as the next option. The
    // empty value means yes through ToBool, while "--off=no" still turns it off.
    return name == "off" || name == "silent" || name == "garbage" || name == "new-job-per-collection" ||
           name == "bad-status";
}

// Fleet keys are the option names written in words: NewJobEvery is new-job-every.
std::string OptionName(const std::string& key)
{
    // Puts a hyphen before every capital but the first and lowercases the rest. "NewJobEvery"
    // becomes "new-job-every", "SerialAfter" becomes "serial-after" and "Tcp" becomes "tcp".
    std::string name;
    for (char c : key) {
        if (std::isupper(static_cast<unsigned char>(c)) && !name.empty())
            name += '-';
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

std::string SimOptions::Usage()
{
    return "usage: tallywick-printer-sim [options]\n"
           "  --family NAME          Kavra, Lusen, Morvi, Nesto or Pirra (record layout; default Morvi)\n"
           "  --model TEXT           model reported in the device ID (default: the family's model)\n"
           "  --serial TEXT          serial number in the status block\n"
           "  --status CODE          status code 0-255 (default 0)\n"
           "  --tcp HOST:PORT        serve the direct and command channels (port 0: any free port)\n"
           "  --snmp HOST:PORT       serve the SNMPv1 agent\n"
           "  --community TEXT       SNMP community (default mosaic)\n"
           "  --records FILE         job records, one a line in hexadecimal, index 0 first\n"
           "  --random N             N plausible jobs of the family\n"
           "  --new-job-every SECS   keep printing, holding at most the last 10 records\n"
           "  --burst E:F[:A]        a new job every E s for F s from A s after the start, then quiet\n"
           "  --clock-file FILE      time new jobs by the tick count in FILE's first 4 bytes (tests)\n"
           "  --seed N               seed for random jobs and serial numbers\n"
           "  --fleet FILE           many printers, one per INI section (keys as the options: Family, Tcp, "
           "...)\n"
           "  --off                  switched off: keep its addresses but listen on none (refused)\n"
           "  --silent               never answer\n"
           "  --garbage              answer with random bytes\n"
           "  --delay MS             wait before every answer\n"
           "  --serial-after N:TEXT  after N status queries another unit (serial TEXT) answers; an empty\n"
           "                         TEXT leaves the serial number field empty\n"
           "  --new-job-per-collection  a new job (the next job number) at index 0 before every status\n"
           "                         query but the first: the steady state between two collections\n"
           "  --bad-status           answer the status query with an empty status block\n"
           "Without --tcp and --snmp a printer serves TCP on 127.0.0.1:0. Once listening it prints\n"
           "\"ready SERIAL tcp=HOST:PORT snmp=HOST:PORT\" per printer (\"off ...\" for one that is off) and\n"
           "serves until SIGTERM.\n"
           "\n"
           "usage: tallywick-printer-sim --make-fleet N [options] > fleet.ini\n"
           "  writes a fleet file of N printers of every family (and with --printers-out the matching "
           "printer\n"
           "  table) and ends:\n"
           "  --seed N               the same seed makes the same fleet (default 1)\n"
           "  --first-port PORT      printer i listens on PORT+i on 127.0.0.1 (default 20000; 0: any free\n"
           "                         port, without a printer table)\n"
           "  --off P                P percent are off (nothing listens: refused)\n"
           "  --silent P             P percent listen but never answer\n"
           "  --garbage P            P percent answer random bytes\n"
           "  --slow P               P percent answer late (0.5 to 2.5 s)\n"
           "  --busy P               P percent print a job every 3 to 8 s\n"
           "  --snmp P               P percent are reached over SNMP instead of TCP (default 33)\n"
           "  --printers-out FILE    also write the printer table for TALLYWICK_PRINTERS\n"
           "  --driver-dir DIR       driver package folder the table names (default: ../driver beside\n"
           "                         this program)\n";
}

// Sets one option in config. The command line and the fleet-file keys both go through here, so
// they share their validation. A later value overwrites an earlier one.
bool SimOptions::Apply(const std::string& name, const std::string& value, PrinterConfig* config,
                       std::string* error)
{
    auto bad = [&](const std::string& why) {
        *error = "--" + name + " " + value + ": " + why;
        return false;
    };
    if (name == "family") {
        if (!FamilyLayout::Find(value, nullptr))
            return bad("not a family (Kavra, Lusen, Morvi, Nesto, Pirra)");
        config->family = value;
    } else if (name == "model") {
        config->model = value;
    } else if (name == "serial") {
        if (value.empty() || value.size() > 255)
            return bad("must be 1 to 255 characters");
        config->serial = value;
    } else if (name == "status") {
        if (!ToInt(value, 0, 255, &config->status))
            return bad("not a number 0-255");
    } else if (name == "tcp") {
        if (!SimServer::ParseAddress(value, &config->tcpHost, &config->tcpPort))
            return bad("not an IPv4 HOST:PORT");
    } else if (name == "snmp") {
        if (!SimServer::ParseAddress(value, &config->snmpHost, &config->snmpPort))
            return bad("not an IPv4 HOST:PORT");
    } else if (name == "community") {
        if (value.empty() || value.size() > 255)
            return bad("must be 1 to 255 characters");
        config->community = value;
    } else if (name == "records") {
        config->recordsFile = value;
    } else if (name == "random") {
        if (!ToInt(value, 0, 255, &config->randomJobs))
            return bad("not a number 0-255");
    } else if (name == "new-job-every") {
        if (!ToInt(value, 1, 86400, &config->newJobEverySeconds))
            return bad("not a number of seconds 1-86400");
    } else if (name == "burst") {
        // "5:60" gives every 5, for 60 and after 0; "5:60:30" also sets after to 30. The reset to
        // 0 first keeps a fleet section that gives no AFTER from inheriting the command line's.
        const size_t first = value.find(':');
        const size_t second = first == std::string::npos ? first : value.find(':', first + 1);
        config->burstAfterSeconds = 0;
        if (first == std::string::npos ||
            !ToInt(value.substr(0, first), 1, 86400, &config->burstEverySeconds) ||
            !ToInt(value.substr(first + 1, second == std::string::npos ? second : second - first - 1), 1,
                   31 * 86400, &config->burstForSeconds) ||
            (second != std::string::npos &&
             !ToInt(value.substr(second + 1), 0, 31 * 86400, &config->burstAfterSeconds)))
            return bad("expected EVERY:FOR[:AFTER] in seconds");
    } else if (name == "clock-file") {
        if (value.empty())
            return bad("needs a file");
        config->clockFile = value;
    } else if (name == "seed") {
        int seed = 0;
        if (!ToInt(value, 0, 0x7FFFFFFF, &seed))
            return bad("not a number");
        config->seed = static_cast<uint32_t>(seed);
    } else if (name == "off") {
        if (!ToBool(value, &config->off))
            return bad("not yes or no");
    } else if (name == "silent") {
        if (!ToBool(value, &config->silent))
            return bad("not yes or no");
    } else if (name == "garbage") {
        if (!ToBool(value, &config->garbage))
            return bad("not yes or no");
    } else if (name == "new-job-per-collection") {
        if (!ToBool(value, &config->newJobPerCollection))
            return bad("not yes or no");
    } else if (name == "bad-status") {
        if (!ToBool(value, &config->badStatus))
            return bad("not yes or no");
    } else if (name == "delay") {
        // At most 600000 ms, which is ten minutes.
        if (!ToInt(value, 0, 600000, &config->delayMs))
            return bad("not a number of milliseconds");
    } else if (name == "serial-after") {
        // Everything after the first colon is the text, so the text may itself contain colons or
        // be empty. It is limited to 255 characters, and N to 0 to 1000000000.
        const size_t colon = value.find(':');
        if (colon == std::string::npos ||
            !ToInt(value.substr(0, colon), 0, 1000000000, &config->serialAfter) ||
            value.size() - colon - 1 > 255)
            return bad("expected N:TEXT");
        config->serialAfterText = value.substr(colon + 1);
    } else {
        *error = "unknown option --" + name;
        return false;
    }
    return true;
}

// Options are applied in order to one base config, and --fleet is only remembered. With a fleet,
// each section starts from a copy of base, so command-line options act as defaults that section
// keys override. --help returns at once with success and leaves printers as it was.
bool SimOptions::Parse(const std::vector<std::string>& arguments, std::vector<PrinterConfig>* printers,
                       std::string* error, bool* helpAsked)
{
    PrinterConfig base;
    // A fresh seed on every run unless --seed is given, so random jobs and serial numbers differ
    // between runs.
    base.seed = static_cast<uint32_t>(std::random_device{}());
    std::string fleet;
    *helpAsked = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            *helpAsked = true;
            return true;
        }
        if (argument.rfind("--", 0) != 0) {
            *error = "unexpected argument " + argument;
            return false;
        }
        std::string name = argument.substr(2);
        std::string value;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (!IsFlag(name)) {
            if (i + 1 >= arguments.size()) {
                *error = "--" + name + " needs a value";
                return false;
            }
            value = arguments[++i];
        }
        // If --fleet is given twice, the last one wins.
        if (name == "fleet") {
            fleet = value;
        } else if (!Apply(name, value, &base, error)) {
            return false;
        }
    }

    printers->clear();
    if (fleet.empty()) {
        // The default address applies only to a single printer. Fleet sections must name their own
        // address, which is checked further down.
        if (base.tcpHost.empty() && base.snmpHost.empty()) {
            base.tcpHost = "127.0.0.1";
            base.tcpPort = 0;
        }
        printers->push_back(base);
        return true;
    }

    if (!std::filesystem::is_regular_file(fleet)) {
        *error = "cannot read fleet file " + fleet;
        return false;
    }
    // Relative Records paths in the fleet are resolved against the fleet file's folder rather than
    // the working directory.
    const std::filesystem::path folder = std::filesystem::path(fleet).parent_path();
    // Read once: a generated fleet has a thousand sections, and a lookup per section would read it as often.
    platform::IniDocument document;
    // Any result other than 1 counts as failure.
    if (document.Load(fleet) != 1) {
        *error = "cannot read fleet file " + fleet;
        return false;
    }
    uint32_t index = 0;
    for (const platform::IniDocument::Section& printer : document.Sections()) {
        const std::string& section = printer.name;
        PrinterConfig config = base;
        config.name = section;
        // The seeds are spread by section order: with base seed 1 they are 1, 7920, 15839 and so
        // on, wrapping as uint32_t. A Seed key in the section still wins, because the keys are
        // applied after this.
        config.seed = base.seed + 7919u * index++; // distinct jobs and serial numbers per printer
        for (const auto& [key, value] : printer.entries) {
            if (!Apply(OptionName(key), value, &config, error)) {
                *error = fleet + " [" + section + "] " + *error;
                return false;
            }
        }
        // Resolved after the keys are applied, so a Records key set in the section is covered too.
        if (!config.recordsFile.empty() && std::filesystem::path(config.recordsFile).is_relative())
            config.recordsFile = (folder / config.recordsFile).string();
        // A section that gives neither address is refused rather than sent to the single printer's
        // default.
        if (config.tcpHost.empty() && config.snmpHost.empty()) {
            *error = fleet + " [" + section + "]: neither Tcp nor Snmp given";
            return false;
        }
        printers->push_back(config);
    }
    // A fleet file with no sections is an error rather than an empty fleet.
    if (printers->empty()) {
        *error = "no printers in fleet file " + fleet;
        return false;
    }
    return true;
}

} // namespace tallywick::tools
