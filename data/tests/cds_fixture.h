// SPDX-License-Identifier: GPL-3.0-or-later
// A host with one driver data module, for the client-table suites: the host
// creates the module by class id (as the server object does), the module
// serves tables kept in memory and reports its driver type.
#pragma once

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/db/dataset.h"
#include "platform/db/memappserver.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_tlb.h"

inline constexpr GUID TestDriverClsid = MakeGUID("{6D1F5C0A-3B2E-4F7A-9C11-2A3B4C5D6E7F}");

// TMemAppServer that also answers IDBDriver2 (only its type matters here).
class TTestDriverModule final : public TMemAppServer, public IDBDriver2
{
public:
    QString driverType = QStringLiteral("SQLITE");

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (object && iid == IID_IDBDriver2) {
            *object = static_cast<IDBDriver2 *>(this);
            AddRef();
            return S_OK;
        }
        return TMemAppServer::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TMemAppServer::AddRef(); }
    ULONG Release() override { return TMemAppServer::Release(); }

    QString GetDriverType() override { return driverType; }
    QString GetDriverDescription() override { return QStringLiteral("test"); }
    QString GetServerId() override { return GUIDToString(TestDriverClsid); }
    HRESULT OpenDatabase(const QString &, bool) override { return E_NOTIMPL; }
    HRESULT OpenDatabaseWithConfig(const QString &, IZRNConfig *, bool) override { return E_NOTIMPL; }
    HRESULT GetDatabaseParams(const QString &, IZRNStrings **) override { return E_NOTIMPL; }
    HRESULT CreateTableProvider(const QString &, IZRNDataset *, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateDetachedDataset(const QString &, IZRNDataset *, IZRNDataset **) override
    {
        return E_NOTIMPL;
    }
    HRESULT PublishTables(const QString &, ITableList *) override { return E_NOTIMPL; }
    HRESULT LookupValue(const QString &, const QString &, const QString &, const QVariant &,
                        QVariant *) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryTableObject(const QString &, const QVariant &, const QVariant &, IUnknown **) override
    {
        return E_NOTIMPL;
    }
    HRESULT OpenQuery(const QString &, const QString &, IZRNParams *, bool, bool, IZRNDataset **,
                      IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT ExecSQL(const QString &, const QString &, IZRNParams *, bool, int *) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetTableInfo(const QString &, IZRNTableinfo **) override { return E_NOTIMPL; }
    bool TableExists(const QString &, const QString &) override { return false; }
    HRESULT ReleaseTable(const QString &) override { return E_NOTIMPL; }
    HRESULT CloseDatabase(const QString &) override { return E_NOTIMPL; }
    HRESULT EmptyTable(const QString &) override { return E_NOTIMPL; }
    HRESULT RebindTable(const QString &, IZRNDataset *, IZRNTableinfo **) override { return E_NOTIMPL; }
    HRESULT CloneTable(const QString &, const QString &, const QVariant &, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT RefreshProvider(const QString &) override { return E_NOTIMPL; }
    HRESULT RestoreTable(const QString &) override { return E_NOTIMPL; }
};

// The host's object creation: one object per class id, created once.
class TTestHost final : public TInterfacedObject<IZRNServer2>
{
public:
    ComPtr<TTestDriverModule> driver = MakeCom<TTestDriverModule>();
    int created = 0;

    HRESULT CreateModuleWithParam(REFCLSID, int, IZRNModule **) override { return E_NOTIMPL; }
    HRESULT CreateObject(REFCLSID clsid, IUnknown **object) override
    {
        *object = nullptr;
        if (clsid != TestDriverClsid) {
            SetLastErrorText(QStringLiteral("Класс %1 не найден в списке модулей").arg(GUIDToString(clsid)));
            return E_FAIL;
        }
        ++created;
        *object = static_cast<IAppServer *>(driver.get());
        (*object)->AddRef();
        return S_OK;
    }
};

// An alias of database "Справочники" on the host, named like the module's.
inline std::unique_ptr<TZRNAlias> MakeTestAlias(TTestHost *host)
{
    auto alias = std::make_unique<TZRNAlias>();
    alias->setObjectName(QStringLiteral("nsi_conn"));
    alias->Databasename = QStringLiteral("Справочники");
    alias->SetDatabase(host);
    alias->SetServerGUID(GUIDToString(TestDriverClsid));
    return alias;
}

// Field definitions from a compact list: {"KOD", ftString, 3}, ...
struct TTestFieldSpec
{
    const char *name;
    TFieldType type;
    int size;
};

inline TFieldDefs TestFieldDefs(std::initializer_list<TTestFieldSpec> specs)
{
    TFieldDefs defs;
    for (const TTestFieldSpec &s : specs)
        defs.Add(QString::fromLatin1(s.name), s.type, s.size);
    return defs;
}
