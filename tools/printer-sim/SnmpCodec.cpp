// BER reading and writing for the small part of SNMPv1 the simulator's agent speaks.
#include "tools/printer-sim/SnmpCodec.h"

namespace tallywick::tools
{

namespace
{

// Reads tag-length-value items inside [pos, end); every read checks the remaining length first.
class BerReader
{
public:
    // Works on pointers into the caller's buffer and never copies or owns bytes, so the datagram
    // must outlive every reader cut from it.
    BerReader(const uint8_t* begin, const uint8_t* end) : m_pos(begin), m_end(end) {}

    bool AtEnd() const { return m_pos >= m_end; }

    // Reads the next item's tag and contents; the contents lie inside this reader's range.
    bool Next(uint8_t* tag, BerReader* contents)
    {
        // Two bytes is the least any item takes: one tag byte and one length byte.
        if (m_end - m_pos < 2)
            return false;
        *tag = *m_pos++;
        if ((*tag & 0x1F) == 0x1F)
            return false; // multi-byte tags never occur in SNMP
        // A length byte below 0x80 is the length itself. With the high bit set, its low seven bits
        // count the big-endian length bytes that follow, so 0x82 0x01 0x00 gives 256.
        size_t length = *m_pos++;
        if (length & 0x80) {
            const size_t count = length & 0x7F;
            if (count == 0 || count > 4 || static_cast<size_t>(m_end - m_pos) < count)
                return false; // indefinite or absurd lengths
            length = 0;
            for (size_t i = 0; i < count; ++i)
                length = (length << 8) | *m_pos++;
        }
        // Checked against what remains, so a length that runs past the enclosing item fails here
        // instead of reading beyond it.
        if (length > static_cast<size_t>(m_end - m_pos))
            return false;
        *contents = BerReader(m_pos, m_pos + length);
        // The outer reader moves past the whole item, so the caller reaches the next sibling
        // whether or not it walks the contents.
        m_pos += length;
        return true;
    }

    // Fails both on a malformed item and on a well-formed item with another tag. Either way this
    // reader has already moved past the bytes it read.
    bool Expect(uint8_t wanted, BerReader* contents)
    {
        uint8_t tag = 0;
        return Next(&tag, contents) && tag == wanted;
    }

    bool Integer(int64_t* value)
    {
        BerReader contents(nullptr, nullptr);
        if (!Expect(0x02, &contents))
            return false;
        const size_t size = static_cast<size_t>(contents.m_end - contents.m_pos);
        // An empty integer is not valid BER, and more than eight bytes would not fit int64_t.
        if (size == 0 || size > 8)
            return false;
        // Starting from all ones when the first byte's top bit is set sign-extends the value: a
        // lone 0x80 gives -128, and 0xFF 0x00 gives -256.
        uint64_t bits = (*contents.m_pos & 0x80) ? ~uint64_t{0} : 0;
        for (const uint8_t* p = contents.m_pos; p < contents.m_end; ++p)
            bits = (bits << 8) | *p;
        *value = static_cast<int64_t>(bits);
        return true;
    }

    bool Octets(std::string* text)
    {
        BerReader contents(nullptr, nullptr);
        if (!Expect(0x04, &contents))
            return false;
        // The bytes are copied as they are, zero bytes included, with no character set assumed.
        text->assign(reinterpret_cast<const char*>(contents.m_pos),
                     static_cast<size_t>(contents.m_end - contents.m_pos));
        return true;
    }

