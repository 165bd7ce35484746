// Binding the communication library: scripted libraries that lack a name or refuse to initialise, unbound
// entry points, and the two routes from a printer queue to its library through the printer table.
#include "ScriptedLibrary.h"

#include "app/CTallywickApp.h"
#include "comm/LumoLibrary.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using tallywick::comm::LumoLibrary;
using tallywick::test::ScopedEnv;
using tallywick::test::ScriptedLibrary;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace fs = std::filesystem;

TEST(LumoBinding, AWellBehavedLibraryIsBoundInitialisedAndReleasedOnce)
{
    ScriptedLibrary scripted;
    LumoLibrary library;
    ASSERT_TRUE(library.LoadLibraryFromPath(scripted.path())) << library.LastError();
    EXPECT_TRUE(library.LastError().empty());
    EXPECT_EQ(scripted.script().initializeCalls, 1);
    for (const void* entry :
         {(void*)library.LumoInitialize, (void*)library.LumoRelease, (void*)library.LumoGetDeviceID,
          (void*)library.LumoGetAvailableChannel, (void*)library.LumoOpenChannel,
          (void*)library.LumoCloseChannel, (void*)library.LumoSetOption, (void*)library.LumoGetOption,
          (void*)library.LumoReceiveCancel, (void*)library.LumoGetStatus, (void*)library.LumoSend,
          (void*)library.LumoReceive})
        EXPECT_NE(entry, nullptr);
    // Loaded already: nothing is loaded or initialised again.
    EXPECT_TRUE(library.LoadLibraryFromPath(scripted.path()));
    EXPECT_EQ(scripted.script().initializeCalls, 1);

    EXPECT_TRUE(library.UnloadLibrary());
    EXPECT_EQ(scripted.script().releaseCalls, 1);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.LumoReceive, nullptr);
    EXPECT_EQ(library.OpenChannel("p", 4), LumoLibrary::kNotBound);
}

TEST(LumoBinding, EachLoadInitialisesAndEachUnloadReleases)
{
    ScriptedLibrary scripted;
    {
        LumoLibrary first;
        LumoLibrary second;
        ASSERT_TRUE(first.LoadLibraryFromPath(scripted.path()));
        ASSERT_TRUE(second.LoadLibraryFromPath(scripted.path()));
        EXPECT_EQ(scripted.script().initializeCalls, 2);
        EXPECT_TRUE(first.UnloadLibrary());
        EXPECT_EQ(scripted.script().releaseCalls, 1);
        // second is still loaded: its destructor releases it.
    }
    EXPECT_EQ(scripted.script().releaseCalls, 2);
}

TEST(LumoBinding, ALibraryWithoutOneNameIsNotUsable)
{
    ScriptedLibrary scripted(SCRIPTED_LUMO_INCOMPLETE);
    LumoLibrary library;
    EXPECT_FALSE(library.LoadLibraryFromPath(scripted.path()));
    EXPECT_EQ(library.LumoReceiveCancel, nullptr);
    EXPECT_NE(library.LumoReceive, nullptr); // the names after the missing one are still bound
    EXPECT_NE(library.LastError().find("LumoReceiveCancel"), std::string::npos) << library.LastError();
    EXPECT_NE(library.LastError().find(scripted.path()), std::string::npos);
    // The module stays loaded for the caller to unload.
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_TRUE(library.UnloadLibrary());
    EXPECT_EQ(scripted.script().releaseCalls, 1);
}

TEST(LumoBinding, ALibraryWhoseInitialiseAnswersOneIsNotUsable)
{
    ScriptedLibrary scripted;
    scripted.script().initializeResult = 1;
    scripted.script().releaseResult = 3;
    LumoLibrary library;
    EXPECT_FALSE(library.LoadLibraryFromPath(scripted.path()));
    EXPECT_NE(library.LastError().find("LumoInitialize answered 1"), std::string::npos)
        << library.LastError();
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_FALSE(library.UnloadLibrary()); // LumoRelease answered 3; the record is cleared all the same
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.LumoInitialize, nullptr);
}

