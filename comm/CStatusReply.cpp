// Parsing the status block and reading its fields.
#include "comm/CStatusReply.h"

#include "comm/CSerialNumber.h"

namespace tallywick::comm {

bool CStatusReply::Parse(const uint8_t* block, size_t available)
{
    m_block.clear();
    if (!block || available < 2)
        return false;
    // The length is little-endian: the bytes 0x10 0x00 give L = 16.
    const size_t length = size_t(block[0]) | size_t(block[1]) << 8;
    // available - 2 cannot wrap, because available is at least 2 here.
    if (length == 0 || length > available - 2)
        return false;
    // Every field must lie whole inside the block; a block that claims more is not trusted at all.
    for (size_t at = 0; at < length;) {
        // Every field needs at least its type byte and its length byte.
        if (length - at < 2)
            return false;
        // The field at offset at has its type at block[2 + at] and its data length at block[2 + at
        // + 1]. For example, with L = 5 and the fields 01 01 07 and 1F 00, at goes 0, 3, 5 and the
        // walk ends exactly at L.
        const size_t dataLength = block[2 + at + 1];
        if (dataLength > length - at - 2)
            return false;
        at += dataLength + 2;
    }
    // The 2 + L bytes kept include the length word, so FindField's offsets index m_block directly.
    m_block.assign(block, block + 2 + length);
    return true;
}

int CStatusReply::FindField(uint8_t type) const
{
    if (m_block.empty())
        return -1;
    const size_t length = m_block.size() - 2;
    // The walk needs no bounds checks, because Parse only keeps a block whose field chain ends
    // exactly at L.
    for (size_t at = 0; at < length; at += size_t(m_block[2 + at + 1]) + 2) {
        if (m_block[2 + at] == type)
            return static_cast<int>(2 + at);
    }
    return -1;
}

int CStatusReply::GetStatusCode() const
{
    const int field = FindField(kStatusCodeField);
    // A status field whose length byte is 0 has no data byte, so it gives -1 rather than reading
    // the next field.
    if (field < 0 || m_block[static_cast<size_t>(field) + 1] == 0)
        return -1;
    return m_block[static_cast<size_t>(field) + 2];
}

bool CStatusReply::HasSerialNumber() const
{
    const int field = FindField(kSerialNumberField);
    return field >= 0 && m_block[static_cast<size_t>(field) + 1] != 0;
}

std::string CStatusReply::GetSerialNumber() const
{
    const int field = FindField(kSerialNumberField);
    if (field < 0)
        return CSerialNumber::kNone;
    const size_t at = static_cast<size_t>(field);
    // The field's length byte is the data count; a zero-length field gives kNone through
    // FromField.
    return CSerialNumber::FromField(m_block.data() + at + 2, m_block[at + 1]);
}

} // namespace tallywick::comm
