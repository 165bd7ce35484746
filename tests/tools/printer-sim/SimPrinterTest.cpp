// The simulated printer's replies: job records of every family, the status block, the device ID, faults and
// the SNMP agent's decisions, without sockets.
#include <gtest/gtest.h>

#include <ctime>

#include "TempDir.h"
#include "TestFiles.h"
#include "tools/printer-sim/FamilyLayout.h"
#include "tools/printer-sim/SimPrinter.h"
#include "tools/printer-sim/SnmpCodec.h"

using namespace tallywick::tools;

namespace
{

// Builds a raw command: two letters, the parameter byte count as 16-bit little-endian, then the
// parameters. For example, Command('j','i',"\x02") is 'j','i',1,0,2.
std::string Command(char a, char b, const std::string& params)
{
    std::string command{a, b, static_cast<char>(params.size() & 0xFF), static_cast<char>(params.size() >> 8)};
    return command + params;
}

std::optional<std::string> AskRaw(SimPrinter& printer, const std::string& command)
{
    // Answer returns no value when the printer stays silent.
    return printer.Answer(reinterpret_cast<const uint8_t*>(command.data()), command.size());
}

// The reply of a printer that is expected to answer; "(silent)" when it does not.
std::string Ask(SimPrinter& printer, const std::string& command)
{
    return AskRaw(printer, command).value_or("(silent)");
}

std::string JobRequest(int index)
{
    return Command('j', 'i', std::string(1, static_cast<char>(index)));
}

// Reads byte n of a hex record from characters 2n and 2n+1.
int Byte(const std::string& hex, size_t n)
{
    return std::stoi(hex.substr(2 * n, 2), nullptr, 16);
}
// Words are big-endian; for example, in "0001A3", Word(hex, 1) is 0x01 * 256 + 0xA3 = 419.
int Word(const std::string& hex, size_t n)
{
    return Byte(hex, n) * 256 + Byte(hex, n + 1);
}

// The fixed seed makes random jobs repeat from run to run, and the serial and status are what the
// status tests look for.
PrinterConfig Config(const std::string& family, int randomJobs)
{
    PrinterConfig config;
    config.family = family;
    config.randomJobs = randomJobs;
    config.serial = "AB123";
    config.status = 4;
    config.seed = 42;
    return config;
}

// The record text behind "ji:" up to the ";".
std::string RecordOf(const std::string& reply)
{
    // EXPECT failures do not stop the test, so the "ji:" and ";" are cut off even from a reply
    // that fails these checks.
    EXPECT_EQ(reply.rfind("ji:", 0), 0u) << reply;
    EXPECT_EQ(reply.back(), ';') << reply;
    return reply.substr(3, reply.size() - 4);
}

// The six bytes are year since 2000, month 1 to 12, day, hour, minute and second. mktime
// normalises out-of-range fields, so a changed day or month after the call shows that the date did
// not exist; for example, day 30 of month 2 becomes a day in March. tm_isdst of -1 lets mktime
// work out daylight saving itself.
bool ValidDate(const std::string& hex, size_t at, std::tm* out)
{
    std::tm parts{};
    parts.tm_year = Byte(hex, at) + 100;
    parts.tm_mon = Byte(hex, at + 1) - 1;
    parts.tm_mday = Byte(hex, at + 2);
    parts.tm_hour = Byte(hex, at + 3);
    parts.tm_min = Byte(hex, at + 4);
    parts.tm_sec = Byte(hex, at + 5);
    parts.tm_isdst = -1;
    std::tm check = parts;
    if (std::mktime(&check) == -1)
        return false;
    *out = parts;
    return check.tm_mday == parts.tm_mday && check.tm_mon == parts.tm_mon && parts.tm_hour < 24 &&
           parts.tm_min < 60 && parts.tm_sec < 60;
}

} // namespace

