// The registry on this platform: one file per hive, each key path a section (exact case, "\" between parts),
// each value typed as a 32-bit number ("dword:" and eight hexadecimal digits) or a text ("sz:" and the text
// with "\\", "\r" and "\n" escaped). Results are the Windows error codes callers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::platform {

class Registry {
public:
    enum class Hive { CurrentUser, LocalMachine };

    static constexpr long kSuccess = 0;
    static constexpr long kFileNotFound = 2;   // key or value missing
    static constexpr long kAccessDenied = 5;   // the hive file cannot be read or written
    static constexpr long kInvalidData = 13;   // a value of another type, or damaged
    static constexpr long kInvalidParameter = 87;
    static constexpr long kMoreData = 234;     // the text does not fit the caller's buffer
    static constexpr long kNoMoreItems = 259;

    // CurrentUser: $TALLYWICK_HKCU, else ${XDG_CONFIG_HOME:-$HOME/.config}/ORVAN/registry.ini.
    // LocalMachine: $TALLYWICK_HKLM, else <installation folder>/Settings/registry.ini.
    static std::string HivePath(Hive hive);

    // A key exists when its own section or a section below it is in the hive.
    static bool KeyExists(Hive hive, const std::string& keyPath);
    // Makes the key when missing (writes its section). kSuccess, or kAccessDenied when the hive cannot be
    // written.
    static long CreateKey(Hive hive, const std::string& keyPath);

    static long QueryDword(Hive hive, const std::string& keyPath, const std::string& name, uint32_t* value);
    // The text of a string value. kMoreData when the text and its terminating zero exceed bufferSize
    // (0 means no limit); value is then unchanged.
    static long QueryString(Hive hive, const std::string& keyPath, const std::string& name, std::string* value,
                            size_t bufferSize = 0);
    // Writes a value, making the key when missing; the hive file is replaced atomically and its folder made
    // when missing. kInvalidParameter for names the file cannot hold (empty, "=", line breaks).
    static long SetDword(Hive hive, const std::string& keyPath, const std::string& name, uint32_t value);
    static long SetString(Hive hive, const std::string& keyPath, const std::string& name, const std::string& value);
    static long DeleteValue(Hive hive, const std::string& keyPath, const std::string& name);

    // The direct sub-keys of a key in file order. EnumSubKey gives the one at index, or kNoMoreItems.
    static std::vector<std::string> SubKeys(Hive hive, const std::string& keyPath);
    // Every direct sub-key of keyPath, in file order, from one read of the hive: kSuccess, or kFileNotFound
    // when the key does not exist (or the hive cannot be read). An enumeration lists once, then walks.
    static long ListSubKeys(Hive hive, const std::string& keyPath, std::vector<std::string>* names);
    static long EnumSubKey(Hive hive, const std::string& keyPath, unsigned index, std::string* name);

    // Text escaping of string values, exposed for tests.
    static std::string EscapeText(const std::string& text);
    static std::string UnescapeText(const std::string& text);
};

} // namespace tallywick::platform
