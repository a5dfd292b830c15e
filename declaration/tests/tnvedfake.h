// SPDX-License-Identifier: GPL-3.0-or-later
// A nomenclature service for the rule tests: one record of named attributes
// per commodity code, its name, and the excise code of the kind-3 look-up;
// installed as the application's service and taken back afterwards.
#pragma once

#include "data/intf/zrn_record.h"
#include "declaration/model/declrefdata.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QHash>
#include <QtCore/QVariantMap>

// A nomenclature service that knows every code and nothing else of it: the
// base of fakes that answer one or two of the calls their own way.
class TTnvedManagerStub : public TInterfacedObject<IZRNTnvedManager3>
{
public:
    int CheckCode(int, const QString &, TDateTime, bool) override { return 0; }
    int CheckCodeName(int, const QString &, TDateTime, QString *, bool) override { return -1; }
    int CheckFeature(int, const QString &, const QString &) override { return 0; }
    HRESULT ShowRatesWindow(IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *,
                            const QString &, const QString &, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT ShowItemRates(int, int, const QString &, const QString &, IZRNDataRecord *, IZRNDataRecord *, int,
                          const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT SelectPaymentType(int, int, const QString &, QString *) override { return E_NOTIMPL; }
    HRESULT GetTnvedRecord(int, const QString &, IZRNDataRecord **) override { return E_NOTIMPL; }
    HRESULT GetTnvedCURecord(int, const QString &, const QString &, IZRNDataRecord **) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetTnvedCCRecord(int, const QString &, const QString &, IZRNDataRecord **) override
    {
        return E_NOTIMPL;
    }
    HRESULT HasSpecialDuty(int, const QString &, const QString &, TDateTime) override { return S_FALSE; }
    HRESULT HasFeature(int, const QString &, const QString &) override { return S_FALSE; }
};

class TFakeTnvedManager final : public TInterfacedObject<IZRNTnvedManager3>
{
public:
    struct TEntry
    {
        QString name;
        QVariantMap record;
    };
    QHash<QString, TEntry> codes;
    QString exciseCode;         // the kind-3 answer; empty: the call fails
    QList<bool> nameMessages;   // the "show messages" of each name look-up
    QVariantMap countryRecord;  // the country row of every code; empty: none
    QStringList countriesAsked; // the countries of the country-row look-ups
    QList<int> ratesApplied;    // the mode flags of each rates application
    QString ratesWindowError;   // the rates window's failure text; empty: it opens
    QStringList features;       // "code:feature" pairs the code has

    int CheckCode(int, const QString &code, TDateTime, bool) override
    {
        return codes.contains(code) ? 0 : -1;
    }
    int CheckCodeName(int, const QString &code, TDateTime, QString *name, bool showMessage) override
    {
        nameMessages << showMessage;
        if (!codes.contains(code))
            return -1;
        *name = codes.value(code).name;
        return 0;
    }
    int CheckFeature(int, const QString &, const QString &) override { return 1; }
    HRESULT ShowRatesWindow(IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *,
                            const QString &, const QString &, int modeFlags) override
    {
        ratesApplied << modeFlags;
        if (ratesWindowError.isEmpty())
            return S_OK;
        SetLastErrorText(ratesWindowError);
        return E_FAIL;
    }
    HRESULT ShowItemRates(int, int, const QString &, const QString &, IZRNDataRecord *, IZRNDataRecord *, int,
                          const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT SelectPaymentType(int, int kind, const QString &, QString *paymentType) override
    {
        if (kind != 3 || exciseCode.isEmpty())
            return S_FALSE;
        *paymentType = exciseCode;
        return S_OK;
    }
    HRESULT GetTnvedRecord(int, const QString &code, IZRNDataRecord **record) override
    {
        *record = nullptr;
        // a code without a rate row: in the version, but no row of rates
        if (!codes.contains(code) || codes.value(code).record.isEmpty())
            return S_FALSE;
        *record = makeRecord(codes.value(code).record);
        return S_OK;
    }
    static IZRNDataRecord *makeRecord(const QVariantMap &values)
    {
        auto *table = new TDataSet;
        for (auto it = values.begin(); it != values.end(); ++it)
            table->FieldDefs().Add(it.key(), ftString, 50);
        table->CreateDataSet();
        table->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            table->FieldByName(it.key())->SetAsString(it.value().toString());
        table->Post();
        return MakeCom<TZRNDataRecord>(table, true).As<IZRNDataRecord>().Detach();
    }
    HRESULT GetTnvedCURecord(int, const QString &, const QString &, IZRNDataRecord **record) override
    {
        *record = nullptr;
        return S_FALSE;
    }
    HRESULT GetTnvedCCRecord(int, const QString &, const QString &country, IZRNDataRecord **record) override
    {
        countriesAsked << country;
        *record = countryRecord.isEmpty() ? nullptr : makeRecord(countryRecord);
        return *record ? S_OK : S_FALSE;
    }
    HRESULT HasSpecialDuty(int, const QString &, const QString &, TDateTime) override { return S_FALSE; }
    HRESULT HasFeature(int, const QString &code, const QString &feature) override
    {
        return features.contains(code + u':' + feature) ? S_OK : S_FALSE;
    }
};

// Installs a fake (or no service at all) for one test.
class TTnvedManagerInstall
{
public:
    explicit TTnvedManagerInstall(ComPtr<IZRNTnvedManager3> manager) : m_saved(TnvedManagerSource())
    {
        TnvedManagerSource() = [manager] { return manager; };
    }
    ~TTnvedManagerInstall() { TnvedManagerSource() = m_saved; }
    TTnvedManagerInstall(const TTnvedManagerInstall &) = delete;
    TTnvedManagerInstall &operator=(const TTnvedManagerInstall &) = delete;

private:
    TTnvedManagerSource m_saved;
};
