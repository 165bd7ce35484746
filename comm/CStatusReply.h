// The status block of a printer's status reply: a 16-bit length L and L bytes of typed fields, from which the
// status code and the serial number are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::comm {

class CStatusReply {
public:
    // Field types read here; others are skipped.
    static constexpr uint8_t kStatusCodeField = 0x01;
    static constexpr uint8_t kSerialNumberField = 0x1F;

    CStatusReply() = default;
    virtual ~CStatusReply() = default;

    // Keeps a copy of the block that starts at block (its length word), of which only available bytes
    // were received. Discards any block held before. False, keeping nothing, when L is 0, when the block
    // (2 + L bytes) runs past the available bytes, or when a field's header or data runs past the block:
    // nothing beyond the available bytes is read.
    bool Parse(const uint8_t* block, size_t available);

    bool HasBlock() const { return !m_block.empty(); }
    // The first data byte of the first field of type 0x01; -1 with no block, no such field or no data.
    int GetStatusCode() const;
    // The text of the first field of type 0x1F, made fit for a file name (CSerialNumber::FromField);
    // "0000000000" with no block, no such field or an empty one.
    std::string GetSerialNumber() const;
    // True when the block holds a serial number field with data; GetSerialNumber's "0000000000" otherwise
    // stands for none.
    bool HasSerialNumber() const;

private:
    // Offset of the first field of that type within m_block, or -1.
    int FindField(uint8_t type) const;

    std::vector<uint8_t> m_block;
};

} // namespace tallywick::comm
