// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/pgdb.h"
#include "data/drivers/sqlitedrv.h"

inline constexpr GUID CLSID_PGDataModule = MakeGUID("{493CEE82-837F-4739-9C98-CB0C0182B624}");

// The connection keywords for a configured PostgreSQL database (section
// "Databases\<name>": "pg.servername", "pg.port", "pg.username",
// "pg.password" (protected, or clear from an older configuration),
// "pg.dbname" (lower case), "pg.sslmode" = "Да": the server is verified
// ("verify-full", root certificate "pg.sslrootcert" when set)).
DATA_EXPORT QMap<QString, QString> PgConnectionParams(IZRNConfig *config, const QString &database);

// The data module of the PostgreSQL driver ("POSTGRES"), on libpq.
class DATA_EXPORT TPGDataModule : public TZRNUniRemoteDataModule
{
public:
    QString GetDriverType() override { return QStringLiteral("POSTGRES"); }
    QString GetDriverDescription() override { return QStringLiteral("Работа с серверами Postgres SQL"); }
    GUID GetClassId() override { return CLSID_PGDataModule; }
    const TSqlDialect &SqlDialect() const override;
    // With `create` a missing database is made on the server first.
    std::unique_ptr<TSqlConnection> CreateConnection(const QString &database, IZRNConfig *config,
                                                     bool create) override;
    // A server that cannot be reached leaves the database closed without a
    // warning; the caller has the reason with the failure.
    QString ConnectionFailureWarning(const std::exception &) override { return QString(); }
    // With convertQuotes every double quote of the text becomes a single one.
    HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params, bool uniDirectional,
                      bool convertQuotes, IZRNDataset **dataset, IZRNTableinfo **info) override;
};
