// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/nomenclature/ratetexts.h"
#include "reference/reference_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class TDataSet;
class TField;
class TcdsQuery;

// The declared rates of goods items replaced by the nomenclature's base rates
// of their codes: one sign of the current goods row, or every sign of every
// goods row in one batch. The goods table has the declaration's goods fields
// (G32, G33, G34 and the rate fields it holds; those it lacks are skipped),
// the other-country table its rows (ND, G32, CODE, PRZ, CC, MIN, ...). Main
// thread only.

// The goods fields a sign replaces (empty for the signs left alone; sign 30
// is the other-country row).
REFERENCE_EXPORT const QStringList &GoodsRatesReplaceFields(int sign);

// The nomenclature's rate rows read once per code of a run.
class REFERENCE_EXPORT TGoodsRatesBaseRows
{
public:
    explicit TGoodsRatesBaseRows(int version);
    ~TGoodsRatesBaseRows();
    // The Tnved row of the code; null when the version lacks it.
    TDataSet *Row(const QString &code);
    int Version() const { return m_version; }

private:
    int m_version;
    QHash<QString, std::shared_ptr<TcdsQuery>> m_rows;
};

// The numeric country code of a goods item's G34 (already numeric, or the
// KOD of its OKSMT row); empty when unknown.
REFERENCE_EXPORT QString GoodsRatesCountryCode(const QString &g34);

// One sign of the current goods row. A code the version lacks changes
// nothing; an empty base value clears the field; a field that already holds
// the value is not written. Sign 29 takes the nomenclature's ECO when it has
// one. Sign 30 replaces the item's other-country rows by the nomenclature's
// row of its country of origin (none when there is none).
REFERENCE_EXPORT void ReplaceRateWithBase(int version, int sign, TDataSet *goods,
                                          TDataSet *goodsCountries = nullptr,
                                          TGoodsRatesBaseRows *rows = nullptr, const QString &nd = QString());

// After the question (remembered under its key), every sign 0..35 of every
// goods row, the goods table's changes applied in one batch and its position
// kept. Answers false when the user said No.
REFERENCE_EXPORT bool ReplaceAllRatesWithBase(int version, TDataSet *goods,
                                              TDataSet *goodsCountries = nullptr,
                                              const QString &nd = QString());
// The same without the question.
REFERENCE_EXPORT void ReplaceRatesOfAllGoods(int version, TDataSet *goods, TDataSet *goodsCountries = nullptr,
                                             const QString &nd = QString());

// The declared rates of goods items against the nomenclature: for every sign
// checked, the declared text and whether it is the base rate (0), one of the
// alternative rates (1) or neither (2). The nomenclature's texts are read
// once per code and country of origin, so each goods item is compared with
// its own country's other-country rate.
struct TGoodsRateMark
{
    QString Text;
    int Diff = 0;
    bool Other = false; // the nomenclature offers more than one rate of the sign
};

class REFERENCE_EXPORT TGoodsRatesAnalysis
{
public:
    TGoodsRatesAnalysis(int version, QList<int> signs);
    ~TGoodsRatesAnalysis();

    // The current row of the check dataset (the goods fields, G33, G34 and
    // CCMIN ... CCSIGN2); answers its mark (MODE): the worst Diff.
    int CompareRow(TDataSet *check, QHash<int, TGoodsRateMark> &marks);
    // Reads the nomenclature's rows of all the codes at once (their Tnved
    // rows, their other-country rows of every country and the version's
    // alternative rates), so the codes' texts are built without a statement
    // each. Codes not read here are read one by one when met.
    void ReadCodes(const QStringList &codes);
    // The nomenclature's texts of a sign: (text, 0 base / 1 alternative); none
    // for a sign the analysis does not check (it checks every sign when given none).
    const QList<QPair<QString, int>> &Texts(const QString &code, const QString &country, int sign);
    int CodesRead() const { return m_codesRead; }

private:
    struct TCodeTexts;
    TCodeTexts &gather(const QString &code, const QString &country);
    void gatherAlternatives(const QString &code, TCodeTexts &texts);
    void putBase(TCodeTexts &texts, const std::array<QString, 36> *base) const;
    void findKeyFields(const TDataSet *check);

    int m_version;
    QList<int> m_signs;
    QList<int> m_shown;                           // the signs of m_signs in 0..35, each once
    std::optional<std::array<bool, 36>> m_wanted; // the signs checked; none: every sign
    struct TCodeKey
    {
        QString Code, Country;
        bool operator==(const TCodeKey &other) const = default;
        friend size_t qHash(const TCodeKey &key, size_t seed)
        {
            return qHashMulti(seed, key.Code, key.Country);
        }
    };
    // The nomenclature rates of the analysis: per code (and country) the texts
    // of every sign, the version's base one and the alternatives, gathered
    // once per code while the window is open.
    QHash<TCodeKey, std::shared_ptr<TCodeTexts>> TNVEDRates;
    struct TDeclared
    {
        std::array<QString, 36> Texts;
        std::array<bool, 36> Known{};
    };
    // the values of the key fields, hashed as they are read
    struct TDeclaredKey
    {
        std::vector<QString> Values;
        size_t Hash = 0;
        bool operator==(const TDeclaredKey &other) const
        {
            return Hash == other.Hash && Values == other.Values;
        }
        friend size_t qHash(const TDeclaredKey &key, size_t) { return key.Hash; }
    };
    QHash<TDeclaredKey, TDeclared> m_declared;
    TDeclaredKey m_rowKey;               // the current row's, its strings reused row after row
    TDeclared *m_lastDeclared = nullptr; // the texts of the row before, in m_declared
    int m_codesRead = 0;
    // The fields of the check dataset that the declared texts of the checked
    // signs read (goods items alike in these declare the same texts), its G33
    // and G34; found again for another dataset or another count of fields.
    const TDataSet *m_keyOf = nullptr;
    int m_keyOfFieldCount = 0;
    std::vector<const TField *> m_keyFields;
    const TField *m_g33 = nullptr;
    const TField *m_g34 = nullptr;
    struct TRead;
    std::shared_ptr<TRead> m_read;
    TRateAbbrAnswerHash m_abbr; // the units' abbreviations read
};
