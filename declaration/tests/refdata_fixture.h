// SPDX-License-Identifier: GPL-3.0-or-later
// A small reference database for the tests of the field rules: classifier
// rows by table, currency letters and rates, and the nomenclature's answers,
// installed as the rules' reference data and put back afterwards.
#pragma once

#include "declaration/model/declrefdata.h"

#include <QtCore/QHash>

// Swaps the callbacks of the shared DeclRefData() object for lambdas over this object's own
// containers, and puts the earlier set back in the destructor. Tests fill the public containers
// directly or through country() and row(). The lambdas capture this and read at call time, so data
// added after construction is seen by the next lookup. Nested instances must end in reverse order
// of creation, since each restores what it found.
class TTestRefData
{
public:
    TTestRefData() : m_saved(DeclRefData())
    {
        TDeclRefData &d = DeclRefData();
        d.SelectRows = [this](const QString &table, const QStringList &columns,
                              const QVariantList &values) -> std::optional<TRefRows> {
            // An unknown table gives nullopt, while a known one without a matching row gives an
            // empty list, so a rule can tell absent reference data from no match.
            if (!tables.contains(table))
                return std::nullopt;
            TRefRows rows;
            for (const QVariantMap &row : tables.value(table)) {
                bool match = true;
                // Values are compared as text, so a stored number 2 equals "2", and an absent
                // column equals an empty value. With no columns, every row matches.
                for (int i = 0; i < columns.size(); ++i)
                    match = match && row.value(columns[i]).toString() == values.value(i).toString();
                if (match)
                    rows.append(row);
            }
            return rows;
        };
        d.CurrencyLetter = [this](const QString &code) { return letters.value(code, code); };
        d.SameCurrency = [this](const QString &a, const QString &b) {
            // Both sides become letters first: "840" equals "usd", but 643 and 810 differ, being
            // RUB and RUR.
            return letters.value(a, a).compare(letters.value(b, b), Qt::CaseInsensitive) == 0;
        };
        // rates to the rouble, per unit
        d.CrossRate = [this](const QString &from, const QString &to, const QDate &) -> std::optional<double> {
            const auto rouble = [this](const QString &c) -> std::optional<double> {
                const QString letter = letters.value(c, c);
                if (letter == u"RUB" || c == u"643")
                    return 1.0;
                if (!rates.contains(letter))
                    return std::nullopt;
                return rates.value(letter);
            };
            const auto a = rouble(from), b = rouble(to);
            if (!a || !b)
                return std::nullopt;
            // USD to EUR gives 80 / 100 = 0.8. Code 810 becomes RUR, which has no rate until a
            // test adds one, so it gives nullopt.
            return *a / *b;
        };
        d.CountryRate = [this](const QString &, const QString &,
                               const QString &country) -> std::optional<QVariantMap> {
            // Notes each country asked for, in order; the answer is the same row whatever the
            // country.
            countryRateAsked << country;
            return countryRate;
        };
        d.CoefficientRows = [this](const QString &) -> std::optional<TRefRows> { return coefficients; };
        d.SpecialDutyCheck = {};
        d.CustomsOfficeName = [this](const QString &code, const QDate &) { return offices.value(code); };
    }
    ~TTestRefData() { DeclRefData() = m_saved; }
    // A copy would restore the saved data at its own end, while the installed lambdas still
    // pointed at the first object.
    TTestRefData(const TTestRefData &) = delete;
    TTestRefData &operator=(const TTestRefData &) = delete;

    void country(const QString &kod, const QString &abc2, const QString &name,
                 const QString &areas = QString(), double share = 2)
    {
        tables[QStringLiteral("Oksmt")].append({{QStringLiteral("KOD"), kod},
                                                {QStringLiteral("ABC2"), abc2},
                                                {QStringLiteral("KRNAIM"), name},
                                                {QStringLiteral("KOD_AR"), areas},
                                                {QStringLiteral("S_IMPORT"), share},
                                                {QStringLiteral("S_IMPORT21"), share}});
    }
    void row(const QString &table, const QVariantMap &values) { tables[table].append(values); }

    QHash<QString, TRefRows> tables;
    QHash<QString, QString> letters{{QStringLiteral("643"), QStringLiteral("RUB")},
                                    {QStringLiteral("810"), QStringLiteral("RUR")},
                                    {QStringLiteral("840"), QStringLiteral("USD")},
                                    {QStringLiteral("978"), QStringLiteral("EUR")}};
    QHash<QString, double> rates{{QStringLiteral("USD"), 80.0}, {QStringLiteral("EUR"), 100.0}};
    QHash<QString, QString> offices;
    QVariantMap countryRate;
    QStringList countryRateAsked;
    TRefRows coefficients;

private:
    TDeclRefData m_saved;
};
