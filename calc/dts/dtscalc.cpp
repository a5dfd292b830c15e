// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtscalc.h"
#include "calc/dts/dtskinds.h"

#include "calc/decl/declcalcsteps.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/cardfill.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

// The amount text of FormatFloatUpTo (15 significant digits, rounded half
// away from zero, no trailing zeros, the locale's decimal point) without its
// mask parsing: the calculation writes several per box and goods item.
QString DtsFormatUpTo(double x, int decimals, bool blankZero)
{
    // Values of 1e20 or more, non-finite values and unusual decimal counts go to the general
    // formatter. The limit also keeps the text inside the 48 characters of out: a sign, some
    // twenty whole digits, the point and at most 15 decimals.
    if (!std::isfinite(x) || decimals < 0 || decimals > 15 || std::fabs(x) >= 1e20)
        return FormatFloatUpTo(x, decimals, blankZero);
    // The digits read as 0.DDDD times ten to the exponent. For 1234.5 with 2 decimals they are
    // 12345 with count 5 and exponent 4, so four digits go before the point and one after it.
    const TRoundedDigits rounded = RoundedDecimalDigits(x, decimals);
    const char *digits = rounded.digits;
    const int count = rounded.count;
    const int exponent = rounded.exponent;
    const bool negative = rounded.negative;
    // No digits are left when the value rounds to zero. Returning before the sign is written keeps
    // -0.001 with 2 decimals from becoming "-0".
    if (count == 0)
        return blankZero ? QString() : QStringLiteral("0");
    // The decimal point is read once, at the first call that gets here; a later change of the
    // default locale does not reach this function.
    static const QChar point = QLocale().decimalPoint().at(0);
    QChar out[48];
    int n = 0;
    if (negative)
        out[n++] = u'-';
    // When the exponent exceeds the digit count, the missing whole places are filled with zeros:
    // 1200 comes as 12 with exponent 4 and is written 1, 2, 0, 0. A value below 1 gets a single
    // leading zero.
    if (exponent <= 0)
        out[n++] = u'0';
    else
        for (int i = 0; i < exponent; ++i)
            out[n++] = i < count ? QChar::fromLatin1(digits[i]) : u'0';
    if (count > exponent) {
        out[n++] = point;
        // A negative exponent stands for zeros right after the point: 0.05 is the digit 5 with
        // exponent -1, so one zero is written before it.
        for (int i = exponent; i < 0; ++i)
            out[n++] = u'0';
        for (int i = qMax(exponent, 0); i < count; ++i)
            out[n++] = QChar::fromLatin1(digits[i]);
    }
    return QString(out, n);
}

namespace {
double DtsCalcTextValue(const QString &text);
} // namespace

// Rounds to two decimals on the decimal digits and then reads them back as a number, so the result
// is the double nearest to the rounded decimal and equals what the same amount gives after being
// written to a field as text.
double DtsRoundTo2(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e20)
        return DtsCalcTextValue(DtsFormatUpTo(v, 2, false));
    // For 1234.5 the digits are 12345, count 5 and exponent 4, which makes the text "12345e-1".
    // Both to_chars and from_chars ignore the locale, so no decimal point has to be matched.
    const TRoundedDigits rounded = RoundedDecimalDigits(v, 2);
    if (rounded.count == 0)
        return 0.0;
    // "-DDDDeN": the digits are 0.DDDD times ten to the exponent
    char text[48];
    char *out = text;
    if (rounded.negative)
        *out++ = '-';
    std::memcpy(out, rounded.digits, std::size_t(rounded.count));
    out += rounded.count;
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text, rounded.exponent - rounded.count).ptr;
    double value = 0;
    std::from_chars(text, out, value);
    return value;
}

// What the run of a calculation asks the reference data and the settings
// again and again for every box and goods item: whether a code is the
// rouble, a currency's rate on a date, the decimals of boxes 42 and 45. They
// stand while one run goes.
struct TDtsCalcRunCache
{
    // Keyed by the code exactly as it was passed, blanks included; the same code with a trailing
    // space merely takes a second entry with the same answer.
    QHash<QString, bool> rouble;
    // The key is the code and the Julian day. A missing rate is kept too, as an empty optional, so
    // that the reference data is not searched again for it within the run.
    QHash<std::pair<QString, qint64>, std::optional<double>> rates;
    std::optional<int> roundPrecision42;
};

namespace {

const QString s_dtsCalcRouble = QStringLiteral("643");

// Gives null for a missing or closed table, a blank name or an unknown field. The helpers below
// rely on this: a box list may have blank column names, and reading or writing such a column then
// simply does nothing.
TField *DtsCalcField(TDataSet *table, const QString &name)
{
    return table && table->Active() && !name.isEmpty() ? table->FindField(name) : nullptr;
}

QString DtsCalcText(TDataSet *table, const QString &name)
{
    const TField *f = DtsCalcField(table, name);
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// A plain number ("-" first, digits, "." as the separator), as the
// calculation writes them itself; false for any other text.
bool DtsCalcPlainValue(const QString &text, double &value)
{
    // The length limit belongs to the 40-character buffer below; longer text is left to the slower
    // conversion of the caller.
    const qsizetype n = text.size();
    if (n <= 0 || n >= 40)
        return false;
    char ascii[40];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || (c == u'-' && i == 0)))
            return false;
        ascii[i] = char(c);
    }
    const std::from_chars_result r = std::from_chars(ascii, ascii + n, value);
    // The whole text must have been used up. "1.2.3" passes the character check above, but the
    // conversion stops at the second point and the text is refused; a lone "-" fails as well.
    return r.ec == std::errc() && r.ptr == ascii + n;
}

// A number typed or written as text ("," or "." as the separator); blank is 0.
double DtsCalcTextValue(const QString &text)
{
    // Text the calculation wrote with a point takes the quick way. The rest is for typed or
    // localized text: "1 234,50" loses its blank, plain or non-breaking, gets a point and gives
    // 1234.5. Text that is no number gives 0.
    if (double value = 0; DtsCalcPlainValue(text, value))
        return value;
    QString t = text.trimmed();
    t.replace(u',', u'.');
    t.remove(u' ');
    t.remove(QChar(0xA0));
    return t.isEmpty() ? 0.0 : t.toDouble();
}

double DtsCalcNum(TDataSet *table, const QString &name)
{
    const TField *f = DtsCalcField(table, name);
    if (!f || f->IsNull())
        return 0.0;
    // Number fields are read directly; other types, such as text fields holding an amount, go
    // through the tolerant conversion. A null or missing field counts as 0, so sums need no checks
    // of their own.
    switch (f->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftInteger:
    case ftSmallint:
    case ftWord:
    case ftLargeint:
        return f->AsFloat();
    default:
        return DtsCalcTextValue(f->AsString());
    }
}

// Zero becomes blank text, which DtsCalcSet turns into a cleared field; a box without an amount
// therefore stays empty instead of showing 0.
QString DtsCalcText2(double v)
{
    return DtsFormatUpTo(v, 2, true);
}

int DtsCalcRoundPrecision42();

QString DtsCalcTextR(double v)
{
    return DtsFormatUpTo(v, DtsCalcRoundPrecision42(), true);
}

// The field's text as a text comparison sees it (a float field's own text).
void DtsCalcSet(TDataSet *table, const QString &name, const QString &text, bool always = false)
{
    // Writes only when the value differs, so a recalculation that changes nothing does not put the
    // row into edit state. With always set the comparison is skipped and the field is assigned
    // even if it already holds the same value.
    TField *f = DtsCalcField(table, name);
    if (!f)
        return;
    if (!always) {
        // a float field compares by value first: its text is made on each call
        if (text.isEmpty()
                ? f->IsNull() || f->AsString().isEmpty()
                : !f->IsNull() && ((f->DataType() == ftFloat && f->AsFloat() == DtsCalcTextValue(text)) ||
                                   f->AsString() == text))
            return;
    }
    // The row enters edit state only here, after the comparison. Callers have to post it
    // themselves.
    EditDataSet(table);
    double value = 0;
    if (text.isEmpty())
        f->Clear();
    else if (f->DataType() == ftFloat && DtsCalcPlainValue(text, value))
        f->SetAsFloat(value); // the number the text gives, without its parsing by the field
    else
        f->SetAsString(text);
}

