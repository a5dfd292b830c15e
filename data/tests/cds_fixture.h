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
#include "tests/support/dbstubs.h"

inline constexpr GUID TestDriverClsid = MakeGUID("{6D1F5C0A-3B2E-4F7A-9C11-2A3B4C5D6E7F}");

// TMemAppServer that also answers IDBDriver2 (only its type matters here).
class TTestDriverModule final : public TStubDBDriver<TMemAppServer>
{
public:
    QString driverType = QStringLiteral("SQLITE");

    QString GetDriverType() override { return driverType; }
    QString GetDriverDescription() override { return QStringLiteral("test"); }
    QString GetServerId() override { return GUIDToString(TestDriverClsid); }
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
