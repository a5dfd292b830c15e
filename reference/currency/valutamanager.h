// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "platform/modulekit/zrnmodule.h"
#include "reference/currency/currencyratesloader.h"
#include "reference/reference_global.h"
#include "services/python/scripthostintf.h"

#include <memory>

class Tdm_val;

inline constexpr GUID CLSID_ZRNValutaManager = MakeGUID("{A7A0A9DD-C0D0-4502-9AAF-5CD4CBF4FB4A}");

// "Модуль ведения курсов валют": owns the currency-rate module dm_val from
// its connection to its destruction, and offers the loading of a rate file
// (ICurrencyRatesLoader) and the rates the scripts ask for
// (IZRNCurrencyRates). Registered as the host class "TZRNValutaManager".
class REFERENCE_EXPORT TZRNValutaManager : public TZRNModule,
                                           public ICurrencyRatesLoader,
                                           public IZRNCurrencyRates
{
public:
    TZRNValutaManager();
    ~TZRNValutaManager() override;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // ICurrencyRatesLoader
    HRESULT AppendCurrencyRates(const QString &fileName, BOOL quiet) override;
    // IZRNCurrencyRates: the safe forms (a warning and 1 when a rate is missing)
    HRESULT GetCrossRate(const QString &from, const QString &to, const QDate &date, double *rate) override;
    HRESULT GetRate(const QString &code, const QDate &date, double *rate) override;

protected:
    HRESULT DoConnect() override;
    // Binds the archive and gives an empty one the sample rates of today.
    void OnServerStarted() override;
    bool TablesActive() override { return true; }
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    std::unique_ptr<Tdm_val> m_val;
};

// Registers "TZRNValutaManager" among the host's internal classes and the
// scripts' functions _system.calc_23, show_fmValuta, append_currency_rates
// and decldesk.set_currency_rate (once).
REFERENCE_EXPORT void RegisterValutaManagerClass();

// Fills an archive without rows with the illustrative rates of a few daily
// currencies dated `date` (resources/reference/currency/sample-rates.tsv);
// answers the number of rows written (0: the archive had rows already).
REFERENCE_EXPORT int FillSampleRates(Tdm_val *module, TDateTime date);
