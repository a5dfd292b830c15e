// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/data_global.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_variants.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QPointer>

#include <memory>

// Database services shared by many windows: the exchange alias on a second
// database, lookups through the database manager, and the currency-rate
// lookup over the rates table VALUTA. Main thread only.

// A connection alias on a database that the manager opens on demand from a
// configuration (by default one SQLite file). From a successful construction
// to its destruction the manager keeps that database registered under
// ExchangeName(); destruction closes it. The caller owns the alias.
class DATA_EXPORT TExchangeAlias : public TZRNAlias
{
    Q_OBJECT
public:
    // `configuration` is the database configuration (an IZRNConfig) handed to
    // the manager; `server` the host's server object.
    TExchangeAlias(IDBManager2 *manager, IUnknown *configuration, IZRNServer2 *server);
    ~TExchangeAlias() override;

    IDBManager2 *Manager() const { return m_manager.get(); }
    const QString &ExchangeName() const { return m_exchangeName; }
    const QString &ExchangeGuid() const { return m_exchangeGuid; }

    // A client table on the same table in the exchange database (created
    // there when asked), its fields and indexes from the description; none
    // when the manager gives no dataset. The caller owns the table.
    std::unique_ptr<TcdsTable> OpenTable(IZRNDataset *table, bool create);

private:
    ComPtr<IDBManager2> m_manager;
    QString m_exchangeName;
    QString m_exchangeGuid;
};

// An exchange alias on the SQLite file (or on the configuration, when given),
// connected when asked; none when the host offers no manager or server, or
// the manager cannot open the database.
DATA_EXPORT std::unique_ptr<TExchangeAlias> CreateExchangeAlias(const QString &fileName, bool connect,
                                                                IUnknown *configuration = nullptr);
// An exchange alias on a database given by its configuration lines
// ("type=BDE", "Каталог=<folder>"), connected when asked; none as above.
DATA_EXPORT std::unique_ptr<TExchangeAlias> CreateExchangeAliasOn(const QStringList &configuration,
                                                                  bool connect);
// A second alias on the configuration of the alias's database; none when
// the server does not give it.
DATA_EXPORT std::unique_ptr<TExchangeAlias> CloneExchangeAlias(TZRNAlias *alias);

// --- lookups through the database manager ---

// `result` gets the default, then the manager's value when it finds one.
DATA_EXPORT void ServerLookup(const QString &tableName, const QString &resultField, const QString &keyFields,
                              QVariant &result, const QVariant &defaultValue, const TVarRecArray &keyValues);
// A read-only table of the rows with those key values (the leading key
// fields), all rows fetched at once; none on failure. The caller owns it.
DATA_EXPORT std::unique_ptr<TcdsTable> OpenKeySubset(TZRNAlias *alias, const QString &tableName,
                                                     const QString &keyFields, const TVarRecArray &keyValues);
DATA_EXPORT QString GetFieldTextDef(const TField *field, const QString &defaultText);
// The non-empty texts of the named fields, in that order, joined.
DATA_EXPORT QString JoinFieldTexts(const TDataSet *dataSet, const QString &separator,
                                   const QStringList &names);
DATA_EXPORT QVariant LookupArgToVariant(const TVarRec &arg);
DATA_EXPORT QVariant LookupArgsToVariantArray(const TVarRecArray &args);

// --- currency codes and rates ---
// Codes are texts (numeric "643" or letter "RUB"); a date below 1 is no date.

class DATA_EXPORT EValutaException : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

class DATA_EXPORT EValutaNotFound : public EValutaException
{
public:
    using EValutaException::EValutaException;
};

struct TValutaInfo
{
    QString Code;
    TDateTime Date = 0;
    double Rate = 0;
    int Units = 0;
    // -1, 0 or 1: this rate against the next older one (0 when not asked or none older).
    qint8 Sign = 0;
};

// Where the lookups find their tables: the alias of the working database
// (table VALUTA) and the currency classifier Valname (KOD, BUK). Both are
// borrowed; the declaration and reference-data modules set them.
DATA_EXPORT void SetCurrencyTables(TZRNAlias *dataConnection, TcdsTable *valname);

DATA_EXPORT QString CurrencyCodeByLetter(const QString &letterCode);
DATA_EXPORT QString CurrencyLetterByCode(const QString &numericCode);
DATA_EXPORT QString GetCurrencyNumericCode(const QString &code, const QString &defaultCode);
DATA_EXPORT QString GetCurrencyLetterCode(const QString &code, const QString &defaultCode);
DATA_EXPORT bool SameCurrency(const QString &code1, const QString &code2);
// The latest rate dated within `windowDays` up to and including the date
// (a stored KOL of 0 as 1 unit); with `withSign` also how it moved against
// the next older rate of the window. `info` is untouched when none is found.
DATA_EXPORT bool FindCurrencyRate(const QString &numericCode, TValutaInfo &info, int windowDays,
                                  TDateTime date, bool withSign = false);
// The rate as quoted (for Units units); raises EValutaException for no date
// and EValutaNotFound for a missing rate, a rate that is not above 0 or a
// letter code the classifier does not know (only an empty code is the rouble).
DATA_EXPORT double CurrencyRate(const QString &code, TDateTime date);
// CurrencyRate; on failure the user is warned and the error passes on, so a
// calculation never goes on with a made-up rate.
DATA_EXPORT double GetCurrencyRate(const QString &code, TDateTime date);
// Units of the rate found, else 1.
DATA_EXPORT int GetCurrencyUnits(const QString &code, TDateTime date);
DATA_EXPORT QString FormatCurrencyRate(const QString &code, TDateTime date);
DATA_EXPORT double RatePerUnit(const QString &numericCode, TDateTime date);
// How many units of code 2 one unit of code 1 is worth; empty codes are the
// national currency. Raises as CurrencyRate; no date is an error only when
// the two are not both the rouble.
DATA_EXPORT double CrossRate(const QString &code1, const QString &code2, TDateTime date);
// CrossRate; on failure the user is warned and the error passes on.
DATA_EXPORT double GetCrossRate(const QString &code1, const QString &code2, TDateTime date);
DATA_EXPORT double ConvertAmount(const QString &codeFrom, const QString &codeTo, TDateTime date,
                                 double amount);
DATA_EXPORT QString FormatConvertedAmount(const QString &codeFrom, const QString &codeTo, int decimals,
                                          bool blankZero, TDateTime date, double amount);
