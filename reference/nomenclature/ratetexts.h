// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <functional>

class TDataSet;
struct IZRNDataRecord;

// The texts of duty rates and signs ("10% но не менее 0,5 евро за 1 кг") and
// the fixed vocabulary of the rate windows: sign numbers 0 to 35 with their
// captions and dative names, the combination signs, the Tnved field sets of
// each sign and the other members of the Eurasian Economic Union. The unit
// and value texts come from Tnvlook of `dm_tnved`. Main thread only.

inline constexpr int TnvSignCount = 36;
using TTnvRateTexts = std::array<QString, TnvSignCount>;
// The signs asked for, by sign.
using TTnvRateSigns = std::array<bool, TnvSignCount>;

// 37 captions: "Все признаки", then sign n at n + 1.
REFERENCE_EXPORT const QStringList &TnvSignCaptions();
// 36 dative names, by sign.
REFERENCE_EXPORT const QStringList &TnvSignNamesPo();
// ">", "+", "-", "<", "|", "~", ":".
REFERENCE_EXPORT const QStringList &TnvRateSigns();
// "051", "112", "398", "417".
REFERENCE_EXPORT const QStringList &EaeuCountryCodes();

REFERENCE_EXPORT extern const QStringList TnvFieldsEXP, TnvFieldsIMP, TnvFieldsAKC, TnvFieldsNDS,
    TnvFieldsNOPREF, TnvFieldsLICEXP, TnvFieldsLICIMP, TnvFieldsSAFETY, TnvFieldsIMPDEMP, TnvFieldsREG,
    TnvFieldsFEES, TnvFieldsMARK, TnvFieldsECO, TnvFieldsPREF92, TnvFieldsTRACE, TnvFieldsPENEXP,
    TnvFieldsPENIMP;

// What a goods code without a rate row reads, for every sign that is filled:
// never a rate of its own (no "Беспошлинно" made up from empty fields).
REFERENCE_EXPORT QString NoRateText();

REFERENCE_EXPORT bool IsRussiaOrEmpty(const QString &country);
// 1, 2, 3 become 24, 25, 26 for a country other than Russia.
REFERENCE_EXPORT int SignForCountry(int sign, const QString &country);
REFERENCE_EXPORT void FillSignList(QStringList &list, bool withValues);
REFERENCE_EXPORT void FillEaeuCountries(QStringList &list);

REFERENCE_EXPORT QString SignPhrase(const QString &sign);
// ABBR of the Tnvlook row (sign, code); the default when there is none.
REFERENCE_EXPORT QString LookupAbbr(int sign, const QString &code, const QString &defaultText);
// The answers of LookupAbbr kept by TRateAbbrAnswers, by its arguments.
struct TRateAbbrQuestion
{
    int Sign = 0;
    QString Code, DefaultText;
    bool operator==(const TRateAbbrQuestion &) const = default;
    friend size_t qHash(const TRateAbbrQuestion &q, size_t seed)
    {
        return qHashMulti(seed, q.Sign, q.Code, q.DefaultText);
    }
};
using TRateAbbrAnswerHash = QHash<TRateAbbrQuestion, QString>;
// While one lives on this thread, LookupAbbr answers from the given answers
// (and keeps there those it reads): a pass over many rates of one
// nomenclature reads each unit once. The owner of the answers forgets them
// when the nomenclature may have changed.
class REFERENCE_EXPORT TRateAbbrAnswers
{
public:
    explicit TRateAbbrAnswers(TRateAbbrAnswerHash &answers);
    ~TRateAbbrAnswers();
    TRateAbbrAnswers(const TRateAbbrAnswers &) = delete;
    TRateAbbrAnswers &operator=(const TRateAbbrAnswers &) = delete;

private:
    TRateAbbrAnswerHash *m_previous;
};
REFERENCE_EXPORT QString FormatRate(int sign, const QString &rate, const QString &unitCode);
REFERENCE_EXPORT QString BuildRateText(int sign, const QString &rate, const QString &rateUnit,
                                       const QString &rate2, const QString &rate2Unit, const QString &rate3,
                                       const QString &rate3Unit, const QString &pref, const QString &sign1,
                                       const QString &sign2, const QString &country,
                                       const QString &paymentCode, const QString &defaultText);

// One sign from the current row of a Tnved or TnvedCU table. A required
// field the table lacks raises the data layer's error.
REFERENCE_EXPORT QString RateTextFromTable(TDataSet *table, int sign, const QString &country);
// The same without failing: false (and an empty text) when the table lacks a
// field the text needs.
REFERENCE_EXPORT bool TryRateTextFromTable(TDataSet *table, int sign, const QString &country, QString &text);
// Sign 30 from the current row of TnvedCC; "Нет" for no table or another sign.
REFERENCE_EXPORT QString RateTextFromCCTable(TDataSet *table, int sign);
// The texts of one code; only the entries of its signs are written (with
// `signs`, only those of the signs asked for). A table without a row gives
// NoRateText() for each of them.
REFERENCE_EXPORT void FillRateTexts(TDataSet *table, TDataSet *ccTable, TTnvRateTexts &texts,
                                    const QString &country, const TTnvRateSigns *signs = nullptr);
// The same over a row read some other way: `row` answers a field's text by
// its name (optional: an empty text when the row lacks it, else the data
// layer's error), `ccRow` the other-country row's (empty: no such row).
using TTnvRateReader = std::function<QString(const char *name, bool optional)>;
REFERENCE_EXPORT void FillRateTextsFromReaders(const TTnvRateReader &row, const TTnvRateReader &ccRow,
                                               TTnvRateTexts &texts, const QString &country,
                                               const TTnvRateSigns *signs = nullptr);
// One sign (not 30) from a row read through a reader as above.
REFERENCE_EXPORT QString RateTextFromReader(int sign, const QString &country, const TTnvRateReader &row);
// The fields the text of one sign (not 30) reads from its row, each with
// whether it may be missing. The text asks for these and no others whatever
// the row holds, so rows alike in them have the same text.
struct TRateTextField
{
    QString Name;
    bool Optional = false;
    bool operator==(const TRateTextField &) const = default;
};
REFERENCE_EXPORT QList<TRateTextField> RateTextFields(int sign, const QString &country);
// No record, or a record without a row.
REFERENCE_EXPORT bool TnvRecordHasNoRow(IZRNDataRecord *record);
// The same over records (IZRNDataRecord3 for the optional fields); the
// other-countries record answers sign 30.
REFERENCE_EXPORT QString RateTextFromRecord(int sign, IZRNDataRecord *record, const QString &country);
REFERENCE_EXPORT void FillRateTextsFromRecords(IZRNDataRecord *record, IZRNDataRecord *ccRecord,
                                               TTnvRateTexts &texts, const QString &country);