void DtsCalcSetNumber(TDataSet *table, const char *name, double value, bool always = false)
{
    DtsCalcSet(table, QLatin1String(name), DtsCalcText2(value), always);
}

// the cache of the run going, none outside a run
TDtsCalcRunCache *s_dtsCalcRun = nullptr;

// A blank code counts as the rouble, so an amount without a currency is taken as roubles and needs
// no rate. Otherwise the code is either 643 itself or another code RefSameCurrency finds equal to
// it. Within a run the answer comes from the cache.
bool DtsCalcIsRouble(const QString &code)
{
    const auto ask = [&code] {
        return code.trimmed().isEmpty() || code.trimmed() == s_dtsCalcRouble ||
               RefSameCurrency(code.trimmed(), s_dtsCalcRouble);
    };
    if (!s_dtsCalcRun)
        return ask();
    auto it = s_dtsCalcRun->rouble.constFind(code);
    if (it == s_dtsCalcRun->rouble.constEnd())
        it = s_dtsCalcRun->rouble.insert(code, ask());
    return *it;
}

// The decimals of box 42 and 45 amounts, read from the settings once a run.
int DtsCalcRoundPrecision42()
{
    // Outside a run there is no cache to fill, so the setting is read at each call.
    if (!s_dtsCalcRun)
        return CfgRoundPrecision42();
    if (!s_dtsCalcRun->roundPrecision42)
        s_dtsCalcRun->roundPrecision42 = CfgRoundPrecision42();
    return *s_dtsCalcRun->roundPrecision42;
}

std::optional<double> DtsCalcCrossRate(const QString &code, const QDate &date)
{
    if (!s_dtsCalcRun)
        return RefCrossRate(code.trimmed(), s_dtsCalcRouble, date);
    const std::pair<QString, qint64> key{code, date.toJulianDay()};
    auto it = s_dtsCalcRun->rates.constFind(key);
    if (it == s_dtsCalcRun->rates.constEnd())
        it = s_dtsCalcRun->rates.insert(key, RefCrossRate(code.trimmed(), s_dtsCalcRouble, date));
    return *it;
}

// How many roubles one unit of the currency is worth on the date. A missing
// rate is reported (once a session) and taken as 1: the calculation goes on.
double DtsCalcRouble(const QString &code, const QDate &date)
{
    // The rouble is settled before any lookup, so blank and rouble codes give 1 without a warning
    // about a missing rate.
    if (DtsCalcIsRouble(code))
        return 1.0;
    if (const std::optional<double> rate = DtsCalcCrossRate(code, date))
        return *rate;
    ShowWarningOncePerSession(QStringLiteral("Не найден курс валюты %1 на %2. Расчет выполнен по курсу 1.")
                                  .arg(code.trimmed(), date.toString(QStringLiteral("dd.MM.yyyy"))),
                              QStringLiteral("VALUTA_NOT_FOUND"));
    return 1.0;
}

// Converts through the rouble: 100 units of a currency worth 90 roubles, into one worth 120, give
// 100 * 90 / 120 = 75. Equal codes and two rouble codes return the amount untouched, which avoids
// rate lookups and the tiny error of multiplying and dividing by the same rate.
double DtsCalcConvert(double amount, const QString &from, const QString &to, const QDate &date)
{
    if (from.trimmed() == to.trimmed() || (DtsCalcIsRouble(from) && DtsCalcIsRouble(to)))
        return amount;
    return amount * DtsCalcRouble(from, date) / DtsCalcRouble(to, date);
}

QString DtsCalcRateText(const QString &code, const QDate &date)
{
    return DtsFormatUpTo(DtsCalcRouble(code, date), 4, false);
}

// Tells a table stored in a database, which can be changed by SQL statements, from a memory table,
// whose rows have to be walked. Deleting, batching and refreshing all branch on this.
bool DtsCalcHasDatabase(TcdsTable *table)
{
    return table && table->GetDBManager() && qobject_cast<TZRNAlias *>(table->RemoteServer());
}

// The rows of the table for ND and the goods item, in key order: the table
// keeps its key order, so the item's rows follow its first.
template <typename F> void DtsCalcForItemRows(TDataSet *table, const QString &nd, int g, F &&visit)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    // If the index begins with ND and G32, the item's rows are adjacent: the walk starts at the
    // first and stops at the first foreign row. With any other order the whole table is read and
    // filtered. The visitor may edit and post its row but must leave the cursor on it and keep its
    // ND and G32, since the loop moves on from there.
    const bool ordered = table->IndexFieldNames().startsWith(QStringLiteral("ND;G32"), Qt::CaseInsensitive);
    TField *ndField = table->FieldByName(QStringLiteral("ND"));
    TField *g32 = table->FieldByName(QStringLiteral("G32"));
    if (ordered) {
        if (!table->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g}))
            return;
    } else {
        table->First();
    }
    while (!table->Eof()) {
        const bool mine = ndField->AsString() == nd && g32->AsInteger() == g;
        if (!mine && ordered)
            break;
        if (mine)
            visit();
        table->Next();
    }
}

// A detail of the goods list shows the current goods item's rows again: a
// walk over the goods items with their controls off holds its link back.
void DtsCalcFollowGoods(TDataSet *table)
{
    if (table && table->Active() && table->MasterSource())
        table->SetMasterSource(table->MasterSource());
}

int DtsCalcCurrentItem()
{
    const TField *g32 = DtsCalcField(dm->Doblist, QStringLiteral("G32"));
    return g32 ? g32->AsInteger() : 0;
}

QString DtsCalcCurrentND()
{
    return DtsCalcText(dm->Decl, QStringLiteral("ND"));
}

// The DTS record of the goods item: the current row of dts_dob, looked up when it is another's.
bool DtsCalcLocateRecord(const QString &nd, int g)
{
    TcdsTable *record = dm->dts_dob;
    if (!record || !record->Active() || record->IsEmpty())
        return false;
    // The cheap comparison with the current row comes first, as the calculation usually stands on
    // the right record already. Only then is the record searched for, and once more after the link
    // to the goods list was renewed.
    if (DtsCalcText(record, QStringLiteral("ND")) == nd && DtsCalcNum(record, QStringLiteral("D32")) == g)
        return true;
    if (record->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g}))
        return true;
    // a detail of the goods list lags behind it while the goods' controls are off
    DtsCalcFollowGoods(record);
    return !record->IsEmpty() && record->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g});
}

void DtsCalcPost(TDataSet *table)
{
    if (table && (table->State() == dsEdit || table->State() == dsInsert))
        PostOrCancel(table);
}

// The change lock of the data module: field rules and summaries keep quiet meanwhile.
struct TDtsCalcQuiet
{
    // Each object pairs one push with one pop, also when an exception leaves the scope, so locks
    // can nest: a goods item calculated inside a locked run adds its own on top.
    TDtsCalcQuiet() { dm->PushChangeLock(true); }
    ~TDtsCalcQuiet() { dm->PopChangeLock(); }
    TDtsCalcQuiet(const TDtsCalcQuiet &) = delete;
    TDtsCalcQuiet &operator=(const TDtsCalcQuiet &) = delete;
};

// The declaration is locked (its BLOCK is set); the current one is read from its row.
bool DtsCalcBlocked(const QString &nd)
{
    return nd == DtsCalcCurrentND() ? dm->IsDeclBlocked() : dm->IsDeclBlocked(nd);
}

