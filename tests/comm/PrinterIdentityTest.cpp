// Printer identity: driver and model names, the serial number rules, and where the SNMP community is set.
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "comm/CCommSettings.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CProfileSerialStore.h"
#include "comm/CSerialNumber.h"
#include "comm/CSerialStore.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using tallywick::comm::CCommSettings;
using tallywick::comm::CPrinterIdentity;
using tallywick::comm::CProfileSerialStore;
using tallywick::comm::CSerialNumber;
using tallywick::comm::CSerialStore;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

TEST(DriverName, ComesFromTheQueueWithExactlyThatName)
{
    TempDir dir;
    // The variable is pointed at the table before the file exists; only the lookups below need it
    // to be there.
    ScopedEnv env("TALLYWICK_PRINTERS", dir.file("printers.ini"));
    writeFile(dir.file("printers.ini"),
              "[Morvi 44 Hall]\nDriver=ORVAN Morvi 44\nDevice=socket://127.0.0.1:9\n"
              "[Kavra]\nDriver=ORVAN Kavra 640\nDevice=socket://127.0.0.1:9\n");
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Morvi 44 Hall"), "ORVAN Morvi 44");
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Kavra"), "ORVAN Kavra 640");
    // The queue name must match a section exactly: "kavra" differs in case and "Kavra " has a
    // trailing space, so both give an empty driver name, as a queue absent from the table does.
    EXPECT_EQ(CPrinterIdentity::GetDriverName("kavra"), "");
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Kavra "), "");
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Nesto"), "");
}

TEST(DriverName, NoTableNoNameAndOneLogLineForEachNewReason)
{
    TempDir dir;
    tallywick::app::CTallywickApp app;
    // The log goes to a file in the temporary folder so that its lines can be searched and counted
    // below.
    app.GetLog().InitWithFile(dir.file("diagnostic.log"));
    ScopedEnv env("TALLYWICK_PRINTERS", dir.file("missing.ini"));
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Kavra"), "");
    // A second lookup against the same missing table meets the same reason, so it must add no new
    // "not found" line.
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Kavra"), "");
    writeFile(dir.file("empty.ini"), "");
    // A second ScopedEnv over the same variable points it at an empty table, which is a new reason
    // and a new source, so both are logged again.
    ScopedEnv empty("TALLYWICK_PRINTERS", dir.file("empty.ini"));
    EXPECT_EQ(CPrinterIdentity::GetDriverName("Kavra"), "");

    const std::string log = readFile(dir.file("diagnostic.log"));
    // find and rfind agree only when the text occurs once or not at all, so this checks that the
    // missing file was reported at most once.
    EXPECT_EQ(log.find("missing.ini: not found"), log.rfind("missing.ini: not found")) << log;
    // Where the queues come from is a line of its own, written when that changes.
    const std::string source =
        ",Tallywick,302(line),[],printer queues from the printer table " + dir.file("missing.ini");
    // The presence check and the check below it together require the source line exactly once,
    // although two lookups used that table.
    EXPECT_NE(log.find(source), std::string::npos) << log;
    EXPECT_EQ(log.find(source), log.rfind(source)) << log;
    EXPECT_NE(log.find(",Tallywick,301(line),[],"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.ini"), std::string::npos) << log;
    EXPECT_NE(log.find("empty.ini"), std::string::npos) << log;
}

TEST(ModelName, EveryMakerPrefixIsRemovedInOnePass)
{
    // Only the exact "ORVAN " with its space is removed, wherever it stands and case-sensitively.
    // In "ORVORVAN AN X" removing the inner prefix joins "ORV" and "AN X" into a new "ORVAN X",
    // which stays because the pass is not repeated.
    const std::pair<std::string, std::string> cases[] = {
        {"ORVAN Pirra 36", "Pirra 36"},
        {"Pirra 36", "Pirra 36"},
        {"ORVAN ORVAN Nesto 64", "Nesto 64"},
        {"Nesto ORVAN 64", "Nesto 64"},
        {"ORVANPirra", "ORVANPirra"},
        {"orvan Pirra 36", "orvan Pirra 36"},
        {"ORVORVAN AN X", "ORVAN X"},
        {"ORVAN ", ""},
        {"", ""},
    };
    for (const auto& [driver, model] : cases)
        EXPECT_EQ(CPrinterIdentity::ModelName(driver), model) << driver;
}

namespace {

// An in-memory serial store. It counts every write attempt, refused ones included. With writable
// false, writes fail and leave values unchanged. Reading an unknown printer inserts and returns an
// empty string.
class MapStore : public CSerialStore {
public:
    std::string ReadSerialNo(const std::string& printer) override { return values[printer]; }
    bool WriteSerialNo(const std::string& printer, const std::string& serial) override
    {
        ++writes;
        if (!writable)
            return false;
        values[printer] = serial;
        return true;
    }

    std::map<std::string, std::string> values;
    bool writable = true;
    int writes = 0;
};

} // namespace

TEST(SerialRules, TheConnectionSerialTakesTheFirstAndRefusesAnother)
{
    std::string connection;
    // An empty connection serial takes the first serial it is offered.
    EXPECT_TRUE(CSerialNumber::Accept(connection, "AB123"));
    EXPECT_EQ(connection, "AB123");
    EXPECT_TRUE(CSerialNumber::Accept(connection, "AB123"));
    EXPECT_FALSE(CSerialNumber::Accept(connection, "AB124")); // another unit on the queue
    EXPECT_EQ(connection, "AB123");
    // The comparison is case-sensitive, so "ab123" counts as another unit and is refused.
    EXPECT_FALSE(CSerialNumber::Accept(connection, "ab123"));
}

TEST(SerialRules, AValidNoticeWithANewSerialIsStoredAtOnce)
{
    MapStore store;
    std::string entry = CSerialNumber::Remembered(store, "Hall");
    EXPECT_EQ(entry, "");

    // The notice carries a new serial with a valid flag of 1, so the entry and the store both take
    // it and the result is 1.
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "AB123", 4, 1, store, "Hall"), 1);
    EXPECT_EQ(entry, "AB123");
    EXPECT_EQ(store.values["Hall"], "AB123");
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "AB123", 4, 1, store, "Hall"), 0); // unchanged: no write
    // Only one write reached the store, because the repeated serial returned 0 without writing.
    EXPECT_EQ(store.writes, 1);

    // Status -1 or not valid changes nothing.
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "", -1, 0, store, "Hall"), 0);
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "ZZ9", -1, 1, store, "Hall"), 0);
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "ZZ9", 0, 0, store, "Hall"), 0);
    EXPECT_EQ(entry, "AB123");

    // The demo serial is handled like any other.
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, CSerialNumber::kDemo, 0, 1, store, "Hall"), 1);
    // The demo serial is stored like any other; the store holds the text compared here.
    EXPECT_EQ(store.values["Hall"], "0000000108");
    EXPECT_EQ(CSerialNumber::Remembered(store, "Hall"), "0000000108");
}

