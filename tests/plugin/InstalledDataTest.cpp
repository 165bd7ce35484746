// The installation's own media and paper size files, read by the built plug-ins: every row loads, no row
// hides another, every name number is one of the paper size texts listed in docs/plugins.md, every media name
// shows.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/PluginLibrary.h"
#include "plugin/RecordBuilder.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace tallywick::test {
namespace {

using plugin::RecordBuilder;

struct KeyLine {
    std::string key;
    std::string value;
};

// Returns the key=value lines in file order, split at the first '=', so a value may itself contain
// '='; empty lines, lines starting with ';' and lines without '=' are skipped.
std::vector<KeyLine> KeyLines(const fs::path& file)
{
    std::vector<KeyLine> lines;
    std::istringstream in(readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is removed, so files with CRLF line ends read the same as others.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        if (line.empty() || line[0] == ';' || eq == std::string::npos)
            continue;
        lines.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return lines;
}

// The numbers of the table under "## Paper size texts" in docs/plugins.md.
std::set<int> DocumentedPaperTexts()
{
    const std::string doc = readFile(testDataDir() / ".." / ".." / "docs" / "plugins.md");
    const auto section = doc.find("## Paper size texts");
    std::set<int> numbers;
    // A missing section gives an empty set, which the test then reports as a failure.
    if (section == std::string::npos)
        return numbers;
    // The section runs up to the next "## " heading, or to the end of the file.
    const auto next = doc.find("\n## ", section + 1);
    const std::string table =
        doc.substr(section, next == std::string::npos ? std::string::npos : next - section);
    // Matches a number between two pipes; a match consumes its closing pipe, so "| 1 | 2 |" yields
    // only 1.
    const std::regex row(R"(\|\s*(\d+)\s*\|)");
    for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it)
        numbers.insert(std::stoi((*it)[1]));
    return numbers;
}

class InstalledData : public ::testing::TestWithParam<const char*>
{
};

TEST_P(InstalledData, EveryPaperSizeRowAndMediaNameIsFound)
{
    const std::string family = GetParam();
    TempDir dir;
    const fs::path folder = dir.path() / "DLL" / family;
    fs::create_directories(folder);
    // The built files are copied into a temporary installation, so the Localize.ini written beside
    // them leaves the built tree unchanged.
    fs::copy(builtInstallation() / "DLL" / family, folder, fs::copy_options::recursive);
    const std::set<int> documented = DocumentedPaperTexts();
    ASSERT_FALSE(documented.empty()) << "no paper size texts in docs/plugins.md";
    // Each documented number n becomes the text "P" followed by n, under the key "000" followed by
    // n; for example, 12 gives "00012=P12".
    std::string catalogue = "00030049=Unknown\n";
    for (int number : documented)
        catalogue += "000" + std::to_string(number) + "=P" + std::to_string(number) + "\n";
    writeFile(dir.path() / "Settings" / "Localize.ini", catalogue);

    plugin::PluginLibrary plugin;
    std::string error;
    ASSERT_EQ(plugin.Open((folder / ("lib" + family + ".so")).string(), &error), 1) << error;
    int recordChars = 0;
    plugin.getJobRecodeSize(&recordChars);
    // The ink count comes from the record length in characters; for example, 226 gives (226 - 190)
    // / 4 = 9.
    const int inks = (recordChars - 190) / 4;
    // A call that does not return 1 yields "<failed>", so such a failure shows up in the mismatch
    // message.
    auto column = [&](const std::string& record, int id) {
        char buffer[256] = {};
        return plugin.getColumnString(record.c_str(), id, buffer, sizeof buffer) == 1
                   ? std::string(buffer)
                   : std::string("<failed>");
    };

    const std::pair<const char*, int> files[] = {
        {"PaperSizeRoll.ini", 1}, {"PaperSizeSheetV.ini", 2}, {"PaperSizeSheetH.ini", 3}};
    int rows = 0;
    for (const auto& [file, kind] : files) {
        const std::vector<KeyLine> lines = KeyLines(folder / file);
        ASSERT_FALSE(lines.empty()) << file;
        // The first line must be PaperSizeCount, followed by exactly PaperSize1 up to that count,
        // in order and with nothing else.
        ASSERT_EQ(lines[0].key, "PaperSizeCount") << file;
        const int count = std::stoi(lines[0].value);
        ASSERT_EQ(static_cast<int>(lines.size()), count + 1) << file;
        for (int i = 1; i <= count; ++i) {
            const KeyLine& line = lines[static_cast<std::size_t>(i)];
            ASSERT_EQ(line.key, "PaperSize" + std::to_string(i)) << file;
            int v[5];
            ASSERT_EQ(std::sscanf(line.value.c_str(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]), 5)
                << file << " " << line.key;
            EXPECT_TRUE(documented.count(v[4]))
                << file << " " << line.key << " uses undocumented text " << v[4];
            // Both corners of the row must find this row's own name.
            for (int corner = 0; corner < 2; ++corner) {
                // Corner 0 uses v[0] and v[2], corner 1 uses v[1] - 1 and v[3] - 1; a row
                // "100,200,300,400,12" gives (100,300) and (199,399), and any name but P12 at
                // either corner fails.
                const int width = corner ? v[1] - 1 : v[0];
                int length = kind == 1 ? 2000 : corner ? v[3] - 1 : v[2];
                RecordBuilder r(inks);
                r.Form(kind == 1 ? 3 : 2).PaperWidth(width).PaperLength(length).Divisor(1);
                EXPECT_EQ(column(r.Hex(), 18), "P" + std::to_string(v[4])) << file << " " << line.key;
            }
            ++rows;
        }
    }
    EXPECT_GT(rows, 20);

    const std::vector<KeyLine> media = KeyLines(folder / "Media.ini");
    EXPECT_GE(media.size(), 5u);
    for (const KeyLine& line : media) {
        // Every key must be "MediaID" followed by a hexadecimal code, for example "MediaID0A" for
        // 10, and column 14 must show the value of that line.
        ASSERT_EQ(line.key.rfind("MediaID", 0), 0u) << line.key;
        const int code = std::stoi(line.key.substr(7), nullptr, 16);
        EXPECT_EQ(column(RecordBuilder(inks).MediaCode(code).Hex(), 14), line.value) << line.key;
    }
}

// Each instance is named after its family, so a failure shows which build it came from.
INSTANTIATE_TEST_SUITE_P(Families, InstalledData,
                         ::testing::Values("Kavra", "Lusen", "Morvi", "Nesto", "Pirra"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
} // namespace tallywick::test