TEST(SimPrinter, RandomJobsFollowEachFamilysRecordLayout)
{
    struct Case {
        const char* family;
        int inks;
        int maxWidth;
    };
    const Case cases[] = {
        {"Kavra", 9, 1625}, {"Lusen", 5, 610}, {"Morvi", 11, 1118}, {"Nesto", 11, 1625}, {"Pirra", 9, 914}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        SimPrinter printer(Config(c.family, 10), {});
        ASSERT_EQ(printer.RecordCount(), 10u);
        // Starting above any 16-bit job number lets record 0 pass the descending check.
        int previousJob = 0x10000;
        for (int index = 0; index < 10; ++index) {
            const std::string hex = RecordOf(Ask(printer, JobRequest(index)));
            // The record (190 + 4K characters) and one ink flag byte per ink.
            ASSERT_EQ(hex.size(), static_cast<size_t>(190 + 4 * c.inks + 2 * c.inks));
            // Byte zero of every record is the record count, 10 here.
            EXPECT_EQ(Byte(hex, 0), 10);
            // Bytes 2 and 3 hold the job number.
            const int job = Word(hex, 2);
            EXPECT_LT(job, previousJob) << "record 0 is the newest";
            previousJob = job;
            EXPECT_NE(Byte(hex, 5), 1);
            EXPECT_NE(Byte(hex, 5), 2); // finished jobs only, so Tallywick stores them
            // Bytes 24 to 55 hold the job name: printable ASCII up to the first zero byte.
            for (size_t n = 24; n < 56 && Byte(hex, n) != 0; ++n)
                EXPECT_TRUE(Byte(hex, n) >= 0x20 && Byte(hex, n) < 0x7F);
            EXPECT_NE(Byte(hex, 24), 0) << "a job name";

            // L is the first byte after the per-ink words at 74 + 2 * ink. For Kavra's nine inks,
            // L is 92: the length is at 92, the width at 94, the start date at 96 to 101 and the
            // end date at 102 to 107.
            const size_t L = static_cast<size_t>(74 + 2 * c.inks);
            const int length = Word(hex, L);
            const int width = Word(hex, L + 2);
            EXPECT_GT(length, 0);
            EXPECT_GT(width, 0);
            EXPECT_LE(width, c.maxWidth);
            std::tm start{};
            std::tm end{};
            ASSERT_TRUE(ValidDate(hex, L + 4, &start));
            ASSERT_TRUE(ValidDate(hex, L + 10, &end));
            EXPECT_GT(std::mktime(&end), std::mktime(&start));
            EXPECT_TRUE(Byte(hex, L + 16) == 0x31 || Byte(hex, L + 16) == 0x51);
            EXPECT_TRUE(Byte(hex, L + 17) == 2 || Byte(hex, L + 17) == 3);
            for (int ink = 0; ink < c.inks; ++ink) {
                // The flag bytes follow the record directly; for nine inks they start at byte 113,
                // which is 226 / 2.
                const int flag = Byte(hex, static_cast<size_t>(95 + 2 * c.inks + ink));
                // A flag is 1 exactly when its ink's word is nonzero.
                EXPECT_EQ(flag, Word(hex, static_cast<size_t>(74 + 2 * ink)) > 0 ? 1 : 0);
            }
        }
        EXPECT_EQ(Ask(printer, JobRequest(10)), "ji:NA;");
    }
}

TEST(SimPrinter, SameSeedSameJobs)
{
    SimPrinter a(Config("Morvi", 3), {});
    SimPrinter b(Config("Morvi", 3), {});
    EXPECT_EQ(Ask(a, JobRequest(1)), Ask(b, JobRequest(1)));
}

TEST(SimPrinter, GivenRecordsAnswerWithTheCountInByteZero)
{
    // A randomJobs value of -1 means only the given records are held. The count 2 overwrites byte
    // zero of each record, so FF 01 is answered as "0201".
    SimPrinter printer(Config("Lusen", -1), {{0x00, 0x00, 0x01, 0xA3, 0x00, 0x01, 0x00}, {0xFF, 0x01}});
    EXPECT_EQ(Ask(printer, JobRequest(0)), "ji:020001A3000100;");
    EXPECT_EQ(Ask(printer, JobRequest(1)), "ji:0201;");
    EXPECT_EQ(Ask(printer, JobRequest(2)), "ji:NA;");
}

