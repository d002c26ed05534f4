#pragma once
// The "数据库" setting as the settings file keeps it: a server address never
// carries its password there. The running program may use the password typed
// into the address; libpq finds it otherwise in ~/.pgpass (or PGPASSFILE) or
// PGPASSWORD.
#include <QString>
#include <string>

namespace lanshu {

// A postgresql:// or postgres:// address without its password
// ("postgresql://user:secret@host/db" -> "postgresql://user@host/db"); the
// user, host, port, database and query stay exactly as written. Anything
// else, a file path among them, is returned unchanged.
QString AddressWithoutPassword(const QString& address);

// The same for the setting's GBK text; unchanged bytes when there is no
// password to take out.
std::string DatabaseSettingToSave(const std::string& gbk);

}  // namespace lanshu
