// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/ratetexts.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_recordintf.h"
#include "data/services/zrn_dbtools.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/dberrors.h"
#include "reference/nomenclature/dm_tnved.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <charconv>
#include <functional>

// Turns the rate fields of a nomenclature or goods row into the text shown for each sign. The
// entry points wrap their source, a dataset or a record, in a reader that gives a field's text by
// name, or take such a reader from the caller. RateTextFromFields chooses the field names for a
// sign and BuildRateText words the values; RateFillTexts runs this over the signs of a whole row.
// Unit and value abbreviations come from Tnvlook through LookupAbbr, which remembers answers for
// the thread while a TRateAbbrAnswers object is alive.
const QStringList TnvFieldsEXP{"EXP",     "EXPEDI", "EXPCODE", "EXP2",    "EXPEDI2",
                               "EXPSIGN", "EXP3",   "EXPEDI3", "EXPSIGN2"};
const QStringList TnvFieldsIMP{"IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMPSIGN", "IMP3", "IMPEDI3", "IMPSIGN2"};
const QStringList TnvFieldsAKC{"AKC",  "AKC2",    "AKCSIGN",  "AKCEDI", "AKCEDI2",
                               "AKC3", "AKCEDI3", "AKCSIGN2", "AKCCODE"};
const QStringList TnvFieldsNDS{"NDS", "NDSEDI"};
const QStringList TnvFieldsNOPREF{"NOPREF"};
const QStringList TnvFieldsLICEXP{"LICEXP"};
const QStringList TnvFieldsLICIMP{"LICIMP"};
const QStringList TnvFieldsSAFETY{"SAFETY"};
const QStringList TnvFieldsIMPDEMP{"IMPDEMP",     "IMPDEMP2", "IMPDEMPSIGN", "IMPDEMPEDI",
                                   "IMPDEMPEDI2", "STUFF",    "STUFF1"};
const QStringList TnvFieldsREG{"REG"};
const QStringList TnvFieldsFEES{"FEES", "FEESEDI"};
const QStringList TnvFieldsMARK{"MARK"};
const QStringList TnvFieldsECO{"ECO"};
const QStringList TnvFieldsPREF92{"PREF92"};
const QStringList TnvFieldsTRACE{"TRACE", "TRACEEDI"};
const QStringList TnvFieldsPENEXP{"PENEXP"};
const QStringList TnvFieldsPENIMP{"PENIMP"};

