// Serial number form and the rules that accept, remember and replace it.
#include "comm/CSerialNumber.h"

#include "comm/CSerialStore.h"

namespace tallywick::comm {

namespace {

char fileSafe(unsigned char byte)
{
    // Space, control bytes, DEL, bytes above 0x7E and both path separators all become '_'.
    if (byte < '!' || byte > '~' || byte == '/' || byte == '\\')
        return '_';
    return static_cast<char>(byte);
}

} // namespace

std::string CSerialNumber::FromField(const uint8_t* data, size_t length)
{
    std::string serial;
    // The loop stops at length, at the first zero byte or at 15 kept characters; for example,
    // "AB/C" followed by zero padding gives "AB_C".
    for (size_t i = 0; data && i < length && data[i] != 0 && serial.size() < kMaxLength; ++i)
        serial += fileSafe(data[i]);
    return serial.empty() ? kNone : serial;
}

std::string CSerialNumber::FromText(const std::string& text)
{
    // An empty text returns empty rather than kNone, so "nothing remembered" stays distinct from a
    // printer that reported no serial.
    if (text.empty())
        return {};
    return FromField(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool CSerialNumber::Accept(std::string& connectionSerial, const std::string& reported)
{
    if (connectionSerial.empty()) {
        connectionSerial = reported;
        return true;
    }
    return connectionSerial == reported;
}

std::string CSerialNumber::Remembered(CSerialStore& store, const std::string& printerName)
{
    return FromText(store.ReadSerialNo(printerName));
}

int CSerialNumber::ApplyNotice(std::string& entrySerial, const std::string& noticeSerial, int statusCode,
                               int valid, CSerialStore& store, const std::string& printerName)
{
    if (!valid || statusCode == -1 || noticeSerial == entrySerial)
        return 0;
    entrySerial = noticeSerial;
    // The entry serial is assigned before the write, so it changes even when the store refuses.
    return store.WriteSerialNo(printerName, entrySerial) ? 1 : -1;
}

} // namespace tallywick::comm