TEST(LumoBinding, AFileThatCannotBeLoadedCarriesDlerrorsText)
{
    TempDir dir;
    writeFile(dir.file("libNotALibrary.so"), "plain text");
    LumoLibrary library;
    for (const std::string& path : {dir.file("libMissing.so"), dir.file("libNotALibrary.so")}) {
        EXPECT_FALSE(library.LoadLibraryFromPath(path));
        EXPECT_FALSE(library.IsLoaded());
        const std::string prefix = "cannot load " + path + ": ";
        EXPECT_EQ(library.LastError().rfind(prefix, 0), 0u) << library.LastError();
        EXPECT_GT(library.LastError().size(), prefix.size() + 10) << "dlerror's text is missing";
    }
}

TEST(LumoBinding, UnboundEntryPointsAnswerMinus100)
{
    LumoLibrary library;
    char buffer[16] = {};
    int size = 16;
    EXPECT_EQ(library.Initialize(), -100);
    EXPECT_EQ(library.Release(), -100);
    EXPECT_EQ(library.GetDeviceID("p", buffer, &size), -100);
    EXPECT_EQ(library.GetAvailableChannel("p", nullptr, &size), -100);
    EXPECT_EQ(library.OpenChannel("p", 4), -100);
    EXPECT_EQ(library.CloseChannel(1), -100);
    EXPECT_EQ(library.GetStatus(1, buffer, &size), -100);
    EXPECT_EQ(library.Send(1, buffer, 1), -100);
    EXPECT_EQ(library.Receive(1, buffer, &size, 10), -100);
    EXPECT_FALSE(library.UnloadLibrary());
}

namespace {

// A printer table in a temporary folder, with one driver data file per queue.
class PrinterTable : public testing::Test {
protected:
    PrinterTable() : env("TALLYWICK_PRINTERS", dir.file("printers.ini")) {}

    // Adds a queue whose driver file sits in driverFolder and whose data file names lumoapii (none: no key).
    void addQueue(const std::string& name, const std::string& driverPath,
                  const std::optional<std::string>& lumoapii, const std::string& escapeLibrary = "")
    {
        const std::string dataFile = dir.file(name + ".dat");
        std::string data = "[User Mode Printer Driver Information]\nVersion=3\n";
        if (lumoapii)
            data += "LUMOAPII=" + *lumoapii + "\n";
        writeFile(dataFile, data);
        table += "[" + name + "]\nDriver=ORVAN Lusen 24\nDriverPath=" + driverPath +
                 "\nDataFile=" + dataFile + "\nDevice=socket://127.0.0.1:9\n";
        if (!escapeLibrary.empty())
            table += "EscapeLibrary=" + escapeLibrary + "\n";
        writeFile(dir.file("printers.ini"), table);
    }

    TempDir dir;
    ScopedEnv env;
    std::string table;
    ScriptedLibrary scripted;
    const fs::path libraryPath = fs::path(scripted.path());
    const std::string libraryFolder = libraryPath.parent_path().string();
    const std::string libraryName = libraryPath.filename().string();
};

} // namespace

TEST_F(PrinterTable, DriverDataNamesTheLibraryBesideTheDriverFile)
{
    addQueue("Desk", libraryFolder + "/ORVANDRV.so", libraryName);
    addQueue("Back\\slash", "/opt/orvan/bin/drv.so", "lumo\\libLumo.so");
    EXPECT_EQ(LumoLibrary::FindLibraryFromDriverData("Desk"), scripted.path());
    EXPECT_EQ(LumoLibrary::FindLibraryFromDriverData("Back\\slash"), "/opt/orvan/bin/lumo/libLumo.so");
    EXPECT_EQ(LumoLibrary::FindLibraryFromDriverData("desk"), ""); // queue names are exact
    EXPECT_EQ(LumoLibrary::FindLibraryByEscape("Desk"), "");       // no escape library named

    LumoLibrary library;
    ASSERT_TRUE(library.LoadLibraryForPrinter("Desk")) << library.LastError();
    EXPECT_EQ(scripted.script().initializeCalls, 1);
    EXPECT_TRUE(library.LoadLibraryForPrinter("Desk"));
    EXPECT_EQ(scripted.script().initializeCalls, 1);
}

