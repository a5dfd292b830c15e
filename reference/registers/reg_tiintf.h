// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The services of the register of legal entities, asked from the host by
// identifier. Yes and no are S_OK and S_FALSE; out parameters are cleared
// first. A record returned follows the current row of its table.

#include "data/intf/zrn_recordintf.h"
#include "platform/com/unknwn.h"
#include "platform/modulekit/zrn_stringsintf.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

COM_INTERFACE(IZRNReg_ti, IUnknown, "{51906C96-653B-4F0C-99C3-B68E5EEC88B6}");
struct IZRNReg_ti : IUnknown
{
    // The register window for a choice; S_OK with a record over Reg_ti.
    virtual HRESULT SelectOrganisation(const QString &inn, const QString &name, int roleFilter,
                                       IZRNDataRecord **record, const QString &caption) = 0;
    virtual HRESULT ShowRegister(const QString &caption) = 0;
    // `fields` separated by ";", `values` one value or a list.
    virtual HRESULT LocateOrganisation(const QString &fields, const QVariant &values,
                                       IZRNDataRecord **record) = 0;
    // `values`: NAME=value lines; `addresses` may be null. S_FALSE when the
    // user declined to update the organisation found. Raises EEmptyINN or
    // EEmptyName.
    virtual HRESULT AddOrganisation(IZRNStrings *values, int roles, IZRNDataRecord *addresses) = 0;
    // S_OK with a record over the organisation's additional addresses.
    virtual HRESULT GetAddresses(const QString &guid, IZRNDataRecord **record) = 0;
};

COM_INTERFACE(IZRNReg_tiAccounts, IUnknown, "{1873FF0A-E2F2-40D9-AA9E-E36CA107DC9B}");
struct IZRNReg_tiAccounts : IUnknown
{
    virtual HRESULT SelectAccount(const QString &okpo, const QString &inn, IZRNDataRecord **record,
                                  const QString &caption) = 0;
    virtual HRESULT LocateAccount(const QString &fields, const QVariant &values, IZRNDataRecord **record) = 0;
};

COM_INTERFACE(IZRNBankList, IUnknown, "{C38505B9-9B93-4088-82A0-A31B1E485AD8}");
struct IZRNBankList : IUnknown
{
    virtual HRESULT SelectBank(const QString &okpo, const QString &filial, const QString &bic,
                               IZRNDataRecord **record, const QString &caption) = 0;
    virtual HRESULT ShowBanks() = 0;
    // E_INVALIDARG without OKPO and BIC; S_FALSE when the bank is listed already.
    virtual HRESULT AddBank(IZRNDataRecord *record) = 0;
};

COM_INTERFACE(IZRNLastClient, IUnknown, "{D8BB9417-EF50-4836-A339-A5EF562CF30B}");
struct IZRNLastClient : IUnknown
{
    virtual HRESULT GetLastClient(QString *inn, QString *kpp, QString *name) = 0;
    virtual HRESULT SelectLastClient(IZRNDataRecord **record, bool quiet, const QString &caption) = 0;
};
