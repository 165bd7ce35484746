// One window message: a number in the program's 0x400 range and its two parameters.
#pragma once

#include <cstdint>

namespace tallywick::platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;

struct Message {
    std::uint64_t target = 0; // id of the receiving MessageTarget
    std::uint32_t id = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

} // namespace tallywick::platform