TEST_F(PrinterTable, TheEscapeRouteServesWhenTheDriverDataDoesNot)
{
    addQueue("NoKey", "/opt/orvan/drv.so", std::nullopt, scripted.path());
    addQueue("BadKey", "/opt/orvan/drv.so", "libNowhere.so", scripted.path());
    EXPECT_EQ(LumoLibrary::FindLibraryFromDriverData("NoKey"), "");
    EXPECT_EQ(LumoLibrary::FindLibraryByEscape("NoKey"), scripted.path());
    for (const std::string queue : {"NoKey", "BadKey"}) {
        SCOPED_TRACE(queue);
        LumoLibrary library;
        EXPECT_TRUE(library.LoadLibraryForPrinter(queue)) << library.LastError();
    }
    EXPECT_EQ(scripted.script().initializeCalls, 2);
}

TEST_F(PrinterTable, NoRouteNoLibrary)
{
    addQueue("Lost", "/opt/orvan/drv.so", std::nullopt);
    addQueue("Gone", "/opt/orvan/drv.so", "libNowhere.so");
    for (const std::string queue : {"Lost", "Gone", "Unknown"}) {
        SCOPED_TRACE(queue);
        LumoLibrary library;
        EXPECT_FALSE(library.LoadLibraryForPrinter(queue));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_FALSE(library.LastError().empty());
    }
    LumoLibrary library;
    library.LoadLibraryForPrinter("Gone");
    EXPECT_NE(library.LastError().find("/opt/orvan/libNowhere.so"), std::string::npos) << library.LastError();
    EXPECT_EQ(scripted.script().initializeCalls, 0);
}