// A missing or null field counts as not corrected. TDTSCalc reads this once when created; a
// corrected declaration keeps its goods boxes, as FillDeclarationBoxes then leaves the goods row
// alone.
bool DtsCalcDeclCorrected()
{
    const TField *f = DtsCalcField(dm->Decl, QStringLiteral("Corrected"));
    return f && !f->IsNull() && f->AsBoolean();
}

} // namespace

// Deletes the rows of the table whose fields equal the values: by one bound
// statement on its database, or among its own rows (a memory table).
void DtsDeleteRows(TcdsTable *table, const QStringList &keys, const QVariantList &values)
{
    // Keys and values are matched by position, so both lists need the same length. The memory
    // branch compares the fields as text, which lets the goods item number be passed as an
    // integer. With no keys every row there would match, so callers give at least ND.
    if (!table)
        return;
    if (DtsCalcHasDatabase(table)) {
        TVarRecArray key;
        for (const QVariant &v : values)
            key.push_back(TVarRec(v));
        table->DeleteWhere(keys.join(u';'), key, table->Active());
        return;
    }
    if (!table->Active())
        return;
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    table->First();
    while (!table->Eof()) {
        bool match = true;
        for (int i = 0; i < keys.size() && match; ++i)
            match = table->FieldByName(keys[i])->AsString() == values[i].toString();
        // Deleting brings the following row under the cursor, so the walk steps on only when
        // nothing was deleted; otherwise the row after each deleted one would be skipped.
        if (match)
            table->Delete();
        else
            table->Next();
    }
}

// ---------------------------------------------------------------------------

TDTSCalc::TDTSCalc(const QString &nd, bool noQuestion, bool updateG46)
    : ND(nd), NoQuestion(noQuestion), UpdateG46(updateG46)
{
    SetKind(CurrentDtsKind());
    Corrected = DtsCalcDeclCorrected();
    // the outermost run keeps the answers of the reference data
    if (!s_dtsCalcRun) {
        // A calculation created while another is running finds the pointer set and shares that
        // cache. Only the object that made the cache holds it in m_runCache.
        m_runCache = std::make_unique<TDtsCalcRunCache>();
        s_dtsCalcRun = m_runCache.get();
    }
}

TDTSCalc::~TDTSCalc()
{
    // Only the owner of the cache withdraws the pointer; a nested calculation must leave it to the
    // outer one. It happens before the members are destroyed, so the pointer does not outlive the
    // cache.
    if (m_runCache)
        s_dtsCalcRun = nullptr;
    // Statements may have changed payments and section Г in the database without their tables
    // knowing, so both are read again, the payments only if m_refreshPayments is set. Each table
    // has its own try: a failure on one does not stop the other, and an exception leaving a
    // destructor would end the program.
    for (TcdsTable *t : {m_refreshPayments ? dm->DTSGDets : nullptr, dm->DTS_GG})
        try {
            if (t && t->Active() && DtsCalcHasDatabase(t))
                t->Refresh();
        } catch (...) {
            // a refresh only shows what is stored; the stored rows stand
        }
}

// Fixes the conversion date for the goods item. m_dateTaken tells "asked, and there is no date"
// from "not asked yet", so that CalcDate does not ask again for each box when the goods item has
// none.
void TDTSCalc::TakeDate()
{
    m_dateTaken = false;
    m_date = dm->GetGoodsG42Date();
    m_dateTaken = true;
}

void TDTSCalc::SetKind(int kind)
{
    // The box list is rebuilt only when the kind changes, since CalculateItem calls this for each
    // goods item. Kind 4 has no list, so code using m_boxes must test it for null.
    if (m_boxes && Kind == kind)
        return;
    Kind = kind;
    m_boxes.reset(kind == 4 ? nullptr : new TDTSGraphList(kind));
}

QDate TDTSCalc::CalcDate() const
{
    // taken once per goods item (CalculateItem, FillDeclarationBoxes): every box converts at it
    return m_date.isValid() || m_dateTaken ? m_date : dm->GetGoodsG42Date();
}

// Both the declaration's current row and the DTS row have to carry this ND; the calculation works
// on the current rows of the data module and would otherwise change another document's figures.
bool TDTSCalc::BelongsToDeclaration() const
{
    TcdsTable *dts = dm->dts;
    return dts && dts->Active() && !dts->IsEmpty() && DtsCalcCurrentND() == ND &&
           DtsCalcText(dts, QStringLiteral("ND")) == ND;
}

// Removes the section Г rows of the whole declaration before the goods items are walked. The walk
// adds them anew, so leaving this out would double them. On false nothing has been deleted.
bool TDTSCalc::Prepare()
{
    if (!BelongsToDeclaration())
        return false;
    DeleteSectionG(0);
    return true;
}

void TDTSCalc::DeleteSectionG(int g)
{
    if (g <= 0)
        DtsDeleteRows(dm->DTS_GG, {QStringLiteral("ND")}, {ND});
    else
        DtsDeleteRows(dm->DTS_GG, {QStringLiteral("ND"), QStringLiteral("G32")}, {ND, g});
}

// The answer only says whether the goods list stands on item g. With refresh, the DTS tables are
// also brought back to that item; a missing DTS record does not change the answer, as
// CalculateItem deals with that itself.
bool TDTSCalc::IsCurrentItem(int g, bool refresh)
{
    if (DtsCalcCurrentItem() != g)
        return false;
    if (refresh && dm->dts_dob && dm->dts_dob->Active()) {
        dm->dts_dob->CancelRange();
        DtsCalcFollowGoods(dm->dts_dob);
        DtsCalcFollowGoods(dm->DTSGDets);
        DtsCalcLocateRecord(ND, g);
    }
    return true;
}

double TDTSCalc::ConvertBox(const QString &rouble, const QString &amount, const QString &currency,
                            int decimals)
{
    TcdsTable *rec = dm->dts_dob;
    TField *code = DtsCalcField(rec, currency);
    // a blank code has no letter to take
    if (code && !code->IsNull() && !code->AsString().isEmpty())
        NormalizeCurrencyField(code);
    const double typed = DtsCalcNum(rec, amount);
    // most boxes are blank: nothing to convert, no rate to look up
    if (typed == 0 && (!code || code->IsNull() || code->AsString().trimmed().isEmpty())) {
        // Both the amount and the currency have to be blank for this shortcut. A zero amount with
        // a currency goes on, and its rouble box ends up blank too, because zero is written as
        // blank.
        DtsCalcSet(rec, rouble, QString());
        return 0.0;
    }
    // The typed amount is rounded to two decimals before the conversion: 10.01 at a rate of
    // 90.1234 is 902.135234 and is stored as 902.14.
    const double a = DtsRoundTo2(typed);
    const QString from = code && !code->IsNull() ? code->AsString().trimmed() : QString();
    const double r = DtsCalcConvert(a, from, s_dtsCalcRouble, CalcDate());
    DtsCalcSet(rec, rouble, DtsFormatUpTo(r, decimals, true));
    // The result is read back from the field, so the totals add up the rounded values the boxes
    // show. If the record has no such field, the box adds 0.
    return DtsCalcNum(rec, rouble);
}

bool TDTSCalc::AutoFill(int type, const QString &name)
{
    // the field settings stand while one run goes over its goods items
    const std::pair<int, QString> key{type, name};
    if (const auto it = m_autoFill.constFind(key); it != m_autoFill.constEnd())
        return *it;
    const bool fill = IsFieldAutoFill(type, name);
    m_autoFill.insert(key, fill);
    return fill;
}

