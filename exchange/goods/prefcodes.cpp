// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/goods/prefcodes.h"

#include "data/client/cdsquery.h"
#include "data/intf/dbtools.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvstruct.h"

#include <QtCore/QLocale>

#include <cmath>

namespace {

// The sign kind of the documented preference coefficients in tnvedall.
constexpr int s_prefCodesKoeffSign = 18;

// A row with no start or no end date is open on that side, and both bounds are inclusive, so a row
// running from 1 to 31 March still matches on the 31st. The names TYPEMIN and D have to stay in
// step with the keys of the map built in GetKoeffByDate, because values are bound by name.
const char *const s_prefCodesKoeffCondition =
    " AND (TYPEMIN=:TYPEMIN) AND ((DBEGIN IS NULL) OR (DBEGIN <= :D)) AND ((DEND IS NULL) OR (DEND >= :D))";

// The program's nomenclature: the query on the database of tnvedall.
std::optional<QVariantMap> PrefCodesNomenclatureRow(const QString &sql, const QVariantMap &params)
{
    // No value means the table cannot be reached, while an empty map further down means the query
    // ran and matched nothing. GetKoeffByDate treats both as not found.
    if (!dm_tnved || !dm_tnved->TnvedAll) {
        LogMissingReference(QStringLiteral("tnvedall (коэффициенты преференций товарной номенклатуры)"));
        return std::nullopt;
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    q->SetSQLText(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q->ParamByName(it.key())->SetValue(it.value());
    q->OpenRows();
    QVariantMap row;
    if (q->IsEmpty())
        return row;
    // Only the first row is taken. The keys are put in capitals so that lookups such as "MIN" work
    // whatever case the database reports, and a NULL field becomes an invalid variant, which later
    // reads as empty text.
    for (int i = 0; i < q->FieldCount(); ++i) {
        TField *f = q->Fields(i);
        row.insert(f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
    }
    return row;
}

// Takes the date in whichever form the column delivers it. Only the first ten characters of a text
// count, so "2024-03-05T10:00:00" parses as ISO and "05.03.2024" through the second format.
// Anything else, NULL included, gives an invalid date.
QDate PrefCodesDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.typeId() == QMetaType::Double)
        return DateTimeToQDate(value.toDouble());
    const QString text = value.toString().trimmed();
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
    return d;
}

} // namespace

// The result is a set of bits that the predicates below test one at a time, so one code can
// satisfy several of them.
int GetPrefCodeSign(int subfield, const QString &code)
{
    // the classifier's key: the code in capitals (Cyrillic ones too)
    return G36PrefSign(subfield, QLocale().toUpper(code));
}

bool IsFreePrefCode(int subfield, const QString &code)
{
    return (GetPrefCodeSign(subfield, code) & 0x01) != 0;
}

bool IsModePrefCode(int subfield, const QString &code)
{
    return (GetPrefCodeSign(subfield, code) & 0x02) != 0;
}

bool HasPrefSignBit2(int subfield, const QString &code)
{
    return (GetPrefCodeSign(subfield, code) & 0x04) != 0;
}

bool IsUndefPrefCode(int subfield, const QString &code)
{
    return (GetPrefCodeSign(subfield, code) & 0x08) != 0;
}

// The rate is tested first, so the classifier is asked only for a zero rate. With 15 significant
// digits a tiny rate such as 1e-20 is written as "1e-20", not "0", and counts as non-zero.
bool IsZeroRatePrefCode(int subfield, const QString &code, TField *rate)
{
    if (!rate)
        return false;
    // compared as the general float format writes them, as the rates are shown
    if (QString::number(rate->AsFloat(), 'g', 15) != QString::number(0.0, 'g', 15))
        return false;
    return (GetPrefCodeSign(subfield, code) & 0x10) != 0;
}

// Checks length alone, one character for subfield 3 and two for the others; whether the code
// exists is not looked up.
bool IsG36CodeComplete(int subfield, const QString &text)
{
    return text.size() == (subfield == 3 ? 1 : 2);
}

// An unknown suffix returns defaultType unchanged, so a caller can pass a value outside 1..4 to
// recognise that case.
int G36FieldKindToPrefType(const QString &suffix, int defaultType)
{
    if (suffix.isEmpty())
        return 1;
    if (suffix == u"2")
        return 2;
    if (suffix == u"7")
        return 3;
    if (suffix == u"8")
        return 4;
    return defaultType;
}

QString PrefCodesG36Default(int settingsType, int subfield, int kind, TField *rate, const QString &infix)
{
    if (kind == 1)
        return G36OrdinaryCode(subfield);
    if (kind == 2)
        return G36NoneCode(subfield);
    // "ct%1G36%2" with the infix and the subfield, joined straight when the
    // infix holds no place marker of its own
    QString control;
    // The range test also guards the array index below; a subfield outside 1..4 has its name built
    // from parts instead.
    if (infix.isEmpty() && subfield >= 1 && subfield <= 4) {
        // the box's own four names, asked for every goods item
        static const QString s_controls[] = {QStringLiteral("ctG361"), QStringLiteral("ctG362"),
                                             QStringLiteral("ctG363"), QStringLiteral("ctG364")};
        control = s_controls[subfield - 1];
    } else if (infix.contains(u'%')) {
        control = QStringLiteral("ct%1G36%2").arg(infix).arg(subfield);
    } else {
        // For example, infix "Abc" with subfield 2 gives "ctAbcG362".
        control.reserve(infix.size() + 16);
        control += u"ct";
        control += infix;
        control += u"G36";
        control += QString::number(subfield);
    }
    const QString text = GetFieldDefaultText(settingsType, control);
    // A configured code that is meant for a zero rate gives way to the ordinary code when the rate
    // is zero. Without a rate field the configured code stands.
    if (text.isEmpty() || IsZeroRatePrefCode(subfield, text, rate))
        return G36OrdinaryCode(subfield);
    return text;
}

void PrefCodesFillG36Defaults()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    const int type = GetDeclType();
    const bool exportType = IsDeclTypeCond2();
    for (int subfield = 1; subfield <= 4; ++subfield) {
        const QString name = QStringLiteral("G36%1").arg(subfield);
        TField *field = dm->Doblist->FindField(name);
        if (!field || !IsFieldAutoFill(type, QStringLiteral("ct") + name))
            continue;
        // Subfields 1 and 2 get the ordinary code for every declaration type; only 3 and 4 switch
        // to the "none" code when IsDeclTypeCond2() holds.
        const QString code = subfield >= 3 && exportType ? G36NoneCode(subfield) : G36OrdinaryCode(subfield);
        UpdateFieldString(field, code);
    }
}

