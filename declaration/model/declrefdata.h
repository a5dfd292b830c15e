// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/com/comptr.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// What the declaration's field rules ask of the reference data and of the
// subsystems built later: the classifiers of the reference database, the
// currency rates, the commodity nomenclature and the payment calculation.
// Each is a handler; the program's own answers are installed at start (the
// classifiers read the database "Справочники" through dm.nsi_conn, the rates
// the working database), tests install their own. A handler that cannot answer
// (no classifier, no service) says so once in the host log and the rule keeps
// the value as typed. Main thread only.

// Rows of a classifier: column name (upper case) -> value.
using TRefRows = QList<QVariantMap>;

struct DECLARATION_EXPORT TDeclRefData
{
    // The rows of the classifier table whose columns equal the values (all
    // compared as texts); nullopt when the classifier cannot be read.
    std::function<std::optional<TRefRows>(const QString &table, const QStringList &columns,
                                          const QVariantList &values)>
        SelectRows;
    // How many units of `to` one unit of `from` is worth on the date; nullopt
    // when there is no rate (the rate services warn themselves).
    std::function<std::optional<double>(const QString &from, const QString &to, const QDate &date)> CrossRate;
    // The letter code of a currency (a numeric code is replaced; an unknown
    // code comes back as it is) and whether two codes denote one currency.
    std::function<QString(const QString &code)> CurrencyLetter;
    std::function<bool(const QString &a, const QString &b)> SameCurrency;
    // The customs office's name valid on the date; empty when there is none.
    std::function<QString(const QString &code, const QDate &date)> CustomsOfficeName;

    // --- the commodity nomenclature (IZRNTnvedManager3); nullopt: no manager ---
    // The country rate of a commodity code for a country (numeric code):
    // MIN, MAX, TYPEMIN, TYPEMAX, SIGN, SIGN2, MIN2, TYPEMIN2; an empty map when none.
    std::function<std::optional<QVariantMap>(const QString &version, const QString &goodsCode,
                                             const QString &country)>
        CountryRate;
    // The coefficient rows of a commodity code: TYPEMIN, DBEGIN, DEND, MIN, PREF, DOC_N, DOC_D.
    std::function<std::optional<TRefRows>(const QString &goodsCode)> CoefficientRows;
    // The special-duty check (0: a special duty applies).
    std::function<std::optional<int>(const QString &version, const QString &goodsCode, const QString &country,
                                     const QDate &calcDate)>
        SpecialDutyCheck;
    // The country code of a customs office; nullopt when unknown.
    std::function<std::optional<QString>(const QString &office)> CustomsOfficeCountry;
};

struct IZRNTnvedManager3;
struct IZRNDataRecord;

// The nomenclature service the application offers (IZRNTnvedManager3 of
// dm's server); null when there is none. Tests install their own source.
using TTnvedManagerSource = std::function<ComPtr<IZRNTnvedManager3>()>;
DECLARATION_EXPORT TTnvedManagerSource &TnvedManagerSource();
DECLARATION_EXPORT ComPtr<IZRNTnvedManager3> DeclTnvedManager();
// The current row of a record as column name (upper case) -> text; empty
// for no record or no row.
DECLARATION_EXPORT QVariantMap RecordValues(IZRNDataRecord *record);

// The handlers in use; set a member to install one.
DECLARATION_EXPORT TDeclRefData &DeclRefData();

// While it lives, the classifier rows the rules ask are read once for each
// table, columns and values: for work that writes many goods items at once
// (each item's rules look up the same country and preference rows) and
// writes no reference data itself; DeclTnvedManager answers the service it
// found first. The handler of before comes back at its end. Main thread.
class DECLARATION_EXPORT TDeclRefRowsCache
{
public:
    TDeclRefRowsCache();
    ~TDeclRefRowsCache();
    TDeclRefRowsCache(const TDeclRefRowsCache &) = delete;
    TDeclRefRowsCache &operator=(const TDeclRefRowsCache &) = delete;

private:
    decltype(TDeclRefData::SelectRows) m_saved;
    bool m_installed = false;
};
// The program's own handlers (classifiers on dm.nsi_conn, the rates and
// currencies of the data layer, the coefficient rows of the nomenclature).
DECLARATION_EXPORT void InstallDefaultDeclRefData();

// One classifier look-up.
struct DECLARATION_EXPORT TRefValue
{
    enum TState { Found, NotFound, Missing } state = Missing;
    QVariantMap row;
    bool found() const { return state == Found; }
    bool missing() const { return state == Missing; }
    QString text(const char *column) const;
};

// The first row of `table` whose columns equal the values. Missing says so
// once per table in the host log.
DECLARATION_EXPORT TRefValue RefLookup(const QString &table, const QStringList &columns,
                                       const QVariantList &values);
DECLARATION_EXPORT TRefValue RefLookup(const QString &table, const QString &column, const QVariant &value);

// --- countries (classifier Oksmt) ---
// A country by its 3-digit KOD or its 2-letter ABC2 code.
DECLARATION_EXPORT TRefValue FindCountry(const QString &code);
// The unit of measure (classifier Edizm) of the code KOD.
DECLARATION_EXPORT TRefValue FindUnit(const QString &code);
// The country whose short name KRNAIM is the text.
DECLARATION_EXPORT TRefValue FindCountryByName(const QString &name);
// The area code occurs in the country's KOD_AR text.
DECLARATION_EXPORT bool CountryAreaContains(const QString &country, const QString &area);

// --- currencies and rates (through the handlers) ---
DECLARATION_EXPORT std::optional<double> RefCrossRate(const QString &from, const QString &to,
                                                      const QDate &date);
DECLARATION_EXPORT QString RefCurrencyLetter(const QString &code);
DECLARATION_EXPORT bool RefSameCurrency(const QString &a, const QString &b);
// The amount converted at the date, with at most `decimals` decimals (no
// trailing zeros), blank for zero; nullopt without a rate.
DECLARATION_EXPORT std::optional<QString> ConvertAmountText(const QString &from, const QString &to,
                                                            const QDate &date, double amount, int decimals);
// A number as the rules write it: at most `decimals` decimals, no trailing
// zeros, blank for zero when asked.
DECLARATION_EXPORT QString FormatAmount(double value, int decimals, bool blankZero);
// One line in the host log per service (or classifier) and run.
DECLARATION_EXPORT void LogMissingReference(const QString &what);
