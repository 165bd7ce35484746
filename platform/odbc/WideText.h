// Text between the driver's UTF-8 and the UTF-16 of the wide entry points, and the copying of texts into the
// caller's buffers in either form, cut only between whole characters.
#pragma once

#include <sqlext.h>

#include <string>
#include <string_view>

namespace tallywick::platform::odbc {

// UTF-16 from UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view utf8);
// UTF-8 from the caller's UTF-16 (length in characters, or SQL_NTS); a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(const SQLWCHAR* text, SQLLEN length);

// How many of the first `room` bytes of text end on a character boundary.
size_t Utf8Fit(std::string_view text, size_t room);

// Copies text into an ANSI buffer of bufferLength bytes (NUL-terminated, cut between characters) and reports
// the full length in bytes. SQL_SUCCESS_WITH_INFO when the text was cut.
SQLRETURN CopyOut(const std::string& text, SQLCHAR* buffer, SQLLEN bufferLength, SQLSMALLINT* length16,
                  SQLINTEGER* length32 = nullptr, SQLLEN* lengthLen = nullptr);

// The wide form: the buffer holds bufferChars characters with the NUL, the full length is reported in
// characters, or in bytes when inBytes (as SQLColAttributeW and SQLGetInfoW count); bufferChars is then
// the buffer's length in bytes too. A surrogate pair is never cut in half.
SQLRETURN CopyOutWide(const std::string& text, SQLWCHAR* buffer, SQLLEN bufferLength, bool inBytes,
                      SQLSMALLINT* length16, SQLINTEGER* length32 = nullptr);

} // namespace tallywick::platform::odbc