double TDTSCalc::ConvertStem(const char *stem)
{
    // a box's three field names, made once for the run
    auto it = m_stems.constFind(stem);
    if (it == m_stems.constEnd()) {
        // The stem "D13A" stands for the rouble box D13A, the amount D13AS and the currency
        // D13AKV. A box whose names do not follow this pattern has to call ConvertBox itself, as
        // Base does for D112.
        const QString s = QLatin1String(stem);
        it = m_stems.insert(stem, {s, s + u'S', s + QStringLiteral("KV")});
    }
    return ConvertBox(it->rouble, it->amount, it->currency, 2);
}

// Converts D111 in the currency D113KV to roubles in D112 and records the rate and date used. If
// D112 is not filled automatically, the value already there stands and is what the methods build
// on.
double TDTSCalc::Base()
{
    TcdsTable *rec = dm->dts_dob;
    if (AutoFill(GetDtsSettingsType(), QStringLiteral("ctD112")))
        ConvertBox(QStringLiteral("D112"), QStringLiteral("D111"), QStringLiteral("D113KV"), 2);
    DtsCalcSet(rec, QStringLiteral("D113K"),
               DtsCalcRateText(DtsCalcText(rec, QStringLiteral("D113KV")), CalcDate()));
    if (TField *d113d = DtsCalcField(rec, QStringLiteral("D113D"))) {
        const QDate date = CalcDate();
        // The date is touched only when it differs, so an unchanged record is not put into edit
        // state here; without a valid date a stored one is cleared.
        if (!date.isValid()) {
            if (!d113d->IsNull()) {
                EditDataSet(rec);
                d113d->Clear();
            }
        } else if (d113d->IsNull() || DateTimeToQDate(d113d->AsDateTime()) != date) {
            EditDataSet(rec);
            d113d->SetAsDateTime(QDateToDateTime(date));
        }
    }
    return DtsCalcNum(rec, QStringLiteral("D112"));
}

// Section Г lists foreign currency amounts only: rouble and blank currencies, box 11А in either
// case and amounts that round to 0.00 are left out. While m_collectSectionG is set the row is kept
// in memory for FlushSectionG; otherwise it is appended and posted at once.
void TDTSCalc::AddSectionG(int g, const QString &box, const QString &currency, double amount, double rate)
{
    TcdsTable *gg = dm->DTS_GG;
    // a payment without an amount is no currency amount of the box
    if (!gg || currency.trimmed().isEmpty() || DtsCalcIsRouble(currency) || box.toUpper() == u"11А" ||
        DtsCalcText2(amount).isEmpty())
        return;
    if (m_collectSectionG) {
        m_sectionG.push_back({g, box, currency, amount, rate});
        return;
    }
    if (!gg->Active())
        gg->Open();
    gg->Append();
    gg->FieldByName(QStringLiteral("ND"))->SetAsString(ND);
    gg->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
    gg->FieldByName(QStringLiteral("NPOZ"))->SetAsString(box);
    gg->FieldByName(QStringLiteral("VALKOD"))->SetAsString(currency);
    if (TField *f = gg->FindField(QStringLiteral("VALSUM")))
        f->SetAsFloat(amount);
    if (TField *f = gg->FindField(QStringLiteral("VALKURS")))
        f->SetAsFloat(rate);
    PostOrCancel(gg);
}

void TDTSCalc::CollectSectionG()
{
    // A memory table cannot take the INSERT statements of FlushSectionG, so there the rows keep
    // going straight into the table.
    m_collectSectionG = DtsCalcHasDatabase(dm->DTS_GG);
}

void TDTSCalc::FlushSectionG()
{
    // Taking the rows out first leaves the list empty, so a second call, or one after a failed
    // statement, does not insert them twice.
    const std::vector<TSectionGRow> rows = std::exchange(m_sectionG, {});
    TcdsTable *gg = dm->DTS_GG;
    if (rows.empty() || !gg)
        return;
    const TSchemaSqlNames names(gg);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(gg);
    q->ConvertQuotes = false;
    // one prepared statement for every row (many rows a statement bind slower)
    q->SetSQLText(names.Text(
        QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4, %5, %6) VALUES (:ND, :G32, :NPOZ, :VALKOD, :VALSUM, "
                       ":VALKURS)"),
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ"), QStringLiteral("VALKOD"),
         QStringLiteral("VALSUM"), QStringLiteral("VALKURS")}));
    TParam *nd = q->ParamByName(QStringLiteral("ND"));
    TParam *g32 = q->ParamByName(QStringLiteral("G32"));
    TParam *box = q->ParamByName(QStringLiteral("NPOZ"));
    TParam *currency = q->ParamByName(QStringLiteral("VALKOD"));
    TParam *amount = q->ParamByName(QStringLiteral("VALSUM"));
    TParam *rate = q->ParamByName(QStringLiteral("VALKURS"));
    // ND is the same for all rows and is bound once; the other parameters are set again before
    // each execution.
    nd->SetAsString(ND);
    for (const TSectionGRow &r : rows) {
        g32->SetAsInteger(r.g);
        box->SetAsString(r.box);
        currency->SetAsString(r.currency);
        amount->SetAsFloat(r.amount);
        rate->SetAsFloat(r.rate);
        q->ExecSQL();
    }
}

// Adds up the goods item's payments by box and writes each total into its box in roubles. It has
// to run before SingleCurrencyBoxes: the boxes filled here are left in RUB or blank, so that step
// passes over them and the payments do not enter section Г a second time.
void TDTSCalc::SumDetails(int g)
{
    TcdsTable *dets = dm->DTSGDets;
    if (!dets || !dets->Active())
        return;
    QList<QString> order;
    QHash<QString, double> totals;
    const QDate date = CalcDate();
    dets->DisableControls();
    const auto enable = qScopeGuard([dets] { dets->EnableControls(); });
    DtsCalcForItemRows(dets, ND, g, [&] {
        const double a = DtsRoundTo2(DtsCalcNum(dets, QStringLiteral("VALSUM")));
        const QString code = DtsCalcText(dets, QStringLiteral("VALKOD"));
        const QString box = DtsCalcText(dets, QStringLiteral("NPOZ"));
        DtsCalcSet(dets, QStringLiteral("VALSUM"), DtsCalcText2(a));
        DtsCalcSet(dets, QStringLiteral("VALKURS"), DtsCalcRateText(code, date));
        DtsCalcPost(dets);
        // The hash has no order of its own; this list keeps the boxes in the order of their first
        // payment.
        if (!totals.contains(box))
            order.append(box);
        // Each payment is rounded before it is added, so the total equals the sum of the single
        // rouble amounts. Two payments of 10.01 at 90.1234 give 902.14 twice, together 1804.28;
        // rounding only the sum would give 1804.27.
        totals[box] += DtsRoundTo2(DtsCalcConvert(a, code, s_dtsCalcRouble, date));
        // A payment marked SKIPG still counts in its box total and is only kept out of section Г.
        const TField *skip = dets->FindField(QStringLiteral("SKIPG"));
        if (!(skip && !skip->IsNull() && skip->AsBoolean()))
            AddSectionG(g, box, code, a, DtsCalcRouble(code, date));
    });
    TcdsTable *rec = dm->dts_dob;
    for (const QString &box : std::as_const(order)) {
        TDTSGraphList::TGraph graph;
        if (!m_boxes || !m_boxes->FindByLabel(box, graph))
            continue;
        const QString total = DtsCalcText2(totals.value(box));
        // The total is already in roubles, so the box gets rate 1, currency RUB and the same value
        // as amount and as rouble value. The conversion that follows in the method then leaves it
        // as it is. A zero total clears currency and amounts.
        DtsCalcSet(rec, graph.Columns[TDTSGraphList::colRate], QStringLiteral("1"));
        DtsCalcSet(rec, graph.Columns[TDTSGraphList::colCurrency],
                   total.isEmpty() ? QString() : QStringLiteral("RUB"));
        DtsCalcSet(rec, graph.Columns[TDTSGraphList::colAmount], total);
        DtsCalcSet(rec, graph.Columns[TDTSGraphList::colRouble], total);
    }
}

