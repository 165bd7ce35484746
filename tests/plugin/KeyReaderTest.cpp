// The plug-in's key reader against a plain line reader (fgets with a 1024-byte buffer) on generated files
// large enough that pieces cross the reader's block boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "plugin/KeyReader.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace tallywick::test {
namespace {

using plugin::KeyReader;

// Calls visit with every piece that a line reader with a 1024-byte buffer gives, line end removed.
template <typename Visit> void ForEachReferencePiece(const std::string& path, Visit visit)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    char piece[1024];
    while (std::fgets(piece, sizeof piece, file)) {
        std::size_t length = std::strlen(piece);
        if (length > 0 && piece[length - 1] == '\n') {
            piece[--length] = '\0';
            if (length > 0 && piece[length - 1] == '\r')
                piece[--length] = '\0';
        }
        if (!visit(std::string(piece, length)))
            break;
    }
    std::fclose(file);
}

// What reading key line by line gives: the rest of the first piece that begins with key and "=".
std::string ReferenceReadKey(const std::string& path, const std::string& key)
{
    const std::string prefix = key + "=";
    std::string value;
    ForEachReferencePiece(path, [&](const std::string& piece) {
        if (piece.compare(0, prefix.size(), prefix) != 0)
            return true;
        value = piece.substr(prefix.size());
        return false;
    });
    return value;
}

// The same for every key "PaperSize<n>" at once: n as "%d" writes it, first piece wins.
std::map<int, std::string> ReferenceNumbered(const std::string& path)
{
    std::map<int, std::string> values;
    const std::regex key(R"(^PaperSize([1-9][0-9]{0,8})=)");
    ForEachReferencePiece(path, [&](const std::string& piece) {
        std::smatch match;
        if (std::regex_search(piece, match, key))
            values.emplace(std::stoi(match[1]), piece.substr(static_cast<std::size_t>(match.length(0))));
        return true;
    });
    return values;
}

std::string Key(std::mt19937& random)
{
    return "PaperSize" + std::to_string(random() % 5000);
}

TEST(PluginKeyReader, AgreesWithALineReaderOnLargeGeneratedFiles)
{
    TempDir dir;
    std::mt19937 random(2026);
    // Line lengths around the 1023-character piece size, and others.
    const std::size_t padding[] = {1022, 1023, 1024, 2045, 2046, 2047, 1, 0};
    for (int round = 0; round < 12; ++round) {
        std::string text;
        const std::size_t target = 1000 + random() % 300000;
        while (text.size() < target) {
            const int kind = static_cast<int>(random() % 10);
            std::string line;
            if (kind < 4) {
                line = Key(random) + "=" + std::to_string(random());
            } else if (kind < 6) {
                // A key that a piece boundary may or may not put at the start of a piece.
                const std::size_t pad =
                    random() % 2 ? padding[random() % std::size(padding)] : random() % 3000;
                line.assign(pad, static_cast<char>('a' + random() % 26));
                line += Key(random) + "=long " + std::to_string(round);
            } else if (kind == 6) {
                // A value longer than its piece.
                line = Key(random) + "=" + std::string(900 + random() % 400, 'v') + "end";
            } else if (kind == 7) {
                line = Key(random) + "=with" + std::string(1, '\0') + "nul";
            } else {
                line.assign(random() % 200, static_cast<char>(' ' + random() % 90));
            }
            text += line + (random() % 2 ? "\r\n" : "\n");
        }
        const std::string name = "file" + std::to_string(round) + ".ini";
        writeFile(dir.path() / name, text);
        const std::string path = dir.file(name);

        EXPECT_EQ(KeyReader::ReadNumberedKeys(dir.path().string(), name, "PaperSize"),
                  ReferenceNumbered(path))
            << name;
        // The one-pass reading of every key (the catalogue for a whole paper size table) gives what a lookup
        // of each key gives.
        const auto all = KeyReader::ReadAllKeys(dir.path().string(), name);
        for (int n = 0; n < 20; ++n) {
            const std::string key = Key(random);
            const std::string expected = ReferenceReadKey(path, key);
            EXPECT_EQ(KeyReader::ReadKey(dir.path().string(), name, key), expected) << name << " " << key;
            const auto found = all.find(key);
            EXPECT_EQ(found == all.end() ? std::string() : found->second, expected) << name << " " << key;
        }
    }
}

TEST(PluginKeyReader, EmptyFolderMissingFileAndMissingKeyGiveEmptyTexts)
{
    TempDir dir;
    writeFile(dir.path() / "a.ini", "Key=value\nOther=1\n");
    EXPECT_EQ(KeyReader::ReadKey(dir.path().string(), "a.ini", "Key"), "value");
    EXPECT_EQ(KeyReader::ReadKey("", "a.ini", "Key"), "");
    EXPECT_EQ(KeyReader::ReadKey(dir.path().string(), "missing.ini", "Key"), "");
    EXPECT_EQ(KeyReader::ReadKey(dir.path().string(), "a.ini", "key"), "");
    EXPECT_EQ(KeyReader::ReadKey(dir.path().string(), "a.ini", "Ke"), "");
}

} // namespace
} // namespace tallywick::test
