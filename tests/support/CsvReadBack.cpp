// Python's csv module as the standard CSV reader of the tests.
#include "CsvReadBack.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace tallywick::test
{

std::vector<std::vector<std::string>> ReadCsvWithPython(const std::string& path)
{
    // Each row comes back as its cell count on a line, then per cell its byte length on a line, the bytes and
    // a line end, so that cells holding line breaks arrive intact.
    const std::string script = path + ".read.py";
    writeFile(script, "import csv, sys\n"
                      "out = sys.stdout.buffer\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                      "    for row in csv.reader(f):\n"
                      "        out.write(b'%d\\n' % len(row))\n"
                      "        for cell in row:\n"
                      "            data = cell.encode()\n"
                      "            out.write(b'%d\\n' % len(data) + data + b'\\n')\n");
    FILE* pipe = ::popen(("python3 '" + script + "' '" + path + "'").c_str(), "r");
    std::string all;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        all.append(buffer, n);
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << "python3 could not read " << path;
    std::filesystem::remove(script);
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    const auto number = [&] {
        const size_t end = all.find('\n', at);
        const long value = std::stol(all.substr(at, end - at));
        at = end + 1;
        return value;
    };
    while (at < all.size()) {
        std::vector<std::string> row;
        for (long cells = number(); cells > 0; --cells) {
            const auto length = static_cast<size_t>(number());
            row.push_back(all.substr(at, length));
            at += length + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace tallywick::test