void TDTSCalc::RecalcGraphs(int kind)
{
    // kind 4 has no boxes, 12 is none
    if (kind < 0 || kind == 4 || kind >= 12)
        return;
    TakeDate();
    const TDTSGraphList boxes(kind);
    for (int i = 0; i < boxes.Count(); ++i) {
        const TDTSGraphList::TGraph &box = boxes.GetGraph(i);
        const QString &rouble = box.Columns[TDTSGraphList::colRouble];
        const QString &amount = box.Columns[TDTSGraphList::colAmount];
        const QString &currency = box.Columns[TDTSGraphList::colCurrency];
        // A box whose rouble column is also its amount column is passed over: converting it would
        // overwrite its own input, and a second run would convert the result again.
        if (!rouble.isEmpty() && !amount.isEmpty() && !currency.isEmpty() && rouble != amount)
            ConvertBox(rouble, amount, currency, 2);
    }
}

// Handles boxes with a single amount typed in a foreign currency: the code is replaced by its
// letter form, the rate is written, the amount is rounded and a section Г row is added. Boxes
// without a currency, amount or rate column, and codes with no letter form, are skipped.
void TDTSCalc::SingleCurrencyBoxes(int g)
{
    if (!m_boxes)
        return;
    TcdsTable *rec = dm->dts_dob;
    const QDate date = CalcDate();
    for (int i = 0; i < m_boxes->Count(); ++i) {
        const TDTSGraphList::TGraph &box = m_boxes->GetGraph(i);
        const QString &currency = box.Columns[TDTSGraphList::colCurrency];
        const QString &amount = box.Columns[TDTSGraphList::colAmount];
        const QString &rate = box.Columns[TDTSGraphList::colRate];
        if (currency.isEmpty() || amount.isEmpty() || rate.isEmpty())
            continue;
        const TField *currencyField = DtsCalcField(rec, currency); // looked up once a box
        if (!currencyField || currencyField->IsNull())
            continue;
        const QString typed = currencyField->AsString().trimmed();
        if (typed.isEmpty())
            continue;
        const QString code = RefCurrencyLetter(typed);
        if (code.isEmpty() || DtsCalcIsRouble(code))
            continue;
        const double a = DtsRoundTo2(DtsCalcNum(rec, amount));
        const double r = DtsCalcRouble(code, date);
        DtsCalcSet(rec, currency, code);
        DtsCalcSet(rec, rate, DtsFormatUpTo(r, 4, false));
        DtsCalcSet(rec, amount, DtsCalcText2(a));
        AddSectionG(g, box.Columns[TDTSGraphList::colLabel], code, a, r);
    }
}

void TDTSCalc::Box12bPercent()
{
    const TField *percent = DtsCalcField(dm->dts_dob, QStringLiteral("D12B_PROC"));
    if (!percent || percent->IsNull())
        return;
    const QString box = QStringLiteral("12б");
    // The old payment must go first, because FillDTSGoodsDetails adds to an existing one and each
    // run would otherwise raise the sum. With 5 percent and a D112 of 200000 the new payment is
    // 10000. SumDetails then picks it up, so this step runs before it.
    DeleteDTSGoodsDetails(box, 0);
    FillDTSGoodsDetails(
        box, s_dtsCalcRouble,
        DtsRoundTo2(percent->AsFloat() * DtsCalcNum(dm->dts_dob, QStringLiteral("D112")) / 100));
}

void TDTSCalc::EndTotal(const char *total, const char *rate, const char *dollars, bool always)
{
    TcdsTable *rec = dm->dts_dob;
    // TAMST_R0 takes the total rounded to the decimals set for boxes 42 and 45, and
    // FillDeclarationBoxes later copies it to G45. The dollar value is made from this rounded
    // text, not from the raw total, so the two agree.
    const QString value = DtsCalcTextR(DtsCalcNum(rec, QLatin1String(total)));
    DtsCalcSet(rec, QStringLiteral("TAMST_R0"), value);
    // A null rate name leaves the rate box untouched. The box shows four decimals, while the
    // conversion below uses the rate in full.
    if (rate)
        DtsCalcSet(rec, QLatin1String(rate), DtsCalcRateText(QStringLiteral("840"), CalcDate()));
    DtsCalcSet(rec, QLatin1String(dollars),
               DtsCalcText2(DtsCalcConvert(DtsCalcTextValue(value), s_dtsCalcRouble, QStringLiteral("840"),
                                           CalcDate())),
               always);
}

void TDTSCalc::Method1(bool full)
{
    TcdsTable *rec = dm->dts_dob;
    const double b = Base();
    // D12 is the base plus D114 only when it is filled automatically; otherwise the value typed
    // there goes into the total below.
    if (AutoFill(GetDtsSettingsType(), QStringLiteral("ctD12")))
        DtsCalcSetNumber(rec, "D12", b + DtsCalcNum(rec, QStringLiteral("D114")), true);
    double d18 = 0;
    for (const char *stem : {"D13A", "D13B", "D14A", "D14B", "D14C", "D14D", "D15", "D16"})
        d18 += ConvertStem(stem);
    if (full) {
        for (const char *stem : {"D17A", "D17B", "D17C"})
            d18 += ConvertStem(stem);
    }
    DtsCalcSetNumber(rec, "D18", d18);
    // The sums are read back after being written, so D23A is built from the rounded boxes. In the
    // full form a D12 of 100000, a D18 of 5000 and a D22 of 2000 give 103000; the short form has
    // no deductions.
    const double d12 = DtsCalcNum(rec, QStringLiteral("D12"));
    const double d18Value = DtsCalcNum(rec, QStringLiteral("D18"));
    if (full) {
        double d22 = 0;
        for (const char *stem : {"D19", "D20", "D21"})
            d22 += ConvertStem(stem);
        DtsCalcSetNumber(rec, "D22", d22);
        DtsCalcSetNumber(rec, "D23A", d12 + d18Value - DtsCalcNum(rec, QStringLiteral("D22")));
    } else {
        DtsCalcSetNumber(rec, "D23A", d18Value + d12);
    }
    EndTotal("D23A", "D23K", "D23B", true);
}

double TDTSCalc::Methods23(bool full)
{
    TcdsTable *rec = dm->dts_dob;
    const double b = Base();
    double d = 0;
    if (full) {
        double deductions = ConvertStem("D17A") + ConvertStem("D17B") + ConvertStem("D17C");
        deductions +=
            ConvertBox(QStringLiteral("D17T"), QStringLiteral("D17TS"), QStringLiteral("D17TKV"), 4);
        DtsCalcSet(rec, QStringLiteral("D17TK"),
                   DtsCalcRateText(DtsCalcText(rec, QStringLiteral("D17TKV")), CalcDate()));
        deductions += ConvertStem("D13A");
        DtsCalcSetNumber(rec, "D13C", deductions);
        double additions = 0;
        for (const char *stem : {"D14A", "D14B", "D14C", "D14D", "D13B"})
            additions += ConvertStem(stem);
        DtsCalcSetNumber(rec, "D15", additions);
        d = b - DtsCalcNum(rec, QStringLiteral("D13C")) + DtsCalcNum(rec, QStringLiteral("D15"));
        DtsCalcSetNumber(rec, "D16", d);
    } else {
        const double corrections = ConvertStem("D17A") + ConvertStem("D17B");
        DtsCalcSetNumber(rec, "D15", corrections);
        d = b + DtsCalcNum(rec, QStringLiteral("D15"));
        DtsCalcSetNumber(rec, "D16", d);
        // If the corrections cancel out the base, the base itself goes on to the end of the
        // calculation, while D16 keeps its blank result.
        if (DtsRoundTo2(d) == 0)
            d = b;
    }
    EndMethod23(d);
    return d;
}

