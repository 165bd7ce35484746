// The printer's reply to a job information request: text that holds "ji:" and one job record as hexadecimal
// digit pairs, or ":NA" when the printer has no record at that index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tallywick::comm {

class CJobInfoReply {
public:
    // Reads the reply from a buffer of capacity bytes. The text ends at the first zero byte, or at the end of
    // the buffer when there is none (a full 512-byte reply is never read past its end), and then at its
    // first ";". True when the text holds a record: it contains "ji:" and no ":NA".
    bool Parse(const uint8_t* buffer, size_t capacity);

    bool HasRecord() const { return m_hasRecord; }
    // Whether the text holds "ji:" at all (a ":NA" reply does; a reply of another kind does not).
    bool HasMarker() const { return m_hasMarker; }
    // The text behind the first "ji:" (up to the first ";"); empty without a record.
    const std::string& RecordText() const { return m_record; }
    // Byte 0 of the record: how many job records the printer holds. 0 without a record.
    int RecordCount() const;
    // Bytes 2 and 3: the job number, read as the job log reads it. 0 without a record.
    int JobNumber() const;
    // Byte 5: the record's code B, which decides whether the record is stored. 0 without a record.
    int CodeB() const;

private:
    // Up to count hexadecimal digits from character first of the record, read as a number; digits stop at
    // the first character that is not one, and none gives 0.
    int HexAt(size_t first, size_t count) const;

    bool m_hasRecord = false;
    bool m_hasMarker = false;
    std::string m_record;
};

} // namespace tallywick::comm
