// The status notice the monitor worker sends with message 0x411: what a printer reported at its last status
// check, or that it did not answer.
#pragma once

#include <cstdint>
#include <string>

namespace tallywick::comm
{

struct StatusNotice {
    // Zero-terminated, zero-filled; empty when the printer did not answer.
    char serialNumber[16];
    // The printer's status code; 0 in the demo notice, -1 when the printer did not answer.
    int32_t statusCode;
    // 1 when the printer answered and its serial number was accepted, otherwise 0.
    int32_t valid;
};

// A notice with serial cut to 15 characters, the rest of the field zero-filled.
StatusNotice MakeStatusNotice(const std::string& serial, int32_t statusCode, int32_t valid);

} // namespace tallywick::comm