TEST(SimPrinter, NewJobsKeepTheLastTen)
{
    SimPrinter printer(Config("Kavra", 4), {});
    // The four starting records run from newest down to newest - 3.
    const int newest = Word(RecordOf(Ask(printer, JobRequest(0))), 2);
    // After eight more jobs the twelve records are cut to ten, from newest + 8 down to newest - 1.
    for (int i = 0; i < 8; ++i)
        printer.PrintNewJob(std::time(nullptr));
    EXPECT_EQ(printer.RecordCount(), 10u);
    const std::string hex = RecordOf(Ask(printer, JobRequest(0)));
    EXPECT_EQ(Byte(hex, 0), 10);
    EXPECT_EQ(Word(hex, 2), newest + 8);
    EXPECT_EQ(Word(RecordOf(Ask(printer, JobRequest(9))), 2), newest - 1) << "the two oldest were forgotten";
}

// A printer prints one job after another: each starts no earlier than the previous one ended, so the order
// of the job numbers and the order of the times agree, however fast the jobs come (here every 3 s, far
// quicker than any job prints) and for the jobs the printer holds at the start.
TEST(SimPrinter, JobsFollowOneAnotherWithoutOverlap)
{
    for (const char* family : {"Kavra", "Lusen", "Morvi", "Nesto", "Pirra"}) {
        SCOPED_TRACE(family);
        SimPrinter printer(Config(family, 10), {});
        FamilyLayout layout;
        ASSERT_TRUE(FamilyLayout::Find(family, &layout));
        const size_t L = static_cast<size_t>(layout.AfterInks());
        std::vector<std::string> held;
        // Reading indexes 9 down to 0 collects the starting jobs oldest first; each new record 0
        // is then appended, so held is in job-number order.
        for (int index = 9; index >= 0; --index)
            held.push_back(RecordOf(Ask(printer, JobRequest(index))));
        const std::time_t first = std::time(nullptr);
        for (int i = 1; i <= 30; ++i) {
            // New jobs arrive 3 s apart, beginning 3 s after now.
            printer.PrintNewJob(first + 3 * i);
            held.push_back(RecordOf(Ask(printer, JobRequest(0))));
        }
        std::time_t previousEnd = 0;
        int previousJob = -1;
        for (const std::string& hex : held) {
            std::tm start{};
            std::tm end{};
            ASSERT_TRUE(ValidDate(hex, L + 4, &start));
            ASSERT_TRUE(ValidDate(hex, L + 10, &end));
            const std::time_t startTime = std::mktime(&start);
            const std::time_t endTime = std::mktime(&end);
            // previousEnd starts at 0, so the first record only needs a valid start.
            EXPECT_GE(startTime, previousEnd) << "job " << Word(hex, 2);
            EXPECT_GT(endTime, startTime);
            if (previousJob >= 0) {
                EXPECT_EQ(Word(hex, 2), previousJob + 1);
            }
            previousEnd = endTime;
            previousJob = Word(hex, 2);
        }
    }
}

// After job 65535 the next is 1, as the counting of missed jobs expects.
TEST(SimPrinter, JobNumbersWrapTo1)
{
    SimPrinter printer(Config("Lusen", -1), {{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x03, 0x00}});
    printer.PrintNextJob();
    // The job after 0xFFFF becomes the new record 0.
    EXPECT_EQ(Word(RecordOf(Ask(printer, JobRequest(0))), 2), 1);
}

TEST(SimPrinter, StatusBlockHoldsCodeAndSerial)
{
    SimPrinter printer(Config("Morvi", 0), {});
    const std::string reply = Ask(printer, Command('s', 't', ""));
    const size_t crlf = reply.find("\r\n");
    ASSERT_NE(crlf, std::string::npos);
    const std::string block = reply.substr(crlf + 2);
    // The block starts with its own 16-bit little-endian length, which covers everything after
    // those two bytes.
    const size_t length = static_cast<uint8_t>(block[0]) | (static_cast<uint8_t>(block[1]) << 8);
    ASSERT_EQ(block.size(), length + 2);
    // Walk the fields as a reader does: type, length, data.
    int code = -1;
    std::string serial;
    for (size_t at = 2; at + 2 <= block.size();) {
        const uint8_t type = static_cast<uint8_t>(block[at]);
        const size_t n = static_cast<uint8_t>(block[at + 1]);
        // A field whose length runs past the end of the block fails the test before its data is
        // read.
        ASSERT_LE(at + 2 + n, block.size());
        // Only the first code field and the first serial field are taken.
        if (type == 0x01 && code < 0)
            code = static_cast<uint8_t>(block[at + 2]);
        if (type == 0x1F && serial.empty())
            serial = block.substr(at + 2, n);
        at += 2 + n;
    }
    EXPECT_EQ(code, 4);
    EXPECT_EQ(serial, "AB123");
}

