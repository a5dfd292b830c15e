// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedregister.h"

#include "data/intf/zrn_dbmanagerintf.h"
#include "data/modules/zrn_datamodule.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/inifile.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>

namespace {

// Tells the database manager where the nomenclature and settings databases are, and reads units of
// measure from EDIZM. The registration functions ask the given server for its database list and
// store parameters there; for the nomenclature an external file that names a type comes first, and
// the built-in settings follow only without one. The unit getters all end in RegisterLookup, and
// the weight helpers work on the bits of the number that GetEdIzmSign returns.
const QString s_registerTnved = QStringLiteral("ТН ВЭД");

QString RegisterLookup(const QString &keyField, const QString &key, const QString &resultField,
                       const QString &defaultValue)
{
    QVariant result = defaultValue;
    // An empty key gives the default without asking the server.
    if (key.isEmpty())
        return defaultValue;
    ServerLookup(QStringLiteral("EDIZM"), resultField, keyField, result, defaultValue, {TVarRec(key)});
    // A null result becomes an empty text, not the default.
    return result.isNull() ? QString() : result.toString();
}

} // namespace

bool ReadExternalDbConfig(const QString &database, IDatabaseList *databases)
{
    if (!databases || qgetenv("ZRN_EXTERNAL_DBCONFIG") != "1")
        return false;
    const QString file = QFileInfo(GetProgramFileName()).absolutePath() + QStringLiteral("/.dbconfig");
    if (!QFileInfo(file).isFile())
        return false;
    bool typed = false;
    try {
        const TIniFile ini(file);
        for (const QString &key : ini.ReadSection(database)) {
            // Keys are stored as they are read, so they stay in the list even when the function
            // then returns false; RegisterTnvedDatabase sets its own type, file and read-only mode
            // after that.
            databases->SetConfig(database, key, ini.ReadString(database, key, QString()));
            typed = typed || key.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0;
        }
    } catch (const EZRNError &e) {
        // an unreadable file counts as none: the defaults apply
        qWarning().noquote() << "external database configuration" << file << ':' << e.message();
        return false;
    }
    return typed;
}

void RegisterTnvedDatabase(IUnknown *server)
{
    ComPtr<IDatabaseList> databases;
    if (!server || !Supports(server, databases))
        return;
    if (ReadExternalDbConfig(s_registerTnved, databases.get()))
        return;
    databases->SetTypeByName(s_registerTnved, QStringLiteral("DBCIPHER"));
    databases->SetConfig(s_registerTnved, QStringLiteral("sqlite.file"),
                         GetDb3Folder(true) + QStringLiteral("tnved.db3"));
    databases->SetConfig(s_registerTnved, QStringLiteral("readonly"), QStringLiteral("Да"));
}

void RegisterSqliteDatabaseIfUnset(IUnknown *server, const QString &database, const QString &path)
{
    ComPtr<IDatabaseList> databases;
    if (server && Supports(server, databases))
        EnsureSqliteFile(databases.get(), database, path);
}

void RegisterSettingsDatabase(IUnknown *server)
{
    RegisterSqliteDatabaseIfUnset(server, QStringLiteral("Настройки"),
                                  GetDb3Folder(true) + QStringLiteral("config.db3"));
}

QString GetEdIzmField(const QString &code, const QString &field, const QString &defaultValue)
{
    return RegisterLookup(QStringLiteral("KOD"), code, field, defaultValue);
}

QString GetEdIzmShortName(const QString &code, const QString &defaultValue)
{
    return GetEdIzmField(code, QStringLiteral("KRNAIM"), defaultValue);
}

QString GetEdIzmFullName(const QString &code, const QString &defaultValue)
{
    return GetEdIzmField(code, QStringLiteral("FNAIM"), defaultValue);
}

QString GetEdIzmCodeByName(const QString &name, const QString &defaultValue)
{
    return RegisterLookup(QStringLiteral("KRNAIM"), name, QStringLiteral("KOD"), defaultValue);
}

int GetEdIzmSign(const QString &code)
{
    if (code.isEmpty())
        return 0;
    bool ok = false;
    // A null SIGN arrives as an empty text; the conversion fails and the sign counts as 0.
    const int sign = GetEdIzmField(code, QStringLiteral("SIGN"), QStringLiteral("0")).trimmed().toInt(&ok);
    return ok ? sign : 0;
}

bool IsEdIzmWeightUnit(const QString &code)
{
    return !code.isEmpty() && (GetEdIzmSign(code) & 1) != 0;
}

double GetEdIzmWeightFactor(const QString &code)
{
    // Bit 1 is tested before bit 2: SIGN 3 gives 1, SIGN 5 gives 0.001, SIGN 6 gives 1 and SIGN 1
    // gives 1000. An unknown code has SIGN 0 and also gives 1000, so the factor alone does not
    // show that the unit is one of weight; IsEdIzmWeightUnit answers that.
    const int sign = GetEdIzmSign(code);
    if (sign & 2)
        return 1;
    if (sign & 4)
        return 0.001;
    return 1000;
}
