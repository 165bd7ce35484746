// The simulated printer's command processor and SNMP agent.
#include "tools/printer-sim/SimPrinter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "tools/printer-sim/SnmpCodec.h"

namespace tallywick::tools
{

namespace
{

// 1.3.6.1.4.1.12853.1.2.2.44.1.1.2.1: the object identifiers under it carry a command, one byte per arc.
const SnmpOid kCommandPrefix = {1, 3, 6, 1, 4, 1, 12853, 1, 2, 2, 44, 1, 1, 2, 1};
// Precedes each reply string that AnswerDatagram puts into an SNMP value; replies sent over TCP go
// without it and are framed by a length instead.
const char kReplyMarker[] = "@BDC PS\r\n";
// Starts every status reply and is followed by a two-byte little-endian count of the field bytes
// after it.
const char kStatusMarker[] = "@BDC ST\r\n";

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, which
// LoadRecords treats as an error.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes two upper-case digits per byte, high nibble first: {0x0A, 0xF3} becomes "0AF3".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

} // namespace

// m_generator is built first from an empty layout and seed 0 because it must exist before the body
// runs; it is replaced once m_family has been filled in.
SimPrinter::SimPrinter(const PrinterConfig& config, std::vector<std::vector<uint8_t>> records)
    : m_config(config), m_records(std::move(records)), m_generator(FamilyLayout{}, 0), m_random(config.seed)
{
    // The result is ignored, so a family that is not known leaves m_family as default-constructed;
    // callers must pass a known family.
    FamilyLayout::Find(m_config.family, &m_family);
    m_generator = JobGenerator(m_family, config.seed);
    m_model = m_config.model.empty() ? m_family.defaultModel : m_config.model;
    if (m_config.serial.empty()) {
        char serial[16];
        // The modulo keeps the number to seven digits, so 42 gives "SIM0000042", ten characters
        // plus the terminator, which fits the 16-byte buffer.
        std::snprintf(serial, sizeof serial, "SIM%07u", static_cast<unsigned>(m_random() % 10000000u));
        m_config.serial = serial;
    }
    if (m_config.randomJobs > 0) {
        // Oldest first, so job numbers rise towards record 0; a job every half hour or so up to now.
        const std::time_t now = std::time(nullptr);
        // With randomJobs 3, i runs 2, 1, 0 and the jobs end about 60, 30 and 0 minutes ago, each
        // less up to 15 minutes; each goes to the front, so the newest becomes record 0, ahead of
        // any loaded records.
        const int count = std::min(m_config.randomJobs, static_cast<int>(kMaxRecords));
        for (int i = count - 1; i >= 0; --i) {
            const std::time_t end =
                now - static_cast<std::time_t>(i) * 1800 - static_cast<std::time_t>(m_random() % 900);
            m_records.insert(m_records.begin(), m_generator.NextJob(end));
        }
    }
    // Loaded and random records together may exceed 255; the oldest, at the back, are cut so byte
    // 0 can still count them.
    if (m_records.size() > kMaxRecords)
        m_records.resize(kMaxRecords);
}

std::string SimPrinter::CurrentSerial() const
{
    // A negative serialAfter turns the switch off; StatusReply counts before it asks, so with
    // serialAfter 2 the third and later queries get serialAfterText.
    if (m_config.serialAfter >= 0 && m_statusQueries > m_config.serialAfter)
        return m_config.serialAfterText;
    return m_config.serial;
}

void SimPrinter::PrintNewJob(std::time_t now)
{
    // Trimming to ten here rather than 255 is what makes a printer that keeps printing hold only
    // its last ten jobs.
    m_records.insert(m_records.begin(), m_generator.NextJob(now));
    if (m_records.size() > kMaxRunningRecords)
        m_records.resize(kMaxRunningRecords);
}

void SimPrinter::PrintNextJob()
{
    // The job number follows the newest held, so a test knows what to expect whatever records it gave.
    int newest = 0;
    // The job number is bytes 2 and 3, big-endian, and records shorter than four bytes are
    // skipped: bytes 0x01 0x2C give 300, so the next job is 301.
    for (const std::vector<uint8_t>& record : m_records)
        if (record.size() >= 4)
            newest = std::max(newest, record[2] << 8 | record[3]);
    PrintNewJob(std::time(nullptr));
    // After 65535 the number wraps to 1 rather than 0.
    const int number = newest >= 0xFFFF ? 1 : newest + 1;
    // PrintNewJob has just put the new record at the front; this needs the generated record to be
    // at least four bytes long.
    m_records.front()[2] = static_cast<uint8_t>(number >> 8);
    m_records.front()[3] = static_cast<uint8_t>(number & 0xFF);
}

std::string SimPrinter::Garbage()
{
    // Between 1 and 300 random bytes, so the reply is never empty.
    std::string bytes(1 + m_random() % 300, '\0');
    for (char& c : bytes)
        c = static_cast<char>(m_random() & 0xFF);
    return bytes;
}

std::optional<std::string> SimPrinter::Answer(const uint8_t* command, size_t size)
{
    // Silence wins over garbage when both are set, here and in AnswerDatagram.
    if (m_config.silent)
        return std::nullopt;
    if (m_config.garbage)
        return Garbage();
    if (!command || size < 4)
        return std::string("??:NA;");
    // The length is little-endian, so 0x05 0x00 means five parameter bytes; the header must state
    // exactly the bytes present, or the command is refused.
    const size_t length = command[2] | (static_cast<size_t>(command[3]) << 8);
    const uint8_t* params = command + 4;
    const size_t given = size - 4;
    const char a = static_cast<char>(command[0]);
    const char b = static_cast<char>(command[1]);
    if (length != given)
        return std::string("??:NA;");
    // ji takes any parameter count and checks it inside; st and di answer only with no parameters.
    if (a == 'j' && b == 'i')
        return JobInformation(params, given);
    if (a == 's' && b == 't' && given == 0)
        return StatusReply();
    if (a == 'd' && b == 'i' && given == 0)
        return DeviceId();
    // An unknown command has its letters echoed only when both are visible ASCII, so the reply
    // stays printable.
    const bool printable = a > ' ' && a < 0x7F && b > ' ' && b < 0x7F;
    return printable ? std::string{a, b} + ":NA;" : std::string("??:NA;");
}

std::string SimPrinter::JobInformation(const uint8_t* params, size_t size) const
{
    // The one parameter byte is a record index; the record is then copied so the stored one keeps
    // its own byte 0.
    if (size != 1 || params[0] >= m_records.size())
        return "ji:NA;";
    std::vector<uint8_t> record = m_records[params[0]];
    if (!record.empty())
        record[0] = static_cast<uint8_t>(m_records.size()); // byte 0: how many records the printer holds
    return "ji:" + Hex(record) + ";";
}

std::string SimPrinter::StatusReply()
{
    // Counted before anything else; with newJobPerCollection the first query adds no job and each
    // later one adds one before replying, so the reply counts it.
    ++m_statusQueries;
    if (m_config.newJobPerCollection && m_statusQueries > 1)
        PrintNextJob();
    // This gives the marker, a zero length and nothing else.
    if (m_config.badStatus)
        return std::string(kStatusMarker) + std::string(2, '\0');
    // Clipped to 255 because the serial's length travels in a single byte.
    const std::string serial = CurrentSerial().substr(0, 255);
    std::string fields;
    // Fields are type, length and value triples: type 1 holds the status byte, type 0x10 the
    // record count (at most 255, so it fits a byte) and type 0x1F the serial.
    fields += '\x01';
    fields += '\x01';
    fields += static_cast<char>(m_config.status & 0xFF);
    // A field Tallywick does not read, so that readers walk past unknown types.
    fields += '\x10';
    fields += '\x01';
    fields += static_cast<char>(m_records.size());
    fields += '\x1F';
    fields += static_cast<char>(serial.size());
    fields += serial;
    std::string reply = kStatusMarker;
    // With serial "SIM0000042" the fields come to 3 + 3 + 2 + 10 = 18 bytes, so the header is 0x12
    // 0x00.
    reply += static_cast<char>(fields.size() & 0xFF);
    reply += static_cast<char>(fields.size() >> 8);
    return reply + fields;
}

std::string SimPrinter::DeviceId() const
{
    // The description carries the maker's prefix, as the driver name does.
    const std::string prefix = "ORVAN ";
    // rfind(prefix, 0) tests whether the model starts with prefix; the description then carries it
    // exactly once and the model field never.
    const std::string description = m_model.rfind(prefix, 0) == 0 ? m_model : prefix + m_model;
    const std::string model = m_model.rfind(prefix, 0) == 0 ? m_model.substr(prefix.size()) : m_model;
    return "MFG:ORVAN;CMD:ORVAN-RM,PJL;MDL:" + model + ";CLS:PRINTER;DES:" + description +
           ";SN:" + CurrentSerial() + ";";
}

std::vector<uint8_t> SimPrinter::AnswerDatagram(const uint8_t* data, size_t size)
{
    if (m_config.silent)
        return {};
    if (m_config.garbage) {
        const std::string bytes = Garbage();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    SnmpRequest request;
    // Only SNMPv1 (version 0) with the configured community is answered; any other datagram is
    // dropped with no reply at all.
    if (!SnmpCodec::DecodeRequest(data, size, &request) || request.version != 0 ||
        request.community != m_config.community)
        return {};
    // A request that is not a Get, or has no names, gets noSuchName; the error index is 1,
    // pointing at the first name, or 0 when there is none.
    if (request.pduType != SnmpCodec::GetRequest || request.names.empty())
        return SnmpCodec::EncodeResponse(request, SnmpCodec::NoSuchName, request.names.empty() ? 0 : 1, {});

    std::vector<std::string> values;
    for (size_t i = 0; i < request.names.size(); ++i) {
        const SnmpOid& name = request.names[i];
        // A name must be strictly longer than the prefix and start with it, and every arc after it
        // must fit in a byte.
        bool ours = name.size() > kCommandPrefix.size() &&
                    std::equal(kCommandPrefix.begin(), kCommandPrefix.end(), name.begin());
        std::vector<uint8_t> command;
        for (size_t k = kCommandPrefix.size(); ours && k < name.size(); ++k) {
            if (name[k] > 0xFF)
                ours = false;
            else
                command.push_back(static_cast<uint8_t>(name[k]));
        }
        // Only a whole command under the prefix is an object this agent has.
        if (ours && (command.size() < 4 || command.size() != 4u + (command[2] | (command[3] << 8))))
            ours = false;
        // The error index is 1-based, and one bad name fails the whole request with no values.
        if (!ours)
            return SnmpCodec::EncodeResponse(request, SnmpCodec::NoSuchName, static_cast<int>(i + 1), {});
        std::optional<std::string> reply = Answer(command.data(), command.size());
        if (!reply)
            return {};
        values.push_back(kReplyMarker + *reply);
    }
    std::vector<uint8_t> response = SnmpCodec::EncodeResponse(request, SnmpCodec::NoError, 0, values);
    // 1472 bytes is the largest UDP payload in a 1500-byte Ethernet frame over IPv4, after 20
    // bytes of IP header and 8 of UDP; a longer response becomes tooBig with no values.
    if (response.size() > 1472)
        return SnmpCodec::EncodeResponse(request, SnmpCodec::TooBig, 0, {});
    return response;
}

bool SimPrinter::LoadRecords(const std::string& path, std::vector<std::vector<uint8_t>>* records,
                             std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Trailing CR, spaces and tabs are removed so CRLF files parse, and a line of only such
        // whitespace counts as blank; leading whitespace is kept and fails the digit check.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty())
            continue;
        // lineNumber counts blank lines too, so the reported number matches the line in the file.
        if (line.size() % 2 != 0) {
            *error = path + ":" + std::to_string(lineNumber) + ": odd number of hexadecimal digits";
            return false;
        }
        std::vector<uint8_t> record;
        for (size_t i = 0; i < line.size(); i += 2) {
            const int high = HexDigit(line[i]);
            const int low = HexDigit(line[i + 1]);
            if (high < 0 || low < 0) {
                *error = path + ":" + std::to_string(lineNumber) + ": not a hexadecimal digit pair";
                return false;
            }
            record.push_back(static_cast<uint8_t>(high * 16 + low));
        }
        // The check comes before the push, so exactly 255 records load and the 256th is refused.
        if (records->size() >= kMaxRecords) {
            *error = path + ": more than 255 records";
            return false;
        }
        records->push_back(std::move(record));
    }
    return true;
}

} // namespace tallywick::tools