TEST(SimPrinter, AnotherUnitAnswersAfterNStatusQueries)
{
    PrinterConfig config = Config("Morvi", 0);
    // With serialAfter at 2, the first two status queries report the original serial, and the
    // third and later queries report the other one.
    config.serialAfter = 2;
    config.serialAfterText = "ZX999";
    SimPrinter printer(config, {});
    const std::string status = Command('s', 't', "");
    EXPECT_NE(Ask(printer, status).find("AB123"), std::string::npos);
    EXPECT_NE(Ask(printer, status).find("AB123"), std::string::npos);
    EXPECT_NE(Ask(printer, status).find("ZX999"), std::string::npos);
    EXPECT_EQ(printer.CurrentSerial(), "ZX999");
}

TEST(SimPrinter, DeviceIdDescribesTheModelWithTheMakersPrefix)
{
    // Whether or not the model already carries the maker's prefix, the description has it once and
    // the model field has it stripped.
    for (const char* model : {"Nesto 64", "ORVAN Nesto 64"}) {
        PrinterConfig config = Config("Nesto", 0);
        config.model = model;
        SimPrinter printer(config, {});
        const std::string id = Ask(printer, Command('d', 'i', ""));
        EXPECT_NE(id.find("DES:ORVAN Nesto 64;"), std::string::npos) << id;
        EXPECT_NE(id.find("MDL:Nesto 64;"), std::string::npos) << id;
    }
    // With no model set, the description is built from the family name.
    SimPrinter plain(Config("Pirra", 0), {});
    EXPECT_NE(Ask(plain, Command('d', 'i', "")).find("DES:ORVAN Pirra 36;"), std::string::npos);
}

