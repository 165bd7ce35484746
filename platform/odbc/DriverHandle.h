// What every handle that the driver hands to the driver manager starts with: a tag to recognise it and its
// diagnostic records.
#pragma once

#include "platform/odbc/DiagnosticList.h"

#include <cstdint>

namespace tallywick::platform::odbc {

enum class HandleKind : uint32_t { Environment = 0x54574531, Connection = 0x54574332, Statement = 0x54575333 };

struct DriverHandle {
    explicit DriverHandle(HandleKind k) : kind(k) {}
    HandleKind kind;
    DiagnosticList diagnostics;
};

struct DriverEnvironment : DriverHandle {
    DriverEnvironment() : DriverHandle(HandleKind::Environment) {}
    SQLINTEGER odbcVersion = SQL_OV_ODBC3;
};

} // namespace tallywick::platform::odbc