// Returned by reference so that a caller can assign another row source, which then serves every
// later lookup. An empty function is allowed and makes GetKoeffByDate find nothing.
TKoeffRowSource &KoeffRowSource()
{
    static TKoeffRowSource s_source = PrefCodesNomenclatureRow;
    return s_source;
}

// The early exit leaves rec untouched, Found included, so rely on the return value. When the
// lookup finds no row, only Found is reset and the other members keep their earlier contents.
bool GetKoeffByDate(const QString &goodsCode, const QString &country, TPrefRec &rec, const QDate &date)
{
    if ((dm && dm->ChangeLock()) || goodsCode.isEmpty() || country.isEmpty())
        return false;
    const QString version = GetTnvedVersionForDate(true, date);
    // the classifier's numeric code, for a numeric or a two-letter code alike
    const QString countryCode = FindCountry(country).text("KOD");
    QString sql;
    BuildTnvedAllQuery(nullptr, 0, s_prefCodesKoeffSign, goodsCode, 0, QString(),
                       QLatin1String(s_prefCodesKoeffCondition), QString(), &sql);
    const QVariantMap params{{QStringLiteral("VERSION"), version.toInt()},
                             {QStringLiteral("PRZ"), s_prefCodesKoeffSign},
                             {QStringLiteral("CODE"), goodsCode},
                             {QStringLiteral("TYPEMIN"), countryCode},
                             {QStringLiteral("D"), date}};
    const TKoeffRowSource &source = KoeffRowSource();
    const std::optional<QVariantMap> row = source ? source(sql, params) : std::nullopt;
    if (!row || row->isEmpty()) {
        rec.Found = false;
        return false;
    }
    const QString min = row->value(QStringLiteral("MIN")).toString().trimmed();
    bool ok = false;
    // The comma has to become a point because the C locale does not read it as a decimal sign.
    // "1,257" becomes 1.257 and is rounded below to 1.26; empty or non-numeric text gives 0, yet
    // the row still counts as found.
    const double value = QLocale::c().toDouble(QString(min).replace(u',', u'.'), &ok);
    rec.Min = !min.isEmpty() && ok ? float(std::round(value * 100) / 100) : 0.0f;
    rec.Pref = row->value(QStringLiteral("PREF")).toString();
    rec.DocN = row->value(QStringLiteral("DOC_N")).toString();
    rec.DocDate = PrefCodesDate(row->value(QStringLiteral("DOC_D")));
    rec.Found = true;
    return true;
}
