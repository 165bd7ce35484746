// Arbitrary file contents through the installation files' line reader: no crash, no read past a piece, and a
// value found is always the rest of one piece.
#include "app/CIniReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using tallywick::app::CIniReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/tallywick-fuzz-ini-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return 0;
        close(fd);
        path = pattern;
        std::atexit([] { unlink(path.c_str()); });
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    CIniReader reader;
    if (!reader.Open(path))
        return 0;
    const std::string key(reinterpret_cast<const char*>(data), size < 6 ? size : 6);
    std::string value;
    for (const std::string& k : {key, std::string("PRINTER_NUM"), std::string("")}) {
        if (reader.GetValue(k, value) == 0 && value.size() + k.size() + 1 > CIniReader::kPieceLength)
            std::abort();
        if (reader.GetSectionValue("LOG", k, value) == 0 && value.size() + k.size() + 1 > CIniReader::kPieceLength)
            std::abort();
    }
    return 0;
}
