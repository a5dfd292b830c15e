// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "reference/reference_global.h"
#include "reference/registers/reg_tiintf.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TdmReg_ti;

inline constexpr GUID CLSID_ZRNReg_tiManager = MakeGUID("{B9A31383-1693-47C6-8D24-6FFFAD8BC05E}");

// "Справочник юридических лиц": the module that owns the register's data
// module dmReg_ti from its connection to its destruction and offers the
// register, its accounts, the bank list and the last client by identifier,
// and the scripts' participant register (_system.select_nsi / append_nsi).
// Registered as the host class "TZRNReg_tiManager". Main thread.
class REFERENCE_EXPORT TZRNReg_tiManager : public TZRNModule,
                                           public IZRNReg_ti,
                                           public IZRNReg_tiAccounts,
                                           public IZRNBankList,
                                           public IZRNLastClient,
                                           public IZRNParticipantRegister
{
public:
    TZRNReg_tiManager();
    ~TZRNReg_tiManager() override;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    TdmReg_ti *Module() const { return m_module.get(); }

    // IZRNReg_ti
    HRESULT SelectOrganisation(const QString &inn, const QString &name, int roleFilter,
                               IZRNDataRecord **record, const QString &caption) override;
    HRESULT ShowRegister(const QString &caption) override;
    HRESULT LocateOrganisation(const QString &fields, const QVariant &values,
                               IZRNDataRecord **record) override;
    HRESULT AddOrganisation(IZRNStrings *values, int roles, IZRNDataRecord *addresses) override;
    HRESULT GetAddresses(const QString &guid, IZRNDataRecord **record) override;
    // IZRNReg_tiAccounts
    HRESULT SelectAccount(const QString &okpo, const QString &inn, IZRNDataRecord **record,
                          const QString &caption) override;
    HRESULT LocateAccount(const QString &fields, const QVariant &values, IZRNDataRecord **record) override;
    // IZRNBankList
    HRESULT SelectBank(const QString &okpo, const QString &filial, const QString &bic,
                       IZRNDataRecord **record, const QString &caption) override;
    HRESULT ShowBanks() override;
    HRESULT AddBank(IZRNDataRecord *record) override;
    // IZRNLastClient
    HRESULT GetLastClient(QString *inn, QString *kpp, QString *name) override;
    HRESULT SelectLastClient(IZRNDataRecord **record, bool quiet, const QString &caption) override;
    // IZRNParticipantRegister: the scripts' way in (the kind is the role filter)
    HRESULT ChooseParticipant(int kind, const QString &title, IZRNStrings *params,
                              IZRNStrings *record) override;
    HRESULT FindParticipant(const QString &field, const QString &value, IZRNStrings *record) override;
    HRESULT AddParticipant(int kind, IZRNStrings *values) override;
    HRESULT ChooseBank(const QString &title, IZRNStrings *params, IZRNStrings *record) override;
    HRESULT AddBank(IZRNStrings *values) override;

    // The parts of "LASTCLIENT" ("|INN|KPP|KPP1|ZAYV"): INN, KPP, KPP1, ZAYV.
    static QStringList SplitLastClient(const QString &value);

protected:
    HRESULT DoConnect() override;
    bool TablesActive() override { return true; }
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    // The choice behind SelectOrganisation and SelectLastClient; true when chosen.
    bool selectOrganisation(const QString &inn, const QString &name, const QString &caption, bool quiet,
                            const QString &kpp1, const QString &kpp, int roleFilter);
    HRESULT addBank(const std::function<QString(const char *)> &value);
    void checkModule() const;

    std::unique_ptr<TdmReg_ti> m_module;
};

// Registers "TZRNReg_tiManager" among the host's internal classes (once).
REFERENCE_EXPORT void RegisterReg_tiManagerClass();
