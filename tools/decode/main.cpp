// tallywick-decode: loads the model plug-ins of an installation and shows what they decode from a job record,
// either a built-in sample of each family or one record given on the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/FamilyTable.h"
#include "plugin/KeyReader.h"
#include "plugin/PluginLibrary.h"
#include "plugin/RecordBuilder.h"

namespace {

using tallywick::plugin::KeyReader;
using tallywick::plugin::PluginLibrary;
using tallywick::plugin::RecordBuilder;

constexpr int kTextBuffer = 256;    // what the program passes to every text call
constexpr int kColumnCapacity = 50; // and to GetColumnArray
constexpr int kHeadingBase = 50008; // heading of column n is catalogue text 50008 + n
// The media code column is printed on its own after the plug-in's column list.
constexpr int kMediaCodeColumn = 19;

// These are the families decoded, one after another, by --samples.
const char* const kFamilies[] = {"Kavra", "Lusen", "Morvi", "Nesto", "Pirra"};

void Usage()
{
    std::fprintf(
        stderr, "usage: tallywick-decode --installation DIR --samples\n"
                "       tallywick-decode --installation DIR --family NAME --record HEX\n"
                "Shows each column of a job record as the family's plug-in in DIR/DLL/<NAME>/ decodes it.\n");
}

// Catalogue text of number from the installation's Settings folder, as the program would show a heading.
std::string CatalogueText(const std::string& installation, int number)
{
    // Keys are "00" plus the number in six digits: column 19's heading, 50027, is looked up as
    // "00050027".
    char key[32];
    std::snprintf(key, sizeof key, "00%06d", number);
    const std::string settings = installation + "/Settings";
    // Localize.ini wins. An empty or missing entry there falls back to L_Const.ini.
    std::string text = KeyReader::ReadKey(settings, "Localize.ini", key);
    return text.empty() ? KeyReader::ReadKey(settings, "L_Const.ini", key) : text;
}

std::string Call(int (*fn)(const char*, int, char*, int), const std::string& record, int arg)
{
    char buffer[kTextBuffer] = {};
    // The zeroed buffer is printed only when the plug-in returns 1. Any other return shows "(call
    // failed)".
    return fn(record.c_str(), arg, buffer, sizeof buffer) == 1 ? buffer : "(call failed)";
}

// Decodes record (or the family's sample when record is empty) and prints every column. 0 on success.
int Decode(const std::string& installation, const std::string& family, std::string record)
{
    // The plug-in is looked for at DIR/DLL/<family>/lib<family>.so.
    const std::string path = installation + "/DLL/" + family + "/lib" + family + ".so";
    PluginLibrary plugin;
    std::string error;
    if (!plugin.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int recordChars = 0;
    plugin.getJobRecodeSize(&recordChars);
    // A record holds 190 fixed characters plus 4 per ink, so for example 222 characters give (222
    // − 190) / 4 = 8 inks.
    const int inks = (recordChars - 190) / 4;
    if (record.empty())
        record = RecordBuilder::Sample(inks).Hex();
    record += "\n"; // as the program hands records on

    int ids[kColumnCapacity] = {};
    int count = 0;
    if (!plugin.getColumnArray(ids, kColumnCapacity, &count)) {
        std::fprintf(stderr, "%s: GetColumnArray failed\n", path.c_str());
        return 1;
    }
    std::printf("%s: %d inks, record length %d characters, %d columns\n", family.c_str(), inks, recordChars,
                count);
    int ink = 0;
    // Id 0 is skipped. Each id 7 is the next ink, counted by ink. Any other id resets ink to 0, so
    // a later run of 7s starts again at ink 0.
    for (int i = 0; i < count; ++i) {
        const int id = ids[i];
        if (id == 0)
            continue;
        if (id != 7) {
            ink = 0;
            std::printf("  %2d  %5d %-24s %s\n", id, kHeadingBase + id,
                        CatalogueText(installation, kHeadingBase + id).c_str(),
                        Call(plugin.getColumnString, record, id).c_str());
            continue;
        }
        char heading[kTextBuffer] = {};
        // When the plug-in has no heading for this ink, "(ink n)" is shown instead.
        if (!plugin.getInkColumnString(ink, heading, sizeof heading))
            std::snprintf(heading, sizeof heading, "(ink %d)", ink);
        std::printf("  %2d  %5d %-24s %s\n", id, kHeadingBase + id, heading,
                    Call(plugin.getInkInfo, record, ink).c_str());
        ++ink;
    }
    // Column 19 is printed after the loop whatever the column list held.
    std::printf("  %2d  %5d %-24s %s\n", kMediaCodeColumn, kHeadingBase + kMediaCodeColumn,
                CatalogueText(installation, kHeadingBase + kMediaCodeColumn).c_str(),
                Call(plugin.getColumnString, record, kMediaCodeColumn).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string installation;
    std::string family;
    std::string record;
    bool samples = false;
    // An option that needs a value but comes last fails its hasValue test and ends in Usage with
    // exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--installation" && hasValue)
            installation = argv[++i];
        else if (arg == "--family" && hasValue)
            family = argv[++i];
        else if (arg == "--record" && hasValue)
            record = argv[++i];
        else if (arg == "--samples")
            samples = true;
        else {
            Usage();
            return 2;
        }
    }
    // Exactly one mode must be chosen: samples == !family.empty() rejects both --samples and
    // --family together, and neither. --family also needs --record.
    if (installation.empty() || samples == !family.empty() || (!family.empty() && record.empty())) {
        Usage();
        return 2;
    }
    if (!family.empty()) {
        if (!tallywick::plugin::FindFamily(family)) {
            std::fprintf(stderr, "unknown family %s\n", family.c_str());
            return 2;
        }
        return Decode(installation, family, record);
    }
    int result = 0;
    // A failing family sets the result to 1, but the remaining families are still decoded.
    for (const char* name : kFamilies) {
        if (Decode(installation, name, {}) != 0)
            result = 1;
        std::printf("\n");
    }
    return result;
}