// A library named without a full path would be searched for on the system's library path (here it is found
// among the libraries already loaded): refused.
TEST_F(PrinterTable, ABareLibraryNameIsNotSearchedFor)
{
    addQueue("Bare", "", libraryName);
    EXPECT_EQ(LumoLibrary::FindLibraryFromDriverData("Bare"), libraryName);
    LumoLibrary library;
    EXPECT_FALSE(library.LoadLibraryForPrinter("Bare"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.LastError().find("not an absolute path"), std::string::npos) << library.LastError();
    EXPECT_EQ(scripted.script().initializeCalls, 0);
}

namespace {

// A folder in the build tree (whose folders belong to the user who builds and are written by nobody else), so
// that only what a case changes makes a library untrusted.
class TrustedFolder {
public:
    TrustedFolder()
    {
        std::string pattern = (tallywick::test::binaryDir() / "trusted-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
        fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    ~TrustedFolder()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The library path comes from a queue, which others may change: a library is loaded only when its file and
// every folder above it (links resolved) belong to root or the installation's owner and nobody else may write
// them, a sticky folder such as the temporary folder excepted (only an entry's owner may replace it there).
// A refusal says why, in the error and once in the diagnostic log.
TEST_F(PrinterTable, ALibraryIsLoadedOnlyFromWhereTheAdministratorTrusts)
{
    tallywick::app::CTallywickApp application;
    application.GetLog().InitWithFile(dir.file("diagnostic.log"));
    TrustedFolder trusted;
    ASSERT_FALSE(trusted.path().empty());
    const auto place = [&](const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(scripted.path(), folder / "libLumo.so");
        return folder / "libLumo.so";
    };
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    struct Case {
        const char* name;
        std::function<fs::path()> make; // the library's folder, as the queue names it
        std::string reason;             // empty: loaded
    };
    const std::vector<Case> cases = {
        {"trusted", [&] { place(trusted.path() / "trusted"); return trusted.path() / "trusted"; }, ""},
        {"folder written by all",
         [&] {
             const fs::path folder = trusted.path() / "all";
             place(folder);
             fs::permissions(folder, fs::perms::all);
             return folder;
         },
         (trusted.path() / "all").string() + " may be written by every user"},
        {"folder written by its group",
         [&] {
             const fs::path folder = trusted.path() / "group";
             place(folder);
             fs::permissions(folder, open | fs::perms::group_write);
             return folder;
         },
         (trusted.path() / "group").string() + " may be written by its group"},
        {"file written by all",
         [&] {
             const fs::path folder = trusted.path() / "file";
             fs::permissions(place(folder), fs::perms::all);
             return folder;
         },
         (trusted.path() / "file" / "libLumo.so").string() + " may be written by every user"},
        {"sticky folder written by all, the library in a folder of the administrator's",
         [&] {
             const fs::path sticky = trusted.path() / "sticky";
             place(sticky / "admin");
             fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
             fs::permissions(sticky / "admin", open);
             return sticky / "admin";
         },
         ""},
        {"library file written by all, sticky bit or not",
         [&] {
             const fs::path folder = trusted.path() / "sticky-file";
             place(folder);
             fs::permissions(folder / "libLumo.so", fs::perms::all | fs::perms::sticky_bit);
             return folder;
         },
         (trusted.path() / "sticky-file" / "libLumo.so").string() + " may be written by every user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.make();
        addQueue(c.name, (folder / "ORVANDRV.so").string(), "libLumo.so");
        LumoLibrary library;
        const bool loaded = library.LoadLibraryForPrinter(c.name);
        EXPECT_EQ(loaded, c.reason.empty()) << library.LastError();
        if (c.reason.empty())
            continue;
        EXPECT_FALSE(library.IsLoaded());
        const std::string why = "not loading " + (folder / "libLumo.so").string() + ": ";
        EXPECT_NE(library.LastError().find(why), std::string::npos) << library.LastError();
        EXPECT_NE(library.LastError().find(c.reason), std::string::npos) << library.LastError();
        const std::string log = readText(dir.file("diagnostic.log"));
        EXPECT_NE(log.find("communication library refused: " + why), std::string::npos) << log;
    }
    // The worker asks again at every visit: the log says it once.
    LumoLibrary again;
    EXPECT_FALSE(again.LoadLibraryForPrinter("folder written by all"));
    const std::string log = readText(dir.file("diagnostic.log"));
    const std::string line = "not loading " + (trusted.path() / "all" / "libLumo.so").string();
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;

    if (geteuid() != 0)
        return;
    // What another user may do: a library of their own beside the administrator's files, in a folder of
    // their own in the temporary folder, or behind a link from a trusted folder into such a folder.
    const auto othersFolder = [&](const fs::path& folder) {
        place(folder);
        EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(chown((folder / "libLumo.so").c_str(), 65534, 65534), 0);
        return folder;
    };
    const std::string notTrusted = " belongs to user 65534, neither root nor the owner of the installation";
    const std::vector<std::pair<std::string, std::function<fs::path()>>> others = {
        {"a file of another user's in a folder of the administrator's",
         [&] {
             const fs::path folder = trusted.path() / "other";
             EXPECT_EQ(chown(place(folder).c_str(), 65534, 65534), 0);
             return folder;
         }},
        {"another user's folder in the temporary folder", [&] { return othersFolder(dir.path() / "users"); }},
        {"linked from a trusted folder into another user's folder",
         [&] {
             const fs::path folder = trusted.path() / "link";
             fs::create_directories(folder);
             fs::create_symlink(othersFolder(dir.path() / "linked") / "libLumo.so", folder / "libLumo.so");
             return folder;
         }},
    };
    for (const auto& [name, make] : others) {
        SCOPED_TRACE(name);
        addQueue(name, (make() / "ORVANDRV.so").string(), "libLumo.so");
        LumoLibrary library;
        EXPECT_FALSE(library.LoadLibraryForPrinter(name));
        EXPECT_NE(library.LastError().find(notTrusted), std::string::npos) << library.LastError();
    }
}