void TDTSCalc::EndMethod23(double d)
{
    TcdsTable *rec = dm->dts_dob;
    const double a = DtsCalcNum(rec, QStringLiteral("D24A"));
    const double b = DtsCalcNum(rec, QStringLiteral("D24B"));
    // The value is scaled by two quantities when both are given: 1000 with D24A 50 and D24B 20
    // becomes 1000 * 20 / 50 = 400. If either is zero the value is taken unscaled, which also
    // rules out a division by zero.
    DtsCalcSetNumber(rec, "D27A", a != 0 && b != 0 ? d * b / a : d);
    const bool rate = AutoFill(GetDtsSettingsType(), QStringLiteral("ctD27K"));
    EndTotal("D27A", rate ? "D27K" : nullptr, "D27B", false);
}

void TDTSCalc::Method4()
{
    TcdsTable *rec = dm->dts_dob;
    const double b = Base();
    double d17a = 0;
    for (const char *stem : {"D12", "D13A", "D14A", "D15"})
        d17a += ConvertStem(stem);
    DtsCalcSetNumber(rec, "D17A", d17a);
    const double deductions = DtsCalcNum(rec, QStringLiteral("D17A"));
    const double units = DtsCalcNum(rec, QStringLiteral("D24A"));
    // The difference is per unit when D24A is positive: 3 units with a base of 1000 and deductions
    // of 200 give 2400. Without units the difference itself, 800, is the value.
    DtsCalcSetNumber(rec, "D18", units > 0 ? units * (b - deductions) : b - deductions);
    EndTotal("D18", "D18K", "D18S", true);
}

void TDTSCalc::Method5()
{
    TcdsTable *rec = dm->dts_dob;
    double t = 0;
    for (const char *stem : {"D17B", "D17C", "D12", "D13A", "D13B", "D13C", "D12G"})
        t += ConvertStem(stem);
    // The cost boxes determine D111 here: their rouble sum is converted back to the currency of
    // D113KV, so 9000 roubles at a rate of 90 become 100. This has to precede Base, which turns
    // D111 into D112 again. A zero sum clears D111.
    const QString total = DtsCalcText2(t);
    if (!total.isEmpty())
        DtsCalcSetNumber(
            rec, "D111",
            DtsCalcConvert(t, s_dtsCalcRouble, DtsCalcText(rec, QStringLiteral("D113KV")), CalcDate()));
    else
        DtsCalcSet(rec, QStringLiteral("D111"), QString());
    double sum = Base();
    for (const char *stem : {"D14C", "D14D", "D15", "D16"})
        sum += ConvertStem(stem);
    DtsCalcSetNumber(rec, "D17A", sum);
    DtsCalcSetNumber(rec, "D18", sum);
    EndTotal("D18", "D18K", "D18S", false);
}

void TDTSCalc::Form4Method5()
{
    TcdsTable *rec = dm->dts_dob;
    const double sum = Base() + ConvertStem("D14C");
    DtsCalcSetNumber(rec, "D17A", sum);
    DtsCalcSetNumber(rec, "D18", sum);
    EndTotal("D18", "D18K", "D18S", false);
}

// Answers false only for kind 12, which ends a walk over the goods. Kinds 4 and 11 and goods items
// without a DTS record have nothing to calculate but answer true, so the caller goes on to
// FillDeclarationBoxes.
bool TDTSCalc::CalculateItem(int g)
{
    TakeDate();
    SetKind(CurrentDtsKind());
    if (Kind == 12)
        return false;
    if (Kind == 4 || Kind == 11)
        return true;
    if (!DtsCalcLocateRecord(ND, g))
        return true; // a goods item outside the DTS has no figures to calculate
    TDtsCalcQuiet quiet;
    // The order matters: the percentage creates a payment, the payments are summed into the boxes,
    // the remaining foreign currency boxes are normalized, and only then does the method add the
    // boxes up.
    if (Kind == 1)
        Box12bPercent();
    SumDetails(g);
    SingleCurrencyBoxes(g);
    switch (Kind) {
    case 0:
    case 5:
        Method1(true);
        break;
    case 6:
    case 7:
    case 8:
        Method1(false);
        break;
    case 1:
        Methods23(true);
        break;
    case 9:
        Methods23(false);
        break;
    case 2:
        Method4();
        break;
    case 3:
        Method5();
        break;
    case 10:
        Form4Method5();
        break;
    default:
        break;
    }
    return true;
}

bool TDTSCalc::FillDeclarationBoxes(int g)
{
    TakeDate();
    TcdsTable *goods = dm->Doblist;
    TcdsTable *rec = dm->dts_dob;
    const bool hasRecord = DtsCalcLocateRecord(ND, g);
    // Without a DTS record, or for a corrected declaration, only a pending change of the record is
    // posted and the goods item's boxes stay as they are.
    if (!hasRecord || Corrected) {
        DtsCalcPost(rec);
        return true;
    }
    const int type = GetDeclType();
    // Goods item 1 of such a declaration keeps its boxes 42, 45 and 46; only the method code G451
    // is still considered for it.
    const bool firstOfAggregate = g == 1 && IsDeclAggrOrPk121();
    const QDate date = CalcDate();
    if (!firstOfAggregate && AutoFill(type, QStringLiteral("CTG42")) &&
        !IsCurDtsMethod23(QStringLiteral("?"))) {
        bool fill = true;
        const bool method1 = Kind == 0 || Kind == 5;
        if (method1) {
            DtsCalcForItemRows(dm->DTSGDets, ND, g, [&fill] {
                // Under method 1 a payment in box 11а keeps box 42 from being overwritten.
                if (DtsCalcText(dm->DTSGDets, QStringLiteral("NPOZ")) == u"11а")
                    fill = false;
            });
        }
        const QString boxCurrency = DtsCalcText(rec, QStringLiteral("D113KV"));
        const QString invoiceCurrency = DtsCalcText(dm->Decl, QStringLiteral("G221"));
        // one currency under its letter and its digital code is no difference
        if (fill && method1 && !NoQuestion && boxCurrency != invoiceCurrency &&
            !RefSameCurrency(boxCurrency, invoiceCurrency)) {
            // The question is put once per DTS: the answer is stored in G42Flag and posted at
            // once, so the following goods items and later runs find it. "0" keeps box 42 as it
            // is. With NoQuestion set this whole check is passed over.
            TField *flag = DtsCalcField(dm->dts, QStringLiteral("G42Flag"));
            if (flag && flag->AsString().trimmed().isEmpty()) {
                const bool yes =
                    AskYesNo(QStringLiteral("Валюты ДТ и ДТС не совпадают. Перенести сумму в 42 графу ДТ?"));
                EditDataSet(dm->dts);
                flag->SetAsString(yes ? QStringLiteral("1") : QStringLiteral("0"));
                PostOrCancel(dm->dts);
            }
            if (flag && flag->AsString().trimmed() == u"0")
                fill = false;
        }
        if (fill) {
            // D111 is in the currency of the DTS, so it is converted to the goods item's own price
            // currency, else to the invoice currency, else to roubles.
            QString priceCurrency = DtsCalcText(goods, QStringLiteral("G420"));
            if (priceCurrency.isEmpty())
                priceCurrency = invoiceCurrency;
            const double g42 =
                DtsCalcConvert(DtsCalcNum(rec, QStringLiteral("D111")), boxCurrency,
                               priceCurrency.isEmpty() ? s_dtsCalcRouble : priceCurrency, date);
            DtsCalcSet(goods, QStringLiteral("G42"), DtsCalcTextR(g42));
        }
    }
    if (!firstOfAggregate && AutoFill(type, QStringLiteral("ctG45")))
        DtsCalcSet(goods, QStringLiteral("G45"), DtsCalcTextR(DtsCalcNum(rec, QStringLiteral("TAMST_R0"))));
    const TField *isDts = DtsCalcField(goods, QStringLiteral("IsDts"));
    const bool marked = isDts && !isDts->IsNull() && isDts->AsBoolean();
    if (!(CurDtsHasMethodFlag40() && !IsCurDtsForm4Flag20() && marked)) {
        const TField *costDate = DtsCalcField(rec, QStringLiteral("CustomsCostDate"));
        if ((!costDate || costDate->IsNull()) && AutoFill(type, QStringLiteral("ctG451")) &&
            CanFillG451FromDts())
            DtsCalcSet(goods, QStringLiteral("G451"), GetDtsMethodCode(false));
    }
    if (!firstOfAggregate && UpdateG46) {
        if (TField *g46 = DtsCalcField(goods, QStringLiteral("G46"));
            g46 && AutoFill(type, QStringLiteral("ctG46"))) {
            // Box 46 is worked out last, since it reads the boxes written above: from the rouble
            // value in G45 when that box is filled automatically, otherwise from the price in G42
            // and its currency.
            if (AutoFill(type, QStringLiteral("ctG45")))
                CheckStatisticalValue(g46, true, s_dtsCalcRouble, QStringLiteral("таможенной"), false,
                                      DtsCalcNum(goods, QStringLiteral("G45")));
            else {
                QString currency = DtsCalcText(goods, QStringLiteral("G420"));
                if (currency.isEmpty())
                    currency = DtsCalcText(dm->Decl, QStringLiteral("G221"));
                CheckStatisticalValue(g46, true, currency.isEmpty() ? s_dtsCalcRouble : currency,
                                      QStringLiteral("фактурной"), false,
                                      DtsCalcNum(goods, QStringLiteral("G42")));
            }
        }
    }
    try {
        DtsCalcPost(rec);
    } catch (...) {
        // If the record cannot be posted, the goods row is still finished, so it does not stay in
        // edit state, and then the error goes on to the caller.
        DtsCalcPost(goods);
        throw;
    }
    DtsCalcPost(goods);
    return true;
}

