// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/customdm.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/modulekit/zrn_serverintf.h"

#include <QtCore/QPointer>

namespace {

// A subscription that calls the module while it exists.
class TCustomDmAction final : public TInterfacedObject<IZRNAction>
{
public:
    explicit TCustomDmAction(std::function<void()> call) : m_call(std::move(call)) {}
    // The event argument is ignored, so the stored call has to carry everything it needs in its
    // capture.
    HRESULT Execute(IUnknown *) override
    {
        m_call();
        return S_OK;
    }

private:
    std::function<void()> m_call;
};

} // namespace

// ---- TZRNCustomDataModule ----

TZRNCustomDataModule::TZRNCustomDataModule(QObject *owner) : Tzrndm(owner) {}

TZRNCustomDataModule::~TZRNCustomDataModule() = default;

// Both interfaces are queried before any member changes, so a false return leaves the module as it
// was. On success the server is kept for the later handlers, which query it again for the
// interface each one needs.
bool TZRNCustomDataModule::RegisterWithServer(IUnknown *server)
{
    ComPtr<IZRNServer2> server2;
    ComPtr<IAliasRegistry> registry;
    if (!server || !Supports(server, server2) || !Supports(server, registry))
        return false;
    m_server = ComPtr<IUnknown>(server);
    ListAliases(m_aliases);
    ListTables(m_tables);
    // The flag must be set before SubscribeEvents runs, because that method returns at once while
    // it is false.
    m_registered = true;
    RegisterTables(server);
    return true;
}

void TZRNCustomDataModule::SubscribeEvents()
{
    if (!m_registered)
        return;
    Tzrndm::SubscribeEvents();
    ComPtr<IZRNServer> host;
    if (!Supports(m_server.get(), host))
        return;
    // The host may keep the action longer than the module lives. The QPointer turns null when the
    // module is destroyed, so a late OPENTABLES does nothing instead of calling through a dangling
    // pointer.
    const QPointer<TZRNCustomDataModule> self(this);
    const auto action = MakeCom<TCustomDmAction>([self] {
        if (self)
            self->OpenTables();
    });
    host->SubscribeEvent(QStringLiteral("OPENTABLES"), static_cast<IZRNAction *>(action.get()));
}

void TZRNCustomDataModule::CreateTables()
{
    ComPtr<IDBManager2> manager;
    if (!Supports(m_server.get(), manager))
        return;
    for (const auto &entry : std::as_const(m_tables)) {
        ComPtr<IZRNTableinfo> info;
        // A table the manager gives no info for keeps the provider name it already had.
        if (SUCCEEDED(manager->GetTableInfo(entry.second->TableName, info.put())) && info)
            entry.second->SetProviderName(info->GetProviderName());
    }
}

void TZRNCustomDataModule::OpenTables() {}

void TZRNCustomDataModule::CloseTables()
{
    for (const auto &entry : std::as_const(m_tables))
        if (entry.second->Active())
            entry.second->Close();
}

// ---- TPrefDataModule ----

TPrefDataModule::TPrefDataModule(QObject *owner) : TZRNCustomDataModule(owner)
{
    setObjectName(QStringLiteral("PrefDataModule"));
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    const TSchema &schema = TSchema::Declaration();
    const TSchemaTable *table = schema.FindTable(QStringLiteral("preferido"));
    if (!table)
        throw EZRNError(QStringLiteral("В структуре данных нет таблицы preferido"));
    preferido = CreateSchemaClientTable(this, *table, data_conn);
    preferido->Databasename = QStringLiteral("Данные");
    preferido->SetIndexes(table->indexes);
    preferido->SetIndexFieldNames(QStringLiteral("GUID"));
    preferido->AutoCreate = true;
}

// OpenTables filters by this name and SetFavourite writes it into new rows, so an override must
// return the same name for both.
QString TPrefDataModule::GetTableName()
{
    return QString();
}

void TPrefDataModule::OpenTables()
{
    // The fallback is set first and replaced only by a non-empty code. A host that answers "07"
    // gives "07"; one without IZRNWorkplace, or whose call fails, leaves "XX".
    m_placeCode = QStringLiteral("XX");
    ComPtr<IZRNWorkplace> workplace;
    QString code;
    if (Supports(Server(), workplace) && SUCCEEDED(workplace->GetWorkplace(&code)) && !code.isEmpty())
        m_placeCode = code;
    // The table is closed first so that Open fetches rows for the new parameter values, also when
    // OPENTABLES comes again.
    preferido->Close();
    preferido->Params().ParamByName(QStringLiteral("PLACE"))->SetAsString(m_placeCode);
    preferido->Params().ParamByName(QStringLiteral("TBLNAME"))->SetAsString(GetTableName());
    preferido->Open();
}

bool TPrefDataModule::locateKey(const QString &key)
{
    // A closed table counts as having no mark, so IsFavourite answers false before the first
    // OpenTables.
    return preferido->Active() && preferido->Locate(QStringLiteral("GUID"), key);
}

void TPrefDataModule::SetFavourite(const QString &key, bool on)
{
    // The search also moves the cursor to the row it finds, and Delete below relies on that
    // position. Marking a marked key or unmarking an unmarked one changes no row.
    const bool found = locateKey(key);
    if (!on && found) {
        preferido->Delete();
    } else if (on && !found) {
        preferido->Append();
        // Place and table name match the parameters used in OpenTables, so the new row is among
        // those read at the next opening.
        preferido->FieldByName(QStringLiteral("PLACE"))->SetAsString(m_placeCode);
        preferido->FieldByName(QStringLiteral("TBLNAME"))->SetAsString(GetTableName());
        preferido->FieldByName(QStringLiteral("GUID"))->SetAsString(key);
    }
    // Append leaves a pending row that Post stores; after Delete there is normally nothing to
    // post.
    if (IsEditState(preferido->State()))
        preferido->Post();
}

bool TPrefDataModule::IsFavourite(const QString &key)
{
    return locateKey(key);
}
