// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlarch/xmlarch_data.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmldocs/xmldocs_data.h"
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"

#include <QtCore/QDebug>

namespace xmlarch_data {

namespace {
constexpr CLSID xmlarchDBManagerCLSID = MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}");
}

// Everything is made under this object as parent. The alias comes first because the tables are
// created on it; without a server the constructor stops there, so the tables exist but are in no
// host list and Registered() stays false.
Tdm::Tdm(IZRNServer *server, QObject *owner) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("xmlarch_data"));
    velox_conn = CreateSchemaAlias(this, "velox_conn", QStringLiteral("Велокс"));
    velox_conn->DriverType = QStringLiteral("BDE");
    const QList<TcdsTable *> made = CreateExchangeTables(
        this, QStringLiteral("xmlarch_data"),
        {QStringLiteral("xmlarch_list"), QStringLiteral("xmlarch_messages"), QStringLiteral("xmlarch_decl")},
        velox_conn);
    // The positions follow the order of the names passed above, so the two must change together.
    xmlarch_list = made.at(0);
    xmlarch_messages = made.at(1);
    xmlarch_decl = made.at(2);
    if (!server)
        return;
    ComPtr<IZRNModule> manager;
    server->CreateModule(xmlarchDBManagerCLSID, manager.put());
    RegisterTables(static_cast<IUnknown *>(server));
    m_registered = true;
    CreateMissingModuleTables(server, velox_conn->Databasename, Tables());
    BindExchangeProviders(server, velox_conn, Tables());
}

Tdm::~Tdm() = default;

// The event name is compared exactly, with case. Tables are closed before the alias they work
// through, and those that are not active are left alone.
bool Tdm::CloseTablesOn(const QString &eventName)
{
    if (eventName == QLatin1String("closetables")) {
        for (TcdsTable *t : Tables())
            if (t->Active())
                t->Close();
        velox_conn->Close();
    }
    return true;
}

void Tdm::StopServer()
{
    velox_conn->SetDatabase(nullptr);
}

} // namespace xmlarch_data

TZrnXmlArch &TZrnXmlArch::Instance()
{
    // Made on the first call and not deleted, so its destructor does not run at process exit.
    static TZrnXmlArch *state = new TZrnXmlArch;
    return *state;
}

void InitXmlArchModule(const TPyObject &module)
{
    // No exception may leave this function, because the module's import calls it directly; a
    // failure ends as a warning in the log and the import goes on.
    try {
        TZrnXmlArch::Instance().Import(module, {QStringLiteral("STARTPROCESSING")});
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrnxmlarch:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning() << "zrnxmlarch: the import did not finish";
    }
}