bool TDTSCalc::DeleteEmptyPayments()
{
    for (TcdsTable *t : {dm->DTSGDets, dm->DTS_GG}) {
        if (!t)
            continue;
        if (DtsCalcHasDatabase(t)) {
            const TSchemaSqlNames names(t);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
            q->ConvertQuotes = false;
            q->SetSQLText(
                names.Text(QStringLiteral("DELETE FROM %0\nWHERE %1 = :ND AND (%2 = 0 OR %2 is NULL)"),
                           {QStringLiteral("ND"), QStringLiteral("VALSUM")}));
            q->ParamByName(QStringLiteral("ND"))->SetAsString(ND);
            // The statement bypasses the open table, so it is read again, but only when rows were
            // really deleted.
            if (q->ExecSQL() > 0 && t->Active())
                t->Refresh();
            continue;
        }
        if (!t->Active())
            continue;
        t->DisableControls();
        const auto enable = qScopeGuard([t] { t->EnableControls(); });
        t->First();
        while (!t->Eof()) {
            // DtsCalcNum gives 0 for a null field, so null and zero sums both go, as in the
            // statement above.
            if (DtsCalcText(t, QStringLiteral("ND")) == ND && DtsCalcNum(t, QStringLiteral("VALSUM")) == 0)
                t->Delete();
            else
                t->Next();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

bool RecalcItemDTS(bool updateG46, bool refresh, bool noQuestion)
{
    // The two functions take noQuestion and refresh in opposite order, so the arguments must not
    // be passed through as they stand.
    return RecalcGoodsItemDTS(DtsCalcCurrentND(), DtsCalcCurrentItem(), updateG46, noQuestion, refresh);
}

bool RecalcGoodsItemDTS(const QString &nd, int g, bool updateG46, bool noQuestion, bool refresh)
{
    if (!dm || DtsCalcBlocked(nd))
        return false;
    // Created before the calculation and therefore released after it: the table refreshes in the
    // calculation's destructor still run under the lock.
    TDtsCalcQuiet quiet;
    TDTSCalc calc(nd, noQuestion, updateG46);
    if (!calc.IsCurrentItem(g, refresh))
        return false;
    // The section Г rows of this goods item go first, as the calculation adds them anew. Nothing
    // is collected here, so they are posted one by one.
    calc.DeleteSectionG(g);
    return calc.CalculateItem(g) && calc.FillDeclarationBoxes(g);
}

// Every goods item of the goods list from the first, with progress; stops at
// the first whose figures cannot be calculated. The tables' posts are batched.
static bool DtsCalcWalkGoods(TDTSCalc &calc, const QString &nd, const QList<TcdsTable *> &batched)
{
    TcdsTable *goods = dm->Doblist;
    const int current = DtsCalcCurrentItem();
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    if (progress)
        progress->InitProgress(QStringLiteral("Расчет..."), goods->RecordCount());
    // The goods list's controls are off: its many details (and its windows)
    // would follow each goods item. The three DTS tables the calculation
    // reads follow it here, their own controls off as well; the others
    // catch up once, when the goods list's controls come back.
    TDataSet *const dtsTables[] = {dm->dts_dob, dm->DTSGDets, dm->DTS_GG};
    for (TDataSet *t : dtsTables)
        if (t)
            t->DisableControls();
    goods->DisableControls();
    QList<TcdsTable *> open;
    // Runs on each way out, exceptions included. It ends the batches still listed in open, and the
    // goods list's controls come back after those of the DTS tables.
    const auto restore = qScopeGuard([&] {
        for (TcdsTable *t : std::as_const(open))
            t->EndBatchPost();
        for (TDataSet *t : dtsTables)
            if (t)
                t->EnableControls();
        if (current > 0 && dm->SecondaryDocs())
            goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, current});
        goods->EnableControls();
        if (progress)
            progress->DeinitProgress();
    });
    for (TcdsTable *t : batched)
        if (t && t->Active() && DtsCalcHasDatabase(t)) {
            t->BeginBatchPost();
            open.append(t);
        }
    bool answer = true;
    TDtsCalcQuiet quiet;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // section Г is neither read nor posted while its rows are kept for the statements
        for (TDataSet *t : dtsTables)
            if (!(t == dm->DTS_GG && calc.CollectsSectionG()))
                DtsCalcFollowGoods(t);
        const int g = DtsCalcCurrentItem();
        if (!calc.CalculateItem(g)) {
            answer = false;
            break;
        }
        calc.FillDeclarationBoxes(g);
        if (progress)
            progress->StepProgress();
    }
    // applied here, inside the caller's transaction, so that a failure undoes the run
    while (!open.isEmpty())
        open.takeLast()->EndBatchPost();
    return answer;
}

bool RecalcDeclarationDTS(const QString &nd)
{
    if (!dm || DtsCalcBlocked(nd))
        return false;
    const ComPtr<IZRNUpdatable> bracket = HostService<IZRNUpdatable>();
    // Refuses to start inside an update that is already going on, which also keeps the calculation
    // from starting itself again.
    if (bracket && bracket->IsUpdating() == S_OK)
        return false;
    if (bracket)
        bracket->BeginUpdate();
    // Declared before the transaction, so the update ends after the transaction object is gone.
    const auto close = qScopeGuard([&bracket] {
        if (bracket)
            bracket->EndUpdate();
    });
    // The section Г rewrite and every goods item's figures go to the database
    // together: one transaction, the rows of each table applied in one batch.
    std::optional<TcdsTransaction> transaction;
    if (DtsCalcHasDatabase(dm->dts_dob))
        transaction.emplace(dm->dts_dob);
    QList<TcdsTable *> batched{dm->dts_dob, dm->DTS_GG, dm->Doblist};
    // the payments too, unless box 12б's percentage rewrites them by statements (methods 2 and 3)
    const int flags = DtsCalcText(dm->dts, QStringLiteral("Method")).toInt();
    // Payments waiting in a batch are not in the database yet, and a delete by statement would
    // miss them; where box 12б is rewritten that way, payments are posted directly.
    if (CurrentDtsKind() != 1 && !(flags & 0x40))
        batched.append(dm->DTSGDets);
    bool answer = true;
    try {
        TDTSCalc calc(nd, false, true);
        // the batched payments change only through their table, which shows them
        if (batched.contains(dm->DTSGDets))
            calc.SkipPaymentsRefresh();
        if (!calc.Prepare())
            return false;
        // Switched on only after Prepare has emptied section Г. The kept rows are inserted after
        // the walk, and the empty payments are deleted last, so that the statement sees everything
        // written before. A walk that stopped early is committed as well; only an exception rolls
        // back.
        calc.CollectSectionG();
        answer = DtsCalcWalkGoods(calc, nd, batched);
        calc.FlushSectionG();
        calc.DeleteEmptyPayments();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        if (transaction)
            transaction->Rollback();
        // After the rollback the tables still hold the undone values, so they are read again
        // before the error goes on. The payments table is named separately because it is not in
        // the batched list in each case.
        for (TcdsTable *t : batched + QList<TcdsTable *>{dm->DTSGDets})
            if (t && t->Active() && DtsCalcHasDatabase(t))
                t->Refresh();
        throw;
    }
    return answer;
}

