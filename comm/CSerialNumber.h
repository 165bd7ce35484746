// Rules for a printer's serial number: the form it is kept in, when a reported one is accepted, and when the
// remembered one is replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallywick::comm {

class CSerialStore;

class CSerialNumber {
public:
    // What a printer that reports no serial number is known by.
    static constexpr const char* kNone = "0000000000";
    // What every printer reports in a launch mode other than normal.
    static constexpr const char* kDemo = "0000000108";
    // The status notice holds 15 characters and a terminating zero.
    static constexpr size_t kMaxLength = 15;

    // The serial number of a status field's data bytes. The serial becomes part of a file name, so it is
    // kept only as at most 15 visible ASCII characters: the text ends at the first zero byte (printers pad
    // fixed fields), every byte outside '!'..'~' and every '/' or '\' becomes '_', and only the first 15
    // characters are kept. An empty result gives kNone.
    static std::string FromField(const uint8_t* data, size_t length);
    // The same form for a serial number read back from the settings, where an empty text stays empty
    // (nothing remembered yet).
    static std::string FromText(const std::string& text);

    // The worker's check of a reported serial number against the connection's: an empty connection serial
    // accepts any and takes it on; otherwise only the same serial is accepted. False means another unit now
    // answers on the queue.
    static bool Accept(std::string& connectionSerial, const std::string& reported);

    // The printer's remembered serial number in the form above; empty when none is stored.
    static std::string Remembered(CSerialStore& store, const std::string& printerName);

    // The main window's handling of a status notice: a valid notice with a status code other than -1 whose
    // serial differs from the entry serial replaces it and is stored at once. The entry serial changes even
    // when the store cannot be written. Returns 1 when the entry serial changed and was stored, 0 when
    // nothing changed, -1 when it changed but the store refused the write.
    static int ApplyNotice(std::string& entrySerial, const std::string& noticeSerial, int statusCode,
                           int valid, CSerialStore& store, const std::string& printerName);
};

} // namespace tallywick::comm
