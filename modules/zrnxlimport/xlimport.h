// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlscustomize.h"
#include "data/modules/zrn_datamodule.h"
#include "modules/zrnxlimport/xlprofiles.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrnmodule.h"

#include <memory>

class TcdsQuery;
class TcdsTable;
class TSchema;
class TZRNAlias;

// {01445A29-5033-4241-AB49-39775D0A8469}: the module object's class.
inline constexpr GUID CLSID_ZRNXlImport = MakeGUID("{01445A29-5033-4241-AB49-39775D0A8469}");

// The module's data module: the profile table XLProf on "Данные". One
// instance per module file while the module is connected.
class Tdmxlimport final : public Tzrndm
{
    Q_OBJECT
public:
    explicit Tdmxlimport(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdmxlimport() override;
    static Tdmxlimport *Instance();

    // A statement on "Данные".
    std::unique_ptr<TcdsQuery> Query(const QString &sql) const;
    void RegisterTables(IUnknown *server) override;
    void StopServer() override;

    TZRNAlias *data_conn = nullptr;
    TcdsTable *XLProf = nullptr;

private:
    bool m_registered = false;
};

// "Загрузка данных из Excel": the import service IZRNXLSImport and the
// profile manager it publishes to the host. Main thread.
class TZRNXlImport final : public TZRNModule, public IZRNXLSImport
{
public:
    TZRNXlImport();
    ~TZRNXlImport() override;

    void Initialize() override;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    int Import(const QString &kind, QString *fileName, QString *profileName, IZRNDataRecord *target,
               IZRNXLSCustomize *customize, int flag) override;

    TZRNXLSProfileManager *ProfileManager() const { return m_manager.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnStopServer() override;

private:
    std::unique_ptr<Tdmxlimport> m_dm;
    ComPtr<TZRNXLSProfileManager> m_manager;
};

// One import call as the service makes it, over a profile manager of the
// caller's (the service passes its own).
int RunXLSImport(TZRNXLSProfileManager *manager, const QString &kind, QString *fileName, QString *profileName,
                 IZRNDataRecord *target, IZRNXLSCustomize *customize);
