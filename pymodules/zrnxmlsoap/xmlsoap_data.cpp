// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/zrnxmldocs/xmldocs_data.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>

#include <map>
#include <memory>

namespace {

// Makes client tables from JSON layouts kept in the resources and ties one set of them to the
// host. xmlsoapSchema loads and caches a layout file, CreateModuleSchemaTables turns named entries
// into tables, and Tdm holds twelve of them under one alias. With a server, Tdm also registers the
// tables and binds their providers; later CloseTablesOn closes those that are open, and StopServer
// drops the alias's database.
constexpr CLSID xmlsoapDBManagerCLSID = MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}");

// Loads each file once, under the lock. Entries are not removed and each schema sits behind its
// own pointer, so the returned reference stays valid as the map grows.
const TSchema &xmlsoapSchema(const QString &fileName)
{
    static QMutex lock;
    static std::map<QString, std::unique_ptr<TSchema>> schemas;
    QMutexLocker guard(&lock);
    std::unique_ptr<TSchema> &schema = schemas[fileName];
    if (!schema) {
        // The schema goes into the map only after it has loaded; a failure leaves the entry null,
        // and the next call tries again.
        auto s = std::make_unique<TSchema>();
        QFile file(QStringLiteral(":/pyexchange/") + fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("Нет описания таблиц (%1)").arg(fileName));
        s->LoadFromJson(file.readAll(), fileName);
        schema = std::move(s);
    }
    return *schema;
}

} // namespace

QList<TcdsTable *> CreateExchangeTables(QObject *owner, const QString &module, const QStringList &tables,
                                        TZRNAlias *alias)
{
    return CreateModuleSchemaTables(owner, QStringLiteral("exchange.json"), module, tables, alias);
}

QList<TcdsTable *> CreateModuleSchemaTables(QObject *owner, const QString &schemaFile, const QString &module,
                                            const QStringList &tables, TZRNAlias *alias)
{
    QList<TcdsTable *> made;
    for (const QString &name : tables) {
        const TSchemaTable *st = xmlsoapSchema(schemaFile).FindTable(name);
        // A table that belongs to another module is refused just like an unknown one, so a module
        // cannot pick up a foreign layout by name.
        if (!st || st->module != module)
            throw EZRNError(QStringLiteral("Нет описания таблицы %1").arg(name));
        TcdsTable *t = CreateSchemaClientTable(owner, *st, alias);
        t->setObjectName(st->dataset);
        t->ForceCheck = true;
        made.append(t);
    }
    return made;
}

namespace xmlsoap_data {

Tdm::Tdm(IZRNServer *server, QObject *owner) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("xmlsoap_data"));
    velox_conn = CreateSchemaAlias(this, "velox_conn", QStringLiteral("Велокс"));
    velox_conn->DriverType = QStringLiteral("BDE");
    m_tables = CreateExchangeTables(
        this, QStringLiteral("xmlsoap_data"),
        {QStringLiteral("eds_envelope"), QStringLiteral("eds"), QStringLiteral("eds_ids"),
         QStringLiteral("eds_docs"), QStringLiteral("eds_relay"), QStringLiteral("eds_relay_address"),
         QStringLiteral("eds_relay_dtinfo"), QStringLiteral("eds_profiles"), QStringLiteral("eds_incoming"),
         QStringLiteral("eds_outgoing"), QStringLiteral("compid"), QStringLiteral("eds_queue")},
        velox_conn);
    // Slots are matched to tables by position, so this array must follow the list of names above
    // in order and length: index 1 is "eds" and fills EDS, index 11 is "eds_queue". A name added
    // above without a slot here would write past the array.
    TcdsTable **slots[] = {
        &eds_envelope,     &EDS,          &EDS_IDS,      &EDS_DOCS,     &eds_relay, &eds_relay_address,
        &eds_relay_dtinfo, &eds_profiles, &eds_incoming, &eds_outgoing, &compid,    &eds_queue};
    for (qsizetype i = 0; i < m_tables.size(); ++i)
        *slots[i] = m_tables.at(i);
    if (!server)
        return;
    // the host's database manager takes the tables; it is made on first use
    ComPtr<IZRNModule> manager;
    server->CreateModule(xmlsoapDBManagerCLSID, manager.put());
    RegisterTables(static_cast<IUnknown *>(server));
    m_registered = true;
    CreateMissingModuleTables(server, velox_conn->Databasename, m_tables);
    BindExchangeProviders(server, velox_conn, m_tables);
}

Tdm::~Tdm() = default;

// The name is compared exactly, so any other event leaves the tables as they are. The
// STOPPROCESSING subscription in TPyTablesModule passes "closetables" itself to get the same
// effect.
bool Tdm::CloseTablesOn(const QString &eventName)
{
    if (eventName == QLatin1String("closetables"))
        for (TcdsTable *t : std::as_const(m_tables))
            if (t->Active())
                t->Close();
    return true;
}

void Tdm::StopServer()
{
    // no reference into the host while it stops
    velox_conn->SetDatabase(nullptr);
}

} // namespace xmlsoap_data
