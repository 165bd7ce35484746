// A temporary folder for one test.
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tallywick::test {

TempDir::TempDir()
{
    // mkdtemp fills in the XXXXXX in the string's own buffer. Throwing means no object ever exists
    // without its folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "tallywick-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(m_path, ec);
}

} // namespace tallywick::test