namespace {

// Reads a field's text by name; `optional` fields may be missing (empty then).
using TRateFieldReader = std::function<QString(const char *name, bool optional)>;

const QString s_rateRussia = QStringLiteral("643");
const QString s_rateDutyFree = QStringLiteral("Беспошлинно");
const QString s_rateNo = QStringLiteral("Нет");

// Text that the parser rejects with EZRNError counts as 0, so the callers' tests against 0 treat
// it like a zero rate.
double RateNum(const QString &text)
{
    // digits alone (the class bits, most rates) read without the locale
    const QString t = text.trimmed();
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Nine digits are the limit because 999999999 still fits an int, while ten digits may not.
    if (!t.isEmpty() && t.size() <= 9 && std::all_of(t.cbegin(), t.cend(), digit))
        return double(t.toInt());
    // digits, a point or a comma and digits (the other rates) as the locale
    // reads them, without its parser: its decimal point joins the fraction,
    // another character ends the number (leading zeros are left to the parser)
    qsizetype point = t.indexOf(u'.');
    // A comma is looked for only when there is no point. In "1.234,5" the point is taken, the rest
    // is then not all digits, and the text goes to the parser.
    if (point < 0)
        point = t.indexOf(u',');
    const qsizetype fraction = t.size() - point - 1;
    // At most nine digits on each side and one separator make 19 characters, which fit the buffer
    // of 20 below. "0.5" passes because its zero stands alone, while "05.5" is left to the parser.
    if (point > 0 && point <= 9 && fraction > 0 && fraction <= 9 && (point == 1 || t.front() != u'0') &&
        std::all_of(t.cbegin(), t.cbegin() + point, digit) &&
        std::all_of(t.cbegin() + point + 1, t.cend(), digit)) {
        // Under a locale with a decimal comma "12.5" gives 12 and "12,5" gives 12.5.
        if (QLocale().decimalPoint() != t.at(point))
            return double(QStringView(t).first(point).toInt());
        char ascii[20];
        // std::from_chars knows only a point as the decimal separator, whatever the locale, so the
        // separator is written as one. It takes the end of the text as an argument, and no closing
        // zero is needed.
        for (qsizetype i = 0; i < t.size(); ++i)
            ascii[i] = i == point ? '.' : char(t.at(i).unicode());
        double value = 0;
        std::from_chars(ascii, ascii + t.size(), value);
        return value;
    }
    try {
        return LeadingNumberToFloat(text.trimmed());
    } catch (const EZRNError &) {
        return 0;
    }
}

// The preference values that leave a rate unmarked: the rate is shown without any preference
// phrase.
bool RateInP3(const QString &pref)
{
    return pref.isEmpty() || pref == QStringLiteral("О") || pref == QStringLiteral("ОО");
}

// Adds the one value with which a zero import rate is still shown as a rate instead of being
// replaced by the conditional phrase.
bool RateInP4(const QString &pref)
{
    return RateInP3(pref) || pref == QStringLiteral("С");
}

// For these preferences the VAT rate itself stays in force and the preference is only mentioned;
// for others outside RateInP3 the text shows 0% with the rate in brackets.
bool RateInPV(const QString &pref)
{
    static const QStringList vat{"З", "К", "Л", "М", "Н", "ЛД", "ЛК", "ЛМ", "ЛП", "ЛС", "ПЖ", "ЛО", "ЛЯ"};
    return vat.contains(pref);
}

// The phrase brings its own spaces: "5%", the sign ">" and a second rate formatted as "2 X" give
// "5% но не менее 2 X".
QString RateJoin(int sign, const QString &text, const QString &combination, const QString &rate,
                 const QString &unit)
{
    return (text + SignPhrase(combination) + FormatRate(sign, rate, unit)).trimmed();
}

QString RateWithPaymentCode(const QString &text, const QString &paymentCode)
{
    return paymentCode.isEmpty() ? text
                                 : QStringLiteral("%1 (с указанием кода платежа %2)").arg(text, paymentCode);
}

QString RateCountryName(const QString &country)
{
    QVariant name;
    // a country the classifier does not know is shown by its code
    ServerLookup(QStringLiteral("OKSMT"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), name, country,
                 {TVarRec(country)});
    return name.toString();
}

// Steps 2 to 4 of the import duty: a conditional preference alone, or the
// rate with its joins and the preference phrase.
QString RateImportText(int sign, const QString &rate, const QString &rateUnit, const QString &rate2,
                       const QString &rate2Unit, const QString &rate3, const QString &rate3Unit,
                       const QString &pref, const QString &sign1, const QString &sign2)
{
    // The rate and its joins are left out altogether here: rate "0" with a preference X gives only
    // the bracketed phrase about X.
    if (RateNum(rate) == 0 && !RateInP4(pref))
        return QStringLiteral("(условно по преф. \"%1\")").arg(pref);
    QString t = FormatRate(sign, rate, rateUnit);
    // The second join is nested in the first, so sign2 without sign1 adds nothing. The export duty
    // and excise branches of BuildRateText test the two signs separately.
    if (!sign1.isEmpty()) {
        t = RateJoin(sign, t, sign1, rate2, rate2Unit);
        // A sign2 with a zero third rate adds nothing, so a filled sign alone does not lengthen
        // the text.
        if (!sign2.isEmpty() && RateNum(rate3) != 0)
            t = RateJoin(sign, t, sign2, rate3, rate3Unit);
    }
    if (!RateInP3(pref)) {
        if (pref == QStringLiteral("С"))
            t = QStringLiteral("%1 (с указанием преф. \"%2\")").arg(t, pref);
        else
            t = QStringLiteral("%1 (условно по преф. \"%2\")").arg(t, pref);
    }
    return t;
}

// The text of one sign from the fields of one row.
QString RateTextFromFields(int sign, const QString &country, const TRateFieldReader &f)
{
    // A null name means that the sign has no such part, and BuildRateText gets an empty text for
    // it. The fields are read as arguments of one call, whose order C++ leaves open, so a reader
    // must not rely on the sequence of names. The payment code field is optional wherever it is
    // named.
    const auto rate = [&](int s, const char *r, const char *u, const char *r2, const char *u2, const char *r3,
                          const char *u3, bool optional3, const char *pref, const char *s1, const char *s2,
                          bool optionalS2, const char *payment, const QString &def) {
        return BuildRateText(s, f(r, false), u ? f(u, false) : QString(), r2 ? f(r2, false) : QString(),
                             u2 ? f(u2, false) : QString(), r3 ? f(r3, optional3) : QString(),
                             u3 ? f(u3, optional3) : QString(), pref ? f(pref, false) : QString(),
                             s1 ? f(s1, false) : QString(), s2 ? f(s2, optionalS2) : QString(), QString(),
                             payment ? f(payment, true) : QString(), def);
    };
    // The field's value goes into the unit slot, not the rate slot, because the default branch of
    // BuildRateText looks up its unit argument as the code. A REG of "1" thus asks for the
    // abbreviation of code "1" under sign 21.
    const auto value = [&](int s, const QString &code) {
        return BuildRateText(s, {}, code, {}, {}, {}, {}, {}, {}, {}, {}, {}, s_rateNo);
    };
    switch (sign) {
    case 0:
        return rate(0, "EXP", "EXPEDI", "EXP2", "EXPEDI2", "EXP3", "EXPEDI3", false, nullptr, "EXPSIGN",
                    "EXPSIGN2", false, nullptr, s_rateDutyFree);
    case 1:
        // For a country such as "112" the sign becomes 24 and an empty rate reads "Ставка ТС"
        // instead of duty free. The third rate, its unit and the second sign may be missing from
        // the row without an error.
        return rate(SignForCountry(1, country), "IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMP3", "IMPEDI3", true,
                    "IMPPREF", "IMPSIGN", "IMPSIGN2", true, nullptr,
                    IsRussiaOrEmpty(country) ? s_rateDutyFree : QStringLiteral("Ставка ТС"));
    case 2:
        return rate(SignForCountry(2, country), "AKC", "AKCEDI", "AKC2", "AKCEDI2", "AKC3", "AKCEDI3", false,
                    nullptr, "AKCSIGN", "AKCSIGN2", false, "AKCCODE", s_rateNo);
    case 3:
        // NDSEDI is passed as the preference, not as a unit: the VAT branch adds the percent sign
        // itself.
        return rate(SignForCountry(3, country), "NDS", nullptr, nullptr, nullptr, nullptr, nullptr, false,
                    "NDSEDI", nullptr, nullptr, false, nullptr, s_rateNo);
    case 4:
        return rate(4, "DEPOSIT", "DEPOSITEDI", nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr,
                    nullptr, false, nullptr, s_rateNo);
    case 19:
        return rate(19, "IMPDEMP", "IMPDEMPEDI", "IMPDEMP2", "IMPDEMPEDI2", nullptr, nullptr, false, nullptr,
                    "IMPDEMPSIGN", nullptr, false, nullptr, s_rateNo);
    case 22:
        return rate(22, "FEES", "FEESEDI", nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr,
                    nullptr, false, nullptr, s_rateNo);
    case 29:
        return BuildRateText(29, f("ECO", true), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, s_rateNo);
    case 14:
    case 27: {
        // KLASS holds both permit signs as bits: 1 is sign 14 and 2 is sign 27. A value of 3 gives
        // "1" for both, a value of 2 gives "0" for sign 14 and "1" for sign 27.
        const int klass = int(RateNum(f("KLASS", false)));
        const int bit = sign == 14 ? 1 : 2;
        return value(sign, (klass & bit) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    default:
        break;
    }
    static const std::pair<int, const char *> valueFields[] = {
        {5, "NOPREF"},  {6, "LICEXP"},   {7, "LICIMP"},  {8, "KVOTAEXP"}, {9, "KVOTAIMP"},
        {11, "SAFETY"}, {12, "STRATEG"}, {13, "DOUBLE"}, {21, "REG"},     {28, "MARK"},
        {32, "PREF92"}, {33, "TRACE"},   {34, "PENEXP"}, {35, "PENIMP"}};
    for (const auto &[s, name] : valueFields)
        if (s == sign)
            return value(sign, f(name, false));
    // A sign with no branch and no entry above gives an empty text without reading a field. Sign
    // 30 is among them, as its fields lie in another row and RateOtherCountriesText reads them.
    return QString();
}

// Sign 30 from a row of TnvedCC.
QString RateOtherCountriesText(const TRateFieldReader &f)
{
    // MIN is the main rate, MAX the second and MIN2 the third. The preference stays empty, so a
    // zero rate is shown as a rate and no preference phrase is added.
    return BuildRateText(30, f("MIN", false), f("TYPEMIN", false), f("MAX", false), f("TYPEMAX", false),
                         f("MIN2", false), f("TYPEMIN2", false), QString(), f("SIGN", false),
                         f("SIGN2", false), f("CC", false), QString(), s_rateNo);
}

// The field names of the readers, made once (the names are literals).
const QString &RateFieldName(const char *name)
{
    // The key is the address of the name, not its characters, so only names that live as long as
    // the program may be passed; a reused buffer would find the previous name. The returned
    // reference points into the hash, where an insert can move entries, so use it before asking
    // for another name.
    thread_local QHash<const void *, QString> names;
    auto it = names.constFind(name);
    if (it == names.cend())
        it = names.insert(name, QString::fromLatin1(name));
    return *it;
}

TRateFieldReader RateTableReader(TDataSet *table)
{
    // The reader holds the plain table pointer and reads whatever row is current when it is
    // called, so it must not outlive the table.
    return [table](const char *name, bool optional) {
        const QString &n = RateFieldName(name);
        TField *field = optional ? table->FindField(n) : table->FieldByName(n);
        return field ? field->AsString() : QString();
    };
}

// The same reader that notes a field the table lacks instead of failing.
TRateFieldReader RateTableReaderNoting(TDataSet *table, bool &missing)
{
    return [table, &missing](const char *name, bool optional) {
        TField *field = table->FindField(RateFieldName(name));
        // Missing optional fields are not noted. The flag is held by reference and has to outlive
        // the reader.
        if (!field && !optional)
            missing = true;
        return field ? field->AsString() : QString();
    };
}

TRateFieldReader RateRecordReader(IZRNDataRecord *record)
{
    ComPtr<IZRNDataRecord3> texts;
    Supports(record, texts);
    // Optional fields go through IZRNDataRecord3 and read as empty when the record does not
    // support it. Required ones go through FieldByName and raise when missing.
    return [record, texts](const char *name, bool optional) {
        const QString n = QLatin1String(name);
        if (optional)
            return texts ? texts->GetFieldText(n, QString()) : QString();
        ComPtr<IZRNDataField> field;
        if (record->FieldByName(n, field.put()) != S_OK || !field)
            DatabaseError(QStringLiteral("Field '%1' not found").arg(n));
        QString text;
        field->GetAsString(&text);
        return text;
    };
}

// The entries of one code's texts, in the order they are filled.
void RateFillTexts(const TRateFieldReader &row, bool noRow, const std::function<QString()> &otherCountries,
                   TTnvRateTexts &texts, const QString &country, bool viaRecords,
                   const TTnvRateSigns *signs = nullptr)
{
    // Signs outside the mask keep the text they had. Without a row the reader is never called,
    // which is why the callers may pass an empty one.
    const auto one = [&](int sign, const QString &c) {
        if (!signs || (*signs)[sign])
            texts[sign] = noRow ? NoRateText() : RateTextFromFields(sign, c, row);
    };
    const bool russia = IsRussiaOrEmpty(country);
    if (russia && !viaRecords)
        one(0, s_rateRussia);
    for (int sign : {1, 2, 3})
        one(sign, country);
    // For another country only signs 1 to 3 are written. The other entries keep their old
    // contents, so a caller that reuses the texts has to clear them itself.
    if (!russia)
        return;
    // Records get the export duty after signs 1 to 3, tables before them.
    if (viaRecords)
        one(0, s_rateRussia);
    for (int sign : {4, 5, 6, 7, 8, 9, 21, 11, 12, 13, 14, 27, 19, 22, 28})
        one(sign, s_rateRussia);
    // Only the record route fills sign 29. The other route empties the entry, and does so whatever
    // the mask says.
    if (viaRecords)
        one(29, s_rateRussia);
    else
        texts[29].clear();
    // This text comes from the other-country row, so it is built even when the main row is
    // missing.
    if (!signs || (*signs)[30])
        texts[30] = otherCountries();
    for (int sign : {32, 33, 34, 35})
        one(sign, s_rateRussia);
}

} // namespace

// The index is the sign plus one, since entry 0 stands for all signs: sign 19 is at index 20.
// Empty entries keep the places of signs without a caption and must stay.
const QStringList &TnvSignCaptions()
{
    static const QStringList captions{
        "Все признаки",
        " 0 - Экспортная пошлина",
        " 1 - Импортная пошлина",
        " 2 - Акциз",
        " 3 - НДС",
        " 4 - Ставки обеспечения",
        " 5 - Преференциальные товары для развивающихся стран",
        " 6 - Лицензирование - экспорт",
        " 7 - Лицензирование - импорт",
        " 8 - Квотирование - экспорт",
        " 9 - Квотирование - импорт",
        "",
        "11 - Сертификация",
        "",
        "13 - Товары двойного применения - импорт",
        "14 - Разрешительные прочие - импорт",
        "15 - Прочие особенности",
        "",
        "",
        "18 - Особенности коэффициентов для импортной пошлины",
        "19 - Антидемпинговая пошлина",
        "",
        "21 - Товары двойного применения - экспорт",
        "22 - Сборы",
        "",
        "24 - Импортная пошлина стран ЕАЭС",
        "25 - Акциз стран ЕАЭС",
        "26 - НДС стран ЕАЭС",
        "27 - Разрешительные прочие - экспорт",
        "28 - Маркировка",
        "29 - Экологический сбор",
        "30 - Импортная пошлина другие страны",
        "31 - Экспортная пошлина стран ЕАЭС",
        "32 - Преференциальные товары для наименее развитых стран",
        "33 - Прослеживаемость",
        "34 - Перечень запретов других стран - экспорт",
        "35 - Перечень запретов других стран - импорт",
    };
    return captions;
}

// Here the index is the sign itself, without the shift of TnvSignCaptions: sign 19 is at index 19.
// Removing an empty or numeric entry would move the names after it to wrong signs.
const QStringList &TnvSignNamesPo()
{
    static const QStringList names{"экспортной пошлине",
                                   "импортной пошлине",
                                   "ставкам акциза",
                                   "ставкам НДС",
                                   "ставкам обеспечения",
                                   "преференциям по РС",
                                   "лицензированию на экспорт",
                                   "лицензированию на импорт",
                                   "квотированию на экспорт",
                                   "квотированию на импорт",
                                   "регистрации контракта",
                                   "сертификации",
                                   "",
                                   "товарам двойного применения",
                                   "прочим разрешительным импорт",
                                   "прочим особенностям",
                                   "",
                                   "",
                                   "18",
                                   "антидемпинговой пошлине",
                                   "",
                                   "товарам двойного применения",
                                   "сборам",
                                   "23",
                                   "24",
                                   "25",
                                   "26",
                                   "прочим разрешительным экспорт",
                                   "маркировке",
                                   "экологическому сбору",
                                   "пошлине для др. стран",
                                   "31",
                                   "преференциям по НРС",
                                   "прослеживаемости",
                                   "переченю запретов других стран на экспорт",
                                   "переченю запретов других стран на импорт"};
    return names;
}

const QStringList &TnvRateSigns()
{
    static const QStringList signs{">", "+", "-", "<", "|", "~", ":"};
    return signs;
}

const QStringList &EaeuCountryCodes()
{
    static const QStringList codes{"051", "112", "398", "417"};
    return codes;
}

QString NoRateText()
{
    return QStringLiteral("ставка не найдена");
}

bool IsRussiaOrEmpty(const QString &country)
{
    return country.isEmpty() || country == s_rateRussia;
}

// The result selects both the branch of BuildRateText and the PRIZNAK under which units are looked
// up: excise for "398" becomes 25. Signs other than 1, 2 and 3 do not depend on the country.
int SignForCountry(int sign, const QString &country)
{
    if (IsRussiaOrEmpty(country))
        return sign;
    switch (sign) {
    case 1:
        return 24;
    case 2:
        return 25;
    case 3:
        return 26;
    default:
        return sign;
    }
}

void FillSignList(QStringList &list, bool withValues)
{
    list.clear();
    list.append(QString());
    // With values each entry has the form name=value with the sign on both sides, so ">" becomes
    // ">=>". The first entry stays empty and stands for no sign.
    for (const QString &s : TnvRateSigns())
        list.append(withValues ? s + u'=' + s : s);
}

void FillEaeuCountries(QStringList &list)
{
    list = QStringList{s_rateRussia} + EaeuCountryCodes();
}

QString SignPhrase(const QString &sign)
{
    if (sign.isEmpty())
        return QString();
    // Only the first character counts. Signs without a case here, ":" of TnvRateSigns among them,
    // give an empty phrase.
    switch (sign.at(0).unicode()) {
    case u'+':
        return QStringLiteral(" плюс ");
    case u'-':
        return QStringLiteral(" минус ");
    case u'<':
        return QStringLiteral(" но не более ");
    case u'>':
        return QStringLiteral(" но не менее ");
    case u'|':
        return QStringLiteral(" или ");
    case u'~':
        return QStringLiteral(" для ТС более ");
    default:
        return QString();
    }
}

namespace {
// Points to a hash owned by the caller; null means that LookupAbbr remembers nothing. Each thread
// has its own pointer, so remembering on one thread does not affect another.
thread_local TRateAbbrAnswerHash *s_rateAbbrAnswers = nullptr;
} // namespace

// Keeps the hash that was active before, so that scopes can be nested. They must end in reverse
// order on the thread that opened them, and the hash must outlive its scope.
TRateAbbrAnswers::TRateAbbrAnswers(TRateAbbrAnswerHash &answers) : m_previous(s_rateAbbrAnswers)
{
    s_rateAbbrAnswers = &answers;
}

TRateAbbrAnswers::~TRateAbbrAnswers()
{
    s_rateAbbrAnswers = m_previous;
}

// Answers the ABBR of a code under the sign, or the default text when dm_tnved or its table is not
// there.
QString LookupAbbr(int sign, const QString &code, const QString &defaultText)
{
    if (!dm_tnved || !dm_tnved->Tnvlook)
        return defaultText;
    TRateAbbrQuestion key;
    if (s_rateAbbrAnswers) {
        // The default text is part of the key because a failed lookup answers with it: the same
        // code asked with an empty default and with "Нет" can have two different answers.
        key = {sign, code, defaultText};
        if (const auto known = s_rateAbbrAnswers->constFind(key); known != s_rateAbbrAnswers->cend())
            return *known;
    }
    // An empty code is searched as a null value, not as an empty text.
    QString abbr = dm_tnved->Tnvlook->LookupValue(
        QStringLiteral("ABBR"), QStringLiteral("PRIZNAK;CODE"),
        {TVarRec(sign), code.isEmpty() ? TVarRec(QVariant()) : TVarRec(code)}, defaultText);
    // Defaults returned for unknown codes are remembered too, so a miss is not looked up again. A
    // change in Tnvlook stays unseen for questions already in the hash.
    if (s_rateAbbrAnswers)
        s_rateAbbrAnswers->insert(key, abbr);
    return abbr;
}

// A percent sign is set close to the rate, other units after a space: "5" gives "5%" or "5 X".
// Without a unit, trimming removes the space left at the end.
QString FormatRate(int sign, const QString &rate, const QString &unitCode)
{
    const QString unit = LookupAbbr(sign, unitCode, QString());
    if (unit == QStringLiteral("%"))
        return (rate + u'%').trimmed();
    return (rate + u' ' + unit).trimmed();
}

// The sign decides what the arguments mean: the branches with rates read rateUnit as the unit of
// rate, while the default branch reads it as the code to look up. Several branches do not use
// defaultText, so passing one does not guarantee that it appears.
QString BuildRateText(int sign, const QString &rate, const QString &rateUnit, const QString &rate2,
                      const QString &rate2Unit, const QString &rate3, const QString &rate3Unit,
                      const QString &pref, const QString &sign1, const QString &sign2, const QString &country,
                      const QString &paymentCode, const QString &defaultText)
{
    switch (sign) {
    case 0: {
        // Returns before the payment code is added, so a duty-free text carries none.
        if (rate.isEmpty())
            return s_rateDutyFree;
        QString t = FormatRate(0, rate, rateUnit);
        if (!sign1.isEmpty())
            t = RateJoin(0, t, sign1, rate2, rate2Unit);
        if (!sign2.isEmpty() && RateNum(rate3) != 0)
            t = RateJoin(0, t, sign2, rate3, rate3Unit);
        return RateWithPaymentCode(t, paymentCode);
    }
    case 1:
    case 24:
        if (rate.isEmpty())
            return defaultText.isEmpty() ? s_rateDutyFree : defaultText;
        return RateImportText(sign, rate, rateUnit, rate2, rate2Unit, rate3, rate3Unit, pref, sign1, sign2);
    case 2:
    case 25:
    case 19: {
        QString t;
        if (rate.isEmpty()) {
            // Unlike the export duty, an empty excise rate goes on to the end of the branch, and a
            // payment code is added to the default text as well.
            t = defaultText.isEmpty() ? s_rateNo : defaultText;
        } else {
            t = FormatRate(sign, rate, rateUnit);
            if (!sign1.isEmpty())
                t = RateJoin(sign, t, sign1, rate2, rate2Unit);
            if (!sign2.isEmpty() && RateNum(rate3) != 0)
                t = RateJoin(sign, t, sign2, rate3, rate3Unit);
        }
        return sign == 19 ? t : RateWithPaymentCode(t, paymentCode);
    }
    case 3:
    case 26: {
        if (rate.isEmpty())
            return s_rateNo;
        // Only the RateInP3 values escape this test, so a zero rate with a RateInPV preference is
        // worded as conditional too.
        if (RateNum(rate) == 0 && !RateInP3(pref))
            return QStringLiteral("0% (условно по преф. \"%1\")").arg(pref);
        const QString t = rate.trimmed() + u'%';
        if (RateInP3(pref))
            return t;
        if (RateInPV(pref))
            return QStringLiteral("%1 (с указанием преф. \"%2\")").arg(t, pref);
        // With rate "20", no preference gives "20%", a RateInPV value adds the preference in
        // brackets after "20%", and another preference X gives 0% with "20%" and X in the
        // brackets.
        return QStringLiteral("0% (%1 условно по преф. \"%2\")").arg(t, pref);
    }
    case 4:
        // The number is tested here, so "0" already reads as no rate. Sign 22 below tests only for
        // an empty text and formats "0" like other rates.
        return RateNum(rate) != 0 ? FormatRate(4, rate, rateUnit) : s_rateNo;
    case 22:
        return rate.isEmpty() ? defaultText : FormatRate(22, rate, rateUnit);
    case 29:
        return rate == QStringLiteral("0") ? s_rateNo : QStringLiteral("Да");
    case 30: {
        // With unit "3" the rate is a share of the ЕТТ rate: "75" gives "75 ставки ЕТТ", and an
        // empty or "0" rate gives "Ставка ЕТТ". This branch returns early, so joins and country
        // name do not appear.
        if (rateUnit == QStringLiteral("3"))
            return rate.isEmpty() || rate == QStringLiteral("0") ? QStringLiteral("Ставка ЕТТ")
                                                                 : QStringLiteral("%1 ставки ЕТТ").arg(rate);
        if (rate.isEmpty())
            return defaultText.isEmpty() ? s_rateDutyFree : defaultText;
        const QString t =
            RateImportText(30, rate, rateUnit, rate2, rate2Unit, rate3, rate3Unit, pref, sign1, sign2);
        return country.isEmpty() ? t : t + QStringLiteral(" (") + RateCountryName(country) + u')';
    }
    default:
        // The abbreviation of the code is the whole text; rate, joins and preference are ignored.
        return LookupAbbr(sign, rateUnit, defaultText);
    }
}

QString RateTextFromTable(TDataSet *table, int sign, const QString &country)
{
    return RateTextFromFields(sign, country, RateTableReader(table));
}

bool TryRateTextFromTable(TDataSet *table, int sign, const QString &country, QString &text)
{
    bool missing = false;
    text = RateTextFromFields(sign, country, RateTableReaderNoting(table, missing));
    // A text built while required fields read as empty would look like a real rate, such as duty
    // free, so it is thrown away.
    if (missing)
        text.clear();
    return !missing;
}

QString RateTextFromCCTable(TDataSet *table, int sign)
{
    // A null table is the callers' way of saying that there is no other-country row; signs other
    // than 30 get the same answer.
    if (!table || sign != 30)
        return s_rateNo;
    return RateOtherCountriesText(RateTableReader(table));
}

void FillRateTexts(TDataSet *table, TDataSet *ccTable, TTnvRateTexts &texts, const QString &country,
                   const TTnvRateSigns *signs)
{
    // An empty table is treated like a missing one: the requested signs get NoRateText and its
    // fields are not touched.
    const bool noRow = !table || table->IsEmpty();
    RateFillTexts(
        noRow ? TRateFieldReader() : RateTableReader(table), noRow,
        [ccTable] { return RateTextFromCCTable(ccTable && !ccTable->IsEmpty() ? ccTable : nullptr, 30); },
        texts, country, false, signs);
}

void FillRateTextsFromReaders(const TTnvRateReader &row, const TTnvRateReader &ccRow, TTnvRateTexts &texts,
                              const QString &country, const TTnvRateSigns *signs)
{
    // An empty function stands for a missing row, for the main row as well as for the
    // other-country row. The lambda holds ccRow by reference, which is enough because it is called
    // only within this call.
    RateFillTexts(
        row, !row, [&ccRow] { return ccRow ? RateOtherCountriesText(ccRow) : s_rateNo; }, texts, country,
        false, signs);
}

QString RateTextFromReader(int sign, const QString &country, const TTnvRateReader &row)
{
    return RateTextFromFields(sign, country, row);
}

QList<TRateTextField> RateTextFields(int sign, const QString &country)
{
    // every field is asked for before the text is built, so empty values ask
    // for all of them; the names never change, so each list is made once
    thread_local QHash<QPair<int, QString>, QList<TRateTextField>> known;
    const QPair<int, QString> key(sign, country);
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    QList<TRateTextField> fields;
    // The recording reader is also given to the signs whose text is a lookup, so the first call
    // for such a sign may ask Tnvlook once. Sign 30 and signs without a branch give an empty list,
    // and the sequence of the entries has no meaning.
    RateTextFromFields(sign, country, [&fields](const char *name, bool optional) {
        fields.append({QString::fromLatin1(name), optional});
        return QString();
    });
    known.insert(key, fields);
    return fields;
}

bool TnvRecordHasNoRow(IZRNDataRecord *record)
{
    if (!record)
        return true;
    ComPtr<IZRNDataRecord3> r3;
    // Emptiness can be asked only through IZRNDataRecord3, so a record without that interface
    // counts as having a row.
    return Supports(record, r3) && r3->IsEmpty();
}

QString RateTextFromRecord(int sign, IZRNDataRecord *record, const QString &country)
{
    // Without a record sign 30 reads "Нет", as with a missing other-country table, while other
    // signs give an empty text and not NoRateText.
    if (!record)
        return sign == 30 ? s_rateNo : QString();
    if (sign == 30)
        return RateOtherCountriesText(RateRecordReader(record));
    return RateTextFromFields(sign, country, RateRecordReader(record));
}

void FillRateTextsFromRecords(IZRNDataRecord *record, IZRNDataRecord *ccRecord, TTnvRateTexts &texts,
                              const QString &country)
{
    // The row is tested once here, and RateFillTexts then either writes NoRateText or reads
    // through the record. An other-country record without a row is passed on as null, which makes
    // sign 30 read "Нет".
    const bool noRow = TnvRecordHasNoRow(record);
    RateFillTexts(
        noRow ? TRateFieldReader() : RateRecordReader(record), noRow,
        [ccRecord] { return RateTextFromRecord(30, TnvRecordHasNoRow(ccRecord) ? nullptr : ccRecord, {}); },
        texts, country, true);
}