    bool Oid(SnmpOid* oid)
    {
        BerReader contents(nullptr, nullptr);
        if (!Expect(0x06, &contents) || contents.AtEnd())
            return false;
        oid->clear();
        uint64_t value = 0;
        bool first = true;
        for (const uint8_t* p = contents.m_pos; p < contents.m_end; ++p) {
            // Each byte adds seven bits, and a set high bit means more bytes follow. The check
            // below keeps every sub-identifier within 32 bits.
            value = (value << 7) | (*p & 0x7F);
            if (value > 0xFFFFFFFFu)
                return false;
            if (*p & 0x80) {
                if (p + 1 == contents.m_end)
                    return false; // the last sub-identifier is cut off
                continue;
            }
            if (first) {
                // The first byte packs the first two arcs as 40 * x + y.
                const uint32_t x = value < 80 ? static_cast<uint32_t>(value / 40) : 2;
                oid->push_back(x);
                oid->push_back(static_cast<uint32_t>(value - 40u * x));
                first = false;
            } else {
                oid->push_back(static_cast<uint32_t>(value));
            }
            // Checked as arcs are added, so an overlong OID fails before the rest of its bytes are
            // walked.
            if (oid->size() > SnmpCodec::kMaxOidLength)
                return false;
            value = 0;
        }
        return true;
    }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

// Uses the short form below 128. Otherwise it writes 0x80 plus the count of big-endian length
// bytes, so 300 becomes 0x82 0x01 0x2C.
void AppendLength(std::vector<uint8_t>& out, size_t length)
{
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    uint8_t bytes[4];
    int count = 0;
    while (length > 0 && count < 4) {
        bytes[count++] = static_cast<uint8_t>(length & 0xFF);
        length >>= 8;
    }
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(bytes[--count]);
}

std::vector<uint8_t> Item(uint8_t tag, const std::vector<uint8_t>& contents)
{
    std::vector<uint8_t> out;
    // The six spare bytes hold the tag and the longest length this writer emits: one count byte
    // and four length bytes.
    out.reserve(contents.size() + 6);
    out.push_back(tag);
    AppendLength(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

std::vector<uint8_t> Integer(int64_t value)
{
    std::vector<uint8_t> bytes;
    // Shortest two's-complement form: drop leading bytes that only repeat the sign.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> shift) & 0xFF));
    size_t start = 0;
    // A leading 0x00 is dropped only while the next byte's top bit is clear, and a leading 0xFF
    // only while it is set. So 128 keeps 0x00 0x80, -1 shrinks to 0xFF and 0 to 0x00.
    while (start + 1 < bytes.size() && ((bytes[start] == 0x00 && !(bytes[start + 1] & 0x80)) ||
                                        (bytes[start] == 0xFF && (bytes[start + 1] & 0x80))))
        ++start;
    return Item(0x02, std::vector<uint8_t>(bytes.begin() + static_cast<long>(start), bytes.end()));
}

std::vector<uint8_t> Oid(const SnmpOid& oid)
{
    std::vector<uint8_t> bytes;
    size_t i = 0;
    uint64_t first = 0;
    // The first two arcs are combined into one sub-identifier, as the reader expects. A one-arc
    // OID is written as if its second arc were 0, and an empty one as the single sub-identifier 0.
    if (oid.size() >= 2) {
        first = 40u * oid[0] + oid[1];
        i = 2;
    } else if (oid.size() == 1) {
        first = 40u * oid[0];
        i = 1;
    }
    // Writes base-128 groups most significant first, each but the last with the top bit set, so
    // 200 becomes 0x81 0x48.
    auto put = [&bytes](uint64_t value) {
        uint8_t groups[10];
        int count = 0;
        do {
            groups[count++] = static_cast<uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value > 0 && count < 10);
        while (count > 1)
            bytes.push_back(static_cast<uint8_t>(0x80 | groups[--count]));
        bytes.push_back(groups[0]);
    };
    put(first);
    for (; i < oid.size(); ++i)
        put(oid[i]);
    return Item(0x06, bytes);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Builds from the inside out, because each item's length prefix needs its contents finished first:
// the bindings, then the PDU around them, then the message.
std::vector<uint8_t> Message(int64_t version, const std::string& community, uint8_t pduType,
                             int64_t requestId, int errorStatus, int errorIndex,
                             const std::vector<SnmpOid>& names, const std::vector<std::string>* values)
{
    std::vector<uint8_t> bindings;
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<uint8_t> binding = Oid(names[i]);
        // With no values, or fewer values than names, a binding gets NULL (0x05 0x00) as its
        // value.
        if (values && i < values->size())
            Append(binding, Item(0x04, std::vector<uint8_t>((*values)[i].begin(), (*values)[i].end())));
        else
            Append(binding, {0x05, 0x00});
        Append(bindings, Item(0x30, binding));
    }
    std::vector<uint8_t> pdu = Integer(requestId);
    Append(pdu, Integer(errorStatus));
    Append(pdu, Integer(errorIndex));
    Append(pdu, Item(0x30, bindings));

    std::vector<uint8_t> message = Integer(version);
    Append(message, Item(0x04, std::vector<uint8_t>(community.begin(), community.end())));
    Append(message, Item(pduType, pdu));
    return Item(0x30, message);
}

} // namespace

bool SnmpCodec::DecodeRequest(const uint8_t* data, size_t size, SnmpRequest* request)
{
    // Decodes into a local copy and moves it out only at the end, so *request stays as it was
    // whenever decoding fails.
    if (!data || !request)
        return false;
    BerReader datagram(data, data + size);
    BerReader message(nullptr, nullptr);
    if (!datagram.Expect(0x30, &message))
        return false;
    SnmpRequest decoded;
    if (!message.Integer(&decoded.version) || !message.Octets(&decoded.community))
        return false;
    BerReader pdu(nullptr, nullptr);
    if (!message.Next(&decoded.pduType, &pdu))
        return false;
    // Accepts GetRequest, GetNextRequest and SetRequest only. GetResponse and any tag outside 0xA0
    // to 0xA3 are refused.
    if (decoded.pduType < 0xA0 || decoded.pduType > 0xA3 || decoded.pduType == GetResponse)
        return false;
    int64_t errorStatus = 0;
    int64_t errorIndex = 0;
    BerReader bindings(nullptr, nullptr);
    // The request's errorStatus and errorIndex must be valid integers but are then discarded.
    if (!pdu.Integer(&decoded.requestId) || !pdu.Integer(&errorStatus) || !pdu.Integer(&errorIndex) ||
        !pdu.Expect(0x30, &bindings))
        return false;
    while (!bindings.AtEnd()) {
        // Checked before each binding, so a 33rd binding fails the whole message instead of being
        // dropped.
        if (decoded.names.size() >= kMaxBindings)
            return false;
        BerReader binding(nullptr, nullptr);
        SnmpOid name;
        uint8_t valueTag = 0;
        BerReader value(nullptr, nullptr);
        // Each binding's value must be a well-formed item of any tag, but only the name is kept.
        if (!bindings.Expect(0x30, &binding) || !binding.Oid(&name) || !binding.Next(&valueTag, &value))
            return false;
        decoded.names.push_back(std::move(name));
    }
    *request = std::move(decoded);
    return true;
}

std::vector<uint8_t> SnmpCodec::EncodeResponse(const SnmpRequest& request, int errorStatus, int errorIndex,
                                               const std::vector<std::string>& values)
{
    // Version, community and request id are echoed from the request, and every name is returned in
    // its original order.
    return Message(request.version, request.community, GetResponse, request.requestId, errorStatus,
                   errorIndex, request.names, errorStatus == NoError ? &values : nullptr);
}

std::vector<uint8_t> SnmpCodec::EncodeGetRequest(const std::string& community, int64_t requestId,
                                                 const SnmpOid& name)
{
    // Version 0 is SNMPv1. The binding carries NULL because no values are passed.
    return Message(0, community, GetRequest, requestId, 0, 0, {name}, nullptr);
}

} // namespace tallywick::tools
