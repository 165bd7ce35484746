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
    // One private folder for the run; each input goes into a new file there, since rewriting a truncated file
    // makes the file system write it out on close, which made the run wait on the disk most of its time.
    static std::string folder;
    static std::string path;
    if (folder.empty()) {
        char pattern[] = "/tmp/tallywick-fuzz-ini-XXXXXX";
        if (!mkdtemp(pattern))
            return 0;
        folder = pattern;
        path = folder + "/input.ini";
        std::atexit([] {
            unlink(path.c_str());
            rmdir(folder.c_str());
        });
    }
    unlink(path.c_str());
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
