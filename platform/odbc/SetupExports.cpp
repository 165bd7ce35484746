// The installer entry point ConfigDSN, through which SQLConfigDataSource adds, changes and removes data sources
// that use this driver. The entries go where the driver manager's installer library says (the user's file,
// $ODBCINI, for a user data source).
#include "platform/odbc/ConnectionString.h"

#include <odbcinst.h>

#include <string>

#pragma GCC visibility push(default)
extern "C" BOOL INSTAPI ConfigDSN(HWND, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes)
{
    using tallywick::platform::odbc::ConnectionString;
    const ConnectionString attributes = ConnectionString::ParseAttributeList(lpszAttributes);
    const std::string dsn = attributes.Get("DSN");
    if (dsn.empty())
        return 0;
    switch (fRequest) {
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
        if (fRequest == ODBC_ADD_DSN && !SQLWriteDSNToIni(dsn.c_str(), lpszDriver))
            return 0;
        for (const auto& [key, value] : attributes.Pairs()) {
            if (key == "DSN" || key == "dsn" || key == "Dsn")
                continue;
            if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
                return 0;
        }
        return 1;
    case ODBC_REMOVE_DSN:
        return SQLRemoveDSNFromIni(dsn.c_str());
    default:
        return 0;
    }
}
#pragma GCC visibility pop
