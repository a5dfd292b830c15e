// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "data/services/zrn_dbtools.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <memory>

class TcdsQuery;
class TcdsTable;
class TZRNAlias;
class TSchema;
class TZRNEvent;

// The currency-rate module: the archive of official rates `Valuta` (one row
// per currency and date, on "Данные") and the currency classifier `Valname`
// (on "Справочники", cached: the rate columns it shows for one viewing date
// never reach the database). One instance, `dm_val`, made by the currency
// module; owns its aliases and tables. Main thread.
class REFERENCE_EXPORT Tdm_val : public Tzrndm
{
    Q_OBJECT
public:
    // `schema`: where the table structure comes from (the embedded one when null).
    explicit Tdm_val(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdm_val() override;

    TZRNAlias *data_conn = nullptr;
    TZRNAlias *nsi_conn = nullptr;
    TcdsTable *Valuta = nullptr;
    TcdsTable *Valname = nullptr;

    // Binds both aliases and Valuta to the host (the table list, the
    // aliases' registry), makes the currency lookups read this archive and
    // follows "SERVERSTARTED" with BindValutaProvider. Steps the host does
    // not offer are skipped.
    void Connect(IUnknown *server);
    // Valuta's provider from the DB manager's table of that name; nothing
    // without a manager or such a table.
    void BindValutaProvider();
    // Opens Valname with cached updates over the provider of table "Valname";
    // a failed request leaves it closed, without a message.
    void OpenValname();

    // More than 10 rates dated on the day.
    bool HasRatesForDate(TDateTime date);
    // The rate of the code (matched unchanged) valid on the date: the newest
    // row on or before it and less than `days` days older; `info` is left
    // as it was when there is none. The rouble needs no row.
    bool FindRate(const QString &code, TValutaInfo &info, TDateTime date, bool withSign, int days);
    // Date, KOL, OKURS and SIGN of every Valname row for the date (cleared
    // where no rate is found); the current row stays.
    void RefreshCurrentRates(TDateTime date);
    // Replaces the rate of the code and date.
    void SetRate(const QString &code, int units, TDateTime date, double rate);
    // Removes every rate of that calendar day, whatever its time.
    void DeleteRatesOfDay(TDateTime date);

    // Mode 0: gtd.valuta.download_and_update_rates(date), 2: year_rates(date);
    // other modes do nothing. Script errors propagate.
    void DownloadRates(int mode, TDateTime date);
    // gtd.valuta.update_db_currency(fileName). Script errors propagate.
    void LoadRateFile(const QString &fileName);
    // Unpacks the zip archive into a fresh private folder and loads each
    // .dbf of it. Only plain file names are taken from the archive; the
    // names of the files loaded come back in `loaded` when asked.
    void LoadRateArchive(const QString &zipFileName, QStringList *loaded = nullptr);

private:
    ComPtr<IUnknown> m_server;
    ComPtr<TZRNEvent> m_started;
};

// A query on the archive's alias for a text whose names are quoted as the
// table was made ("VALUTA", "KOD", ...): PostgreSQL folds unquoted names to
// lower case. The caller owns it.
REFERENCE_EXPORT std::unique_ptr<TcdsQuery> ValutaQuery(TcdsTable *table);

// The one currency-rate module (null until made). Borrowed: its maker owns it.
REFERENCE_EXPORT extern Tdm_val *dm_val;

// --- the currency functions, called by name across the system ---
// Codes are texts (digital "840" or letter "USD"); a date below 1 is no date.
// The rule is the one of the database helpers (CurrencyRate, CrossRate).

REFERENCE_EXPORT bool FindValutaInfo(const QString &code, TValutaInfo &info, bool withSign, TDateTime date,
                                     int days);
REFERENCE_EXPORT void ValutaCodeByLetter(const QString &letterCode, QString &code);
REFERENCE_EXPORT void ValutaLetterByCode(const QString &code, QString &letterCode);
REFERENCE_EXPORT void ValutaDigitalCode(const QString &code, QString &digitalCode);
REFERENCE_EXPORT void ValutaLetterCode(const QString &code, QString &letterCode);
REFERENCE_EXPORT bool SameValutaCode(const QString &code1, const QString &code2);
// The rate as quoted for its units; raises EValutaException (no date) or
// EValutaNotFound (no rate, a rate not above 0, an unknown letter code).
REFERENCE_EXPORT double GetValutaRate(const QString &code, TDateTime date);
// GetValutaRate; on its two errors a warning the user can silence for the
// run, and 1.
REFERENCE_EXPORT double GetValutaRateSafe(const QString &code, TDateTime date);
// Roubles per unit of code1 over roubles per unit of code2.
REFERENCE_EXPORT double CalcCrossRate(const QString &code1, const QString &code2, TDateTime date);
REFERENCE_EXPORT double CalcCrossRateSafe(const QString &code1, const QString &code2, TDateTime date);
