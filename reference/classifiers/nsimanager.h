// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "reference/classifiers/nsiintf.h"
#include "reference/reference_global.h"

#include <functional>

// The integer that names a classifier for the selection service.
using TNSIKind = int;

inline constexpr GUID CLSID_NSIManager = MakeGUID("{969FA6EB-3BC9-4A8B-ADC0-155ABAC7E78C}");

// The pickers that scripts run for two kinds. Set when the scripts start (a
// pick asked before starts them); unset, the kind says that the scripts are
// not running and answers S_FALSE.
struct TNsiScriptPickers
{
    // 2009: the graph-44 document kinds; the chosen code and name.
    std::function<bool(const QString &caption, const QString &startCode, QString *code, QString *name)>
        DocumentKind;
    // 5057: the container dialog on a date, from the incoming code.
    std::function<bool(const QDate &date, QString *code)> Container;
};
REFERENCE_EXPORT TNsiScriptPickers &NsiScriptPickers();

// The reference-data service module "Справочники": the selection service
// over the kind table and the specialised lookups, all on dm_nsi. Keeps no
// state of its own. Main thread.
class REFERENCE_EXPORT TNSIManager : public TZRNModule,
                                     public IZRNNSISelector,
                                     public IZRNMaterialNames,
                                     public IZRNNGRSelector,
                                     public IZRNNSIReserved,
                                     public IZRNUtilFees
{
public:
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // IZRNNSISelector
    HRESULT Select(int kind, const QString &startCode, QString *code, QString *name,
                   const QString &caption) override;
    HRESULT SelectRecord(int kind, const QString &startCode, IUnknown **record,
                         const QString &caption) override;
    HRESULT SelectPreference(int kind, const QString &type, const QString &startCode, QString *code,
                             QString *name, const QString &caption) override;
    HRESULT Show(int kind, const QString &caption) override;
    HRESULT FindRecord(int kind, const QString &code, IUnknown **record) override;
    HRESULT CodeExists(int kind, const QString &code) override;
    // IZRNMaterialNames
    HRESULT GetMaterialName(int code, QString *name) override;
    // IZRNNGRSelector
    HRESULT SelectNGRCode(const QString &ngr, const QString &startCode, QString *code, QString *name,
                          const QString &caption) override;
    // IZRNNSIReserved
    HRESULT Reserved(int, int, const QString &, const QString &, IUnknown *, IUnknown **) override
    {
        return E_NOTIMPL;
    }
    // IZRNUtilFees
    HRESULT SelectUtilFee(const QString &startCode, const QDate &date, IUnknown **record) override;
    HRESULT FindUtilFee(const QString &code, const QDate &date, IUnknown **record) override;

protected:
    HRESULT DoConnect() override;
    // The script package's choosers: decldesk.choose_nsi_row and the pickers of 2009 and 5057.
    void OnPythonInit() override;
    void OnStopServer() override;
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// Registers "TNSIManager" among the host's internal classes.
REFERENCE_EXPORT void RegisterNSIManagerClass();
