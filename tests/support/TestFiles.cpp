// File helpers for tests.
#include "TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tallywick::test {

fs::path builtInstallation()
{
    // The environment variable, when set, overrides the path built in at compile time.
    if (const char* dir = std::getenv("TALLYWICK_DIST_DIR"))
        return dir;
    return TALLYWICK_DIST_DIR_BUILT;
}

fs::path binaryDir() { return TALLYWICK_BINARY_DIR; }

fs::path testDataDir() { return TALLYWICK_TEST_DATA_DIR; }

fs::path copyInstallation(const fs::path& destination)
{
    fs::create_directories(destination);
    // These overloads throw on failure. Links are copied as links, and files already at the
    // destination are overwritten.
    fs::copy(builtInstallation(), destination,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
    return destination;
}

void writeFile(const fs::path& path, const std::string& text)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A single check after writing covers both a failed open and a failed write, since either
    // leaves the stream failed.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that did not open yields nothing to insert, so the text stays empty instead of an
    // exception being thrown.
    text << in.rdbuf();
    return text.str();
}

} // namespace tallywick::test
