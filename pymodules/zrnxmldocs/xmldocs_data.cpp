// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xmldocs_data.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QFile>

namespace xmldocs_data {

namespace {

// Builds the data module's alias and its six client tables from layouts kept in a JSON resource.
// The layouts are parsed on first use and shared by later instances. The constructor makes the
// alias first, because each table is created on it; given a server, it then brings up the database
// manager, registers the tables and has the absent ones created, in that order.
constexpr CLSID xmldocsDBManagerCLSID = MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}");

// The layouts of the six tables, read once from the module's resource.
const TSchema &xmldocsSchema()
{
    // A raise inside the initialiser leaves the static unset, so the next call tries to load
    // again.
    static const TSchema schema = [] {
        TSchema s;
        QFile file(QStringLiteral(":/xmldocs/velox.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("Нет описания таблиц базы \"Велокс\" (velox.json)"));
        s.LoadFromJson(file.readAll(), QStringLiteral("velox.json"));
        return s;
    }();
    return schema;
}

} // namespace

} // namespace xmldocs_data

namespace xmldocs_data {

Tdm::Tdm(IZRNServer *server, QObject *owner) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("xmldocs_data"));
    velox_conn = CreateSchemaAlias(this, "velox_conn", QStringLiteral("Велокс"));
    velox_conn->DriverType = QStringLiteral("BDE");
    const auto make = [this](const char *table) {
        const TSchemaTable *st = xmldocsSchema().FindTable(QLatin1String(table));
        // A name absent from the layouts raises and ends the construction.
        if (!st)
            throw EZRNError(QStringLiteral("Нет описания таблицы %1").arg(QLatin1String(table)));
        TcdsTable *t = CreateSchemaClientTable(this, *st, velox_conn);
        t->ForceCheck = true;
        return t;
    };
    xmlbase = make("xmlbase2");
    labels = make("labels");
    labeldocs = make("labeldocs");
    decl_archid = make("decl_archid");
    xfrase = make("xfrase");
    xfrasecfg = make("xfrasecfg");
    // The alias and tables exist from here on, but Registered() stays false.
    if (!server)
        return;
    // the host's database manager takes the tables; it is made on first use
    ComPtr<IZRNModule> manager;
    // Must precede RegisterTables. The local reference is released when the constructor ends.
    server->CreateModule(xmldocsDBManagerCLSID, manager.put());
    RegisterTables(static_cast<IUnknown *>(server));
    m_registered = true;
    CreateMissingModuleTables(server, velox_conn->Databasename, Tables());
}

Tdm::~Tdm() = default;

void Tdm::StopServer()
{
    // no reference into the host while it stops
    velox_conn->SetDatabase(nullptr);
}

} // namespace xmldocs_data