TEST(SimPrinter, OddCommandsGetAnAnswerNotACrash)
{
    SimPrinter printer(Config("Morvi", 2), {});
    struct Case {
        std::string command;
        std::string reply;
    };
    const Case cases[] = {
        {"", "??:NA;"},
        {"ji", "??:NA;"},
        {std::string("ji\x01\x00", 4), "??:NA;"},         // parameter missing
        {std::string("ji\x02\x00\x00\x00", 6), "ji:NA;"}, // two parameters
        {std::string("zz\x00\x00", 4), "zz:NA;"},
        {std::string("\x01\x02\x00\x00", 4), "??:NA;"},
        {std::string("st\x01\x00\x00", 5), "st:NA;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(printer, c.command), c.reply) << testing::PrintToString(c.command);
}

TEST(SimPrinter, FaultsSilenceAndGarbage)
{
    PrinterConfig silent = Config("Morvi", 1);
    silent.silent = true;
    SimPrinter quiet(silent, {});
    EXPECT_FALSE(AskRaw(quiet, JobRequest(0)).has_value());
    // The request asks for record 0; the silent printer returns an empty datagram answer, just as
    // it gives no TCP reply.
    const std::vector<uint8_t> request = SnmpCodec::EncodeGetRequest(
        "mosaic", 1, {1, 3, 6, 1, 4, 1, 12853, 1, 2, 2, 44, 1, 1, 2, 1, 0x6A, 0x69, 1, 0, 0});
    EXPECT_TRUE(quiet.AnswerDatagram(request.data(), request.size()).empty());

    PrinterConfig noisy = Config("Morvi", 1);
    noisy.garbage = true;
    SimPrinter garbage(noisy, {});
    // A garbage reply is present and non-empty but is not a job reply.
    const std::optional<std::string> reply = AskRaw(garbage, JobRequest(0));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->empty());
    EXPECT_EQ(reply->find("ji:"), std::string::npos);
}

TEST(SimPrinter, AgentAnswersOnlyItsCommunityAndItsObjects)
{
    SimPrinter printer(Config("Morvi", 1), {});
    const SnmpOid prefix = {1, 3, 6, 1, 4, 1, 12853, 1, 2, 2, 44, 1, 1, 2, 1};
    // Appends command bytes as sub-identifiers after the prefix.
    auto withCommand = [&](std::vector<uint32_t> command) {
        SnmpOid oid = prefix;
        oid.insert(oid.end(), command.begin(), command.end());
        return oid;
    };
    auto ask = [&](const std::string& community, const SnmpOid& oid) {
        // Request id 77 is the value the error check below looks for.
        const std::vector<uint8_t> request = SnmpCodec::EncodeGetRequest(community, 77, oid);
        const std::vector<uint8_t> answer = printer.AnswerDatagram(request.data(), request.size());
        return answer;
    };

    const std::vector<uint8_t> ok = ask("mosaic", withCommand({0x6A, 0x69, 1, 0, 0}));
    const std::string text(ok.begin(), ok.end());
    EXPECT_NE(text.find("@BDC PS\r\nji:01"), std::string::npos);
    // The reply text ends the datagram, so its last byte is the record's closing ';'.
    EXPECT_EQ(ok[ok.size() - 1], ';');

    EXPECT_TRUE(ask("public", withCommand({0x6A, 0x69, 1, 0, 0})).empty()) << "wrong community";

    struct Case {
        const char* what;
        SnmpOid oid;
    };
    // None of these name a complete command, or one made of bytes, so each one gets an error
    // reply.
    const Case noSuchName[] = {
        {"system description", {1, 3, 6, 1, 2, 1, 1, 1, 0}},
        {"the prefix alone", prefix},
        {"a cut command", withCommand({0x6A, 0x69, 1, 0})},
        {"a sub-identifier above 255", withCommand({0x6A, 0x69, 1, 0, 300})},
    };
    for (const Case& c : noSuchName) {
        const std::vector<uint8_t> answer = ask("mosaic", c.oid);
        ASSERT_FALSE(answer.empty()) << c.what;
        // error-status noSuchName (2) and error-index 1 follow the request-id 77.
        const std::string bytes(answer.begin(), answer.end());
        // Each value is a BER INTEGER: tag 0x02, length 1, then the value, so 0x4D is 77.
        EXPECT_NE(bytes.find(std::string("\x02\x01\x4D\x02\x01\x02\x02\x01\x01", 9)), std::string::npos)
            << c.what;
    }

    // A sequence header that claims three bytes but holds only two gets no answer.
    const std::vector<uint8_t> junk = {0x30, 0x03, 0x02, 0x01};
    EXPECT_TRUE(printer.AnswerDatagram(junk.data(), junk.size()).empty());
}

TEST(SimPrinter, RecordsFileIsCheckedLineByLine)
{
    tallywick::test::TempDir dir;
    struct Case {
        const char* text;
        bool ok;
        size_t count;
    };
    // Each line is one record in hex: blank lines are skipped, CRLF and lowercase digits are
    // accepted, an odd digit count or a non-hex digit fails, and an empty file yields zero
    // records.
    const Case cases[] = {
        {"0A0001A3000100\n\n0b0c\r\n", true, 2},
        {"0A0\n", false, 0},
        {"0G00\n", false, 0},
        {"", true, 0},
    };
    for (const Case& c : cases) {
        tallywick::test::writeFile(dir.file("records.txt"), c.text);
        std::vector<std::vector<uint8_t>> records;
        std::string error;
        EXPECT_EQ(SimPrinter::LoadRecords(dir.file("records.txt"), &records, &error), c.ok) << c.text;
        EXPECT_EQ(records.size(), c.count) << c.text;
        // An error text is set exactly when loading fails.
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    std::vector<std::vector<uint8_t>> records;
    std::string error;
    EXPECT_FALSE(SimPrinter::LoadRecords(dir.file("missing.txt"), &records, &error));
    // Find returns false for an unknown family, here called without an output layout.
    EXPECT_FALSE(FamilyLayout::Find("Unknown", nullptr));
}
