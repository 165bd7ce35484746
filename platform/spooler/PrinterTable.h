// The printer table file: one INI section per queue (Driver, DriverPath, DataFile, Device, EscapeLibrary),
// read once and kept until the file changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/spooler/PrinterQueue.h"

namespace tallywick::platform
{

class PrinterTable
{
public:
    // A printer table is a few kilobytes; anything past this is refused rather than read into memory.
    static constexpr size_t kMaxSize = 1 << 20;

    // $TALLYWICK_PRINTERS, else ${XDG_CONFIG_HOME:-$HOME/.config}/ORVAN/printers.ini.
    static std::string DefaultPath();

    // The queues of the table at path, in table order. A missing, damaged, oversized or special file (a FIFO,
    // a device, a folder) gives an empty list and, when error is given, why, naming the file; queues without
    // a driver name are left out and named in error. Relative paths in the table are taken from the table's
    // own folder. The file is read and parsed once and the result kept while the file's identity, size,
    // modification and change times stay the same; every thread shares that copy.
    static std::vector<PrinterQueue> Read(const std::string& path, std::string* error = nullptr);

private:
    struct Snapshot;
    static std::shared_ptr<const Snapshot> Load(const std::string& path);
};

} // namespace tallywick::platform
