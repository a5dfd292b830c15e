// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/pgdrv.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "platform/registry/secret.h"

#include <atomic>

// Sets up PostgreSQL connections from the program's configuration. PgConnectionParams turns the
// section of a database into libpq keywords, recovering the stored password and choosing the
// encryption mode. CreateConnection opens a TPgConnection with them, on request making the
// database first through a separate connection. OpenQuery adjusts the quotes of a statement and
// leaves the rest to the base module.
QMap<QString, QString> PgConnectionParams(IZRNConfig *config, const QString &database)
{
    const QString section = QStringLiteral("Databases\\") + database;
    const auto read = [&](const char *ident) {
        // Without a configuration every setting reads as empty.
        return config ? config->ReadString(section, QString::fromLatin1(ident), QString()) : QString();
    };
    QMap<QString, QString> p;
    p.insert(QStringLiteral("host"), read("pg.servername"));
    p.insert(QStringLiteral("port"), read("pg.port"));
    p.insert(QStringLiteral("user"), read("pg.username"));
    p.insert(QStringLiteral("dbname"), read("pg.dbname").toLower());
    const QString stored = read("pg.password");
    QString password = stored;
    // A clear password goes through this too: the decoder skips characters it does not know, and
    // IsProtectedSecret then tells whether the bytes are a protected one. If not, the stored text
    // is used as it is.
    const QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
    if (!stored.isEmpty() && IsProtectedSecret(bytes) && !UnprotectSecret(bytes, &password))
        DatabaseError(
            QStringLiteral("The password of database %1 cannot be read on this computer").arg(database));
    p.insert(QStringLiteral("password"), password);
    if (read("pg.sslmode") == QStringLiteral("Да")) {
        // Encryption without checking the server would still let anyone in between read the password.
        p.insert(QStringLiteral("sslmode"), QStringLiteral("verify-full"));
        p.insert(QStringLiteral("sslrootcert"), read("pg.sslrootcert"));
    } else {
        p.insert(QStringLiteral("sslmode"), QStringLiteral("prefer"));
        static std::atomic_bool warned{false};
        // The exchange comes last, so the single warning per process is not used up by a
        // connection without a password or by a host starting with "/", which is a local socket
        // directory.
        if (!password.isEmpty() && !p.value(QStringLiteral("host")).startsWith(u'/') &&
            !warned.exchange(true))
            ShowWarningMsg(
                QStringLiteral("The password of database %1 may be sent to the server without encryption "
                               "(pg.sslmode is off)")
                    .arg(database));
    }
    return p;
}

std::unique_ptr<TSqlConnection> TPGDataModule::CreateConnection(const QString &database, IZRNConfig *config,
                                                                bool create)
{
    QMap<QString, QString> params = PgConnectionParams(config, database);
    if (create && !params.value(QStringLiteral("dbname")).isEmpty()) {
        QMap<QString, QString> server = params;
        // A session needs an existing database to connect to, so the missing one is made from
        // "postgres".
        server.insert(QStringLiteral("dbname"), QStringLiteral("postgres"));
        TPgConnection admin(server);
        const QString name = params.value(QStringLiteral("dbname"));
        int found = 0;
        admin.Query(QStringLiteral("select 1 from pg_database where datname = $1"), {name},
                    [&](const QVariantList &) { ++found; });
        // PostgreSQL has no "if not exists" for databases, hence the query before. The name cannot
        // be a bound value in this statement and is quoted instead; template0 accepts an encoding
        // that differs from template1's.
        if (!found)
            admin.Execute(QStringLiteral("create database %1 template template0 encoding 'UTF8'")
                              .arg(admin.Dialect().QuoteIdentifier(name)));
    }
    return std::make_unique<TPgConnection>(params);
}

const TSqlDialect &TPGDataModule::SqlDialect() const
{
    static const TPgDialect dialect;
    return dialect;
}

HRESULT TPGDataModule::OpenQuery(const QString &database, const QString &sql, IZRNParams *params,
                                 bool uniDirectional, bool convertQuotes, IZRNDataset **dataset,
                                 IZRNTableinfo **info)
{
    QString text = sql;
    // PostgreSQL reads double quotes as identifiers, so name = "Ann" has to become name = 'Ann'.
    // The base is then told not to convert.
    if (convertQuotes)
        text.replace(u'"', u'\'');
    return TZRNUniRemoteDataModule::OpenQuery(database, text, params, uniDirectional, false, dataset, info);
}