bool RecalcAllItemsDTS()
{
    return RecalcDeclarationDTS(DtsCalcCurrentND());
}

void FillDTSGoodsDetails(const QString &box, const QString &currency, double amount)
{
    FillItemDTSGoodsDetails(DtsCalcCurrentND(), DtsCalcCurrentItem(), box, currency, amount);
}

void FillItemDTSGoodsDetails(const QString &nd, int g, const QString &box, const QString &currency,
                             double amount)
{
    TcdsTable *dets = dm->DTSGDets;
    if (!dets)
        return;
    // The code is brought to its letter form before the search, so a payment given under the
    // digital code joins the one stored under the letters.
    const QString code = RefCurrencyLetter(currency.trimmed());
    if (!dets->Active())
        dets->Open();
    DtsCalcPost(dets);
    // A range left on the table would hide rows from the search, and the payment would be added a
    // second time instead of being increased.
    dets->CancelRange();
    const bool found = dets->Locate(QStringLiteral("ND;G32;NPOZ;VALKOD"), QVariantList{nd, g, box, code});
    // The amount is added to a payment of the same box and currency: 100 stored and -100 given
    // make zero, and the payment is deleted. Comparing six decimals treats a binary remainder such
    // as that of 0.1 + 0.2 - 0.3 as zero. A zero sum without a stored payment changes nothing.
    const double sum = amount + (found ? DtsCalcNum(dets, QStringLiteral("VALSUM")) : 0.0);
    if (FormatFloatFixed(sum, 6) != FormatFloatFixed(0, 6)) {
        if (found) {
            dets->Edit();
        } else {
            dets->Append();
            dets->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            dets->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            dets->FieldByName(QStringLiteral("NPOZ"))->SetAsString(box);
            dets->FieldByName(QStringLiteral("VALKOD"))->SetAsString(code);
        }
        dets->FieldByName(QStringLiteral("VALSUM"))->SetAsFloat(sum);
        if (TField *skip = dets->FindField(QStringLiteral("SKIPG")))
            skip->SetAsBoolean(false);
        PostOrCancel(dets);
    } else if (found) {
        dets->Delete();
        // The section Г rows of the box go in all currencies; the next calculation writes those of
        // the payments that remain.
        DtsDeleteRows(dm->DTS_GG, {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ")},
                      {nd, g, box});
    }
}

void DeleteDTSGoodsDetails(const QString &box, int scope)
{
    TcdsTable *dets = dm->DTSGDets;
    if (!dets || !dets->Active() || dets->IsEmpty())
        return;
    const QString nd = DtsCalcCurrentND();
    const int g = DtsCalcCurrentItem();
    DtsCalcPost(dets);
    // Scope 0 deletes the box's payments of the current goods item, 1 those of the box in all
    // goods items of the declaration, and 2 all payments of the current goods item whatever the
    // box. Any other value deletes nothing.
    switch (scope) {
    case 0:
        DtsDeleteRows(dets, {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ")},
                      {nd, g, box});
        break;
    case 1:
        DtsDeleteRows(dets, {QStringLiteral("ND"), QStringLiteral("NPOZ")}, {nd, box});
        break;
    case 2:
        DtsDeleteRows(dets, {QStringLiteral("ND"), QStringLiteral("G32")}, {nd, g});
        break;
    default:
        break;
    }
}

void DeleteItemDTSGoodsDetails()
{
    DeleteDTSGoodsDetails(QString(), 2);
}

// "Раскидать стоимость\\расходы в ДТС": the scripts spread the invoice costs
// by the DTS kind; the goods items are then recalculated from their payments.
bool SplitDtsCosts()
{
    const QString nd = DtsCalcCurrentND();
    if (nd.isEmpty() || !CallSplitCostsModule(nd, CurrentDtsKind()))
        return false;
    // The calculation sums the rows of this table, so what the scripts stored in the database has
    // to be read in before it starts.
    if (dm->DTSGDets && dm->DTSGDets->Active() && DtsCalcHasDatabase(dm->DTSGDets))
        dm->DTSGDets->Refresh();
    return RecalcAllItemsDTS();
}

void RecalcDtsGraphList(int kind)
{
    if (!dm || !dm->dts_dob || !dm->dts_dob->Active() || dm->dts_dob->IsEmpty())
        return;
    // Only the box list is converted: no question, no box 46, no payments touched, hence no
    // refresh of them. The record is not posted here, so changed boxes stay in its pending edit.
    TDTSCalc calc(DtsCalcText(dm->Decl, QStringLiteral("ND")), true, false);
    calc.SkipPaymentsRefresh();
    calc.RecalcGraphs(kind);
}

void InstallDtsCalc()
{
    SetDeclSheetCommand(QStringLiteral("Раскидать стоимость\\расходы в ДТС"), [] { SplitDtsCosts(); });
    TDeclCalcServices &services = DeclCalcServices();
    // The sheet's command leaves box 46 alone, brings the DTS tables to the current goods item
    // first and may ask about differing currencies.
    services.RecalcItemDTS = [] { RecalcItemDTS(false, true, false); };
    // a vehicle card's costs go to the goods item the filling stands on, the
    // current one of the goods list
    CardFillServices().FillDTSGoodsDetails = [](const QString &line, const QString &currency, double amount) {
        FillDTSGoodsDetails(line, currency, amount);
    };
    // after a vehicle card or a linked document filled the goods item's sheet
    CardFillServices().CalcDtsGoodsItem = [](const QString &nd, int g32) {
        // Runs without questions, and does nothing when g32 is not the current goods item.
        RecalcGoodsItemDTS(nd, g32, false, true, true);
    };
    services.DistributeDTSCosts = [] { RecalcAllItemsDTS(); };
    services.RecalcDtsGraphList = [](int kind) { RecalcDtsGraphList(kind); };
    // the declaration's new date: the rouble goods of a form-2 DTS, each goods item recalculated
    services.RecalcDtsForm2ForDate = [](const QDate &) { return RecalcDtsRubleGoods(); };
    services.DeleteDTSGoodsDetails = [](int line, int mode) {
        // the rules name the box by its row in the box list of the current kind
        const int kind = CurrentDtsKind();
        if (kind == 4)
            return;
        const TDTSGraphList boxes(kind);
        // Mode 2 empties the whole goods item and needs no box, so line is not checked then. In
        // the other modes a line outside the box list deletes nothing.
        if (mode == 2 || (line >= 0 && line < boxes.Count()))
            DeleteDTSGoodsDetails(
                mode == 2 ? QString() : boxes.GetGraph(line).Columns[TDTSGraphList::colLabel], mode);
    };
}
