// Small file helpers for tests: the built installation, copies of it, and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace tallywick::test {

// The installation folder that the build assembled (build/Tallywick).
std::filesystem::path builtInstallation();
// The build tree's root (where tools such as the printer simulator are found).
std::filesystem::path binaryDir();
// tests/data in the source tree.
std::filesystem::path testDataDir();

// Copies the built installation into destination (which may exist) and returns destination.
std::filesystem::path copyInstallation(const std::filesystem::path& destination);

// Writes text to path exactly as given (no line-end conversion), creating parent folders. Throws on failure.
void writeFile(const std::filesystem::path& path, const std::string& text);
// Reads a whole file; an unreadable file gives an empty text.
std::string readFile(const std::filesystem::path& path);

} // namespace tallywick::test