TEST(SerialRules, AnUnwritableStoreStillUpdatesTheEntrySerial)
{
    MapStore store;
    store.values["Hall"] = "OLD1";
    store.writable = false;
    std::string entry = CSerialNumber::Remembered(store, "Hall");
    // A refused write gives -1. The entry still takes the new serial, and the store keeps the old
    // one.
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "NEW2", 0, 1, store, "Hall"), -1);
    EXPECT_EQ(entry, "NEW2");
    EXPECT_EQ(store.values["Hall"], "OLD1");
}

TEST(SerialRules, TwoQueuesKeepTheirOwnSerials)
{
    MapStore store;
    std::string first, second;
    // Each queue name is its own key in the store, so the two serials do not overwrite each other.
    CSerialNumber::ApplyNotice(first, "S-1", 0, 1, store, "Lusen A");
    CSerialNumber::ApplyNotice(second, "S-2", 0, 1, store, "Lusen B");
    EXPECT_EQ(CSerialNumber::Remembered(store, "Lusen A"), "S-1");
    EXPECT_EQ(CSerialNumber::Remembered(store, "Lusen B"), "S-2");
}

TEST(SerialRules, ARememberedSerialEditedByHandIsMadeFileSafe)
{
    MapStore store;
    store.values["Hall"] = "../../etc/passwd-and-more";
    // The slashes become underscores and the result is cut to 15 characters: ".." + "_" + ".." +
    // "_" + "etc" + "_" + "passw" is 15.
    EXPECT_EQ(CSerialNumber::Remembered(store, "Hall"), ".._.._etc_passw");
}

TEST(SnmpCommunity, LivesInSettingIniWithTheDefaultMosaic)
{
    TempDir dir;
    const std::string path = dir.file("Setting.ini");
    // There is no file yet, so the default is returned. An empty value below also falls back to
    // it.
    EXPECT_EQ(CCommSettings::ReadSnmpCommunity(path), "mosaic");
    writeFile(path, "[Communication]\nSnmpCommunity=\n");
    EXPECT_EQ(CCommSettings::ReadSnmpCommunity(path), "mosaic");
    // The section and key are matched without regard to case, and other sections are skipped. The
    // spaces around the value and the CRLF line end are trimmed.
    writeFile(path, "[MODEL]\nPRINTER_NUM=0\n[communication]\r\nsnmpcommunity = print-room \r\n");
    EXPECT_EQ(CCommSettings::ReadSnmpCommunity(path), "print-room");
}

TEST(SnmpCommunity, TheInstallationsSettingIsRead)
{
    TempDir dir;
    tallywick::app::Installation::SetInstallFolder(dir.path().string());
    // The installation folder has no Settings/Setting.ini yet, so the default is returned. Once
    // that file is written, its value is read.
    EXPECT_EQ(CCommSettings::ReadSnmpCommunity(), "mosaic");
    writeFile(dir.path() / "Settings" / "Setting.ini", "[Communication]\nSnmpCommunity=lab-2\n");
    EXPECT_EQ(CCommSettings::ReadSnmpCommunity(), "lab-2");
}

TEST(ProfileSerialStore, RemembersSerialNumbersInTheMachineSettings)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Settings");
    // The store keeps serials in Settings/RegSetting.ini under the installation folder, with one
    // section per printer and the key SerialNo, as checked below.
    tallywick::app::Installation::SetInstallFolder(dir.path().string());
    CProfileSerialStore store;
    EXPECT_EQ(store.ReadSerialNo("Lusen A"), "");
    std::string entry = CSerialNumber::Remembered(store, "Lusen A");
    EXPECT_EQ(CSerialNumber::ApplyNotice(entry, "LS-7", 0, 1, store, "Lusen A"), 1);
    EXPECT_EQ(store.ReadSerialNo("Lusen A"), "LS-7");
    EXPECT_EQ(store.ReadSerialNo("Lusen B"), "");
    const std::string file = readFile(dir.path() / "Settings" / "RegSetting.ini");
    EXPECT_NE(file.find("[Lusen A]"), std::string::npos) << file;
    EXPECT_NE(file.find("SerialNo=LS-7"), std::string::npos) << file;

    // A settings folder that cannot be written: the store says so.
    std::filesystem::remove_all(dir.path() / "Settings");
    // With the Settings folder removed, the write fails and the store reports it by returning
    // false.
    EXPECT_FALSE(store.WriteSerialNo("Lusen A", "LS-8"));
}
