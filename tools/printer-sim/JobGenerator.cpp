// Plausible random jobs. Every name below is invented for the simulator.
#include "tools/printer-sim/JobGenerator.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tallywick::tools
{

namespace
{

const char* const kSubjects[] = {"Spring Fair",  "Harbour Walk", "Gallery Night", "Autumn Sale",
                                 "Summit Trail", "Orchard Day",  "Lantern Fest",  "Meadow Park",
                                 "Quarry Site",  "Cobalt Lab"};
const char* const kPieces[] = {"banner",     "poster", "backdrop",  "floor map",   "proof",
                               "wall chart", "canvas", "site plan", "window film", "roll-up"};
const char* const kOwners[] = {"aline", "bruno", "chen", "dara", "emil", "farah", "goran", "hana"};
const char* const kHosts[] = {"STUDIO-01", "STUDIO-02", "PREPRESS", "CAD-03", "PROOF-PC", "SIGNSHOP"};
// Media codes each family's media table names (install/DLL/<Family>/Media.ini).
const std::vector<uint8_t>& MediaCodes(const std::string& family)
{
    static const std::vector<uint8_t> kavra = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                               0x08, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    static const std::vector<uint8_t> lusen = {0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x11, 0x12};
    static const std::vector<uint8_t> morvi = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    static const std::vector<uint8_t> nesto = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                               0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    static const std::vector<uint8_t> pirra = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                               0x07, 0x08, 0x0C, 0x0D, 0x0E};
    if (family == "Kavra")
        return kavra;
    if (family == "Lusen")
        return lusen;
    if (family == "Nesto")
        return nesto;
    if (family == "Pirra")
        return pirra;
    return morvi;
}
const int kRollWidths[] = {420, 610, 914, 1067, 1118, 1372, 1524, 1625};
struct Sheet {
    int shortSide;
    int longSide;
};
const Sheet kSheets[] = {{297, 420}, {420, 594}, {594, 841}, {841, 1189}, {707, 1000}, {500, 707}};

int MaxWidth(const std::string& family)
{
    if (family == "Lusen")
        return 610;
    if (family == "Pirra")
        return 914;
    if (family == "Morvi")
        return 1118;
    return 1625;
}

void PutText(std::vector<uint8_t>& record, size_t at, size_t width, const std::string& text)
{
    std::memcpy(record.data() + at, text.data(), std::min(width, text.size()));
}

void Put16(std::vector<uint8_t>& record, size_t at, int value)
{
    value = std::clamp(value, 0, 0xFFFF);
    record[at] = static_cast<uint8_t>(value >> 8);
    record[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

void PutTime(std::vector<uint8_t>& record, size_t at, std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    record[at] = static_cast<uint8_t>(std::clamp(parts.tm_year - 100, 0, 255));
    record[at + 1] = static_cast<uint8_t>(parts.tm_mon + 1);
    record[at + 2] = static_cast<uint8_t>(parts.tm_mday);
    record[at + 3] = static_cast<uint8_t>(parts.tm_hour);
    record[at + 4] = static_cast<uint8_t>(parts.tm_min);
    record[at + 5] = static_cast<uint8_t>(parts.tm_sec);
}

template <typename T, size_t N> const T& PickFrom(const T (&items)[N], int index)
{
    return items[index % N];
}

} // namespace

JobGenerator::JobGenerator(const FamilyLayout& family, uint32_t seed)
    : m_family(family), m_random(seed), m_nextJobNumber(0)
{
    m_nextJobNumber = Pick(100, 900);
}

int JobGenerator::Pick(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

std::vector<uint8_t> JobGenerator::NextJob(std::time_t end)
{
    const int inks = m_family.inks;
    const size_t L = static_cast<size_t>(m_family.AfterInks());
    std::vector<uint8_t> record(static_cast<size_t>(m_family.RecordBytes() + inks), 0);

    Put16(record, 2, m_nextJobNumber);
    m_nextJobNumber = m_nextJobNumber >= 0xFFFF ? 1 : m_nextJobNumber + 1;
    // Code A (how the job ended) and code B (its state) agree: mostly completed and printed; a job cancelled
    // was deleted or stopped, one that ran out of paper or ink or met an error was stopped.
    const int result = Pick(0, 19) < 17 ? 1 : Pick(2, 6);
    record[4] = static_cast<uint8_t>(result);
    record[5] = static_cast<uint8_t>(result == 1 ? 3 : result <= 3 ? Pick(4, 5) : 5);

    std::string name = std::string(PickFrom(kSubjects, Pick(0, 99))) + " " + PickFrom(kPieces, Pick(0, 99));
    if (Pick(0, 3) == 0)
        name += " v" + std::to_string(Pick(2, 5));
    PutText(record, 8, 16, PickFrom(kOwners, Pick(0, 99)));
    PutText(record, 24, 32, name);
    PutText(record, 56, 16, PickFrom(kHosts, Pick(0, 99)));
    // Now and then a medium the printer knows but the table does not, as after a firmware update.
    const std::vector<uint8_t>& media = MediaCodes(m_family.name);
    record[72] =
        Pick(0, 29) == 0 ? 0x3F : media[static_cast<size_t>(Pick(0, static_cast<int>(media.size()) - 1))];
    record[73] = static_cast<uint8_t>(Pick(1, 2)); // code C

    // Paper: mostly roll (form 3), sometimes a cut sheet (form 2), never wider than the model takes.
    int length = 0;
    int width = 0;
    const int maxWidth = MaxWidth(m_family.name);
    const bool sheet = Pick(0, 4) == 0;
    if (sheet) {
        const Sheet& s = PickFrom(kSheets, Pick(0, 99));
        const bool sideways = Pick(0, 1) == 1 && s.longSide <= maxWidth;
        width = sideways ? s.longSide : s.shortSide;
        length = sideways ? s.shortSide : s.longSide;
        if (width > maxWidth) {
            width = 297;
            length = 420;
        }
    } else {
        do {
            width = PickFrom(kRollWidths, Pick(0, 99));
        } while (width > maxWidth);
        length = Pick(4, 60) * 100 + Pick(0, 99);
    }

    // Ink in hundredths of the unit, roughly in proportion to the printed area; some inks unused.
    const double area = length / 1000.0 * width / 1000.0;
    for (int i = 0; i < inks; ++i) {
        const int perSquareMetre = Pick(0, 5) == 0 ? 0 : Pick(20, 400);
        const int amount = static_cast<int>(area * perSquareMetre);
        Put16(record, 74 + 2 * static_cast<size_t>(i), amount);
        record[static_cast<size_t>(m_family.RecordBytes() + i)] = amount > 0 ? 1 : 0; // ink flag
    }
    Put16(record, L, length);
    Put16(record, L + 2, width);

    const int seconds = std::max(60, static_cast<int>(area * Pick(90, 400))) + Pick(0, 59);
    const std::time_t start = std::max(end - seconds, m_lastEnd);
    end = std::max(end, start + 1);
    m_lastEnd = end;
    PutTime(record, L + 4, start);
    PutTime(record, L + 10, end);
    record[L + 16] = Pick(0, 2) == 0 ? 0x51 : 0x31; // code D
    record[L + 17] = sheet ? 2 : 3;                 // paper form
    // Length divisor and copies share bytes L+18..L+20: 00 00 nn reads as divisor 0 (taken as 1) and nn
    // copies whichever way a decoder splits them.
    record[L + 20] = static_cast<uint8_t>(Pick(0, 5) == 0 ? Pick(2, 4) : 1);
    return record;
}

} // namespace tallywick::tools
