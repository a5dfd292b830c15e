// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/paymentrules.h"

#include "data/client/cdsquery.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

namespace {

// Asks the field settings of the current declaration type whether a control may be filled
// automatically. The rules below consult it before they overwrite a box that the user may have
// typed himself.
bool paymentMayFill(const QString &control)
{
    return IsFieldAutoFill(GetDeclType(), control);
}

// A missing or null date comes back as an invalid QDate, so callers that have a choice of dates
// test isValid() before using it.
QDate paymentDate(const char *name)
{
    TField *f = dm ? CurrentField(dm->Decl, name) : nullptr;
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

QString paymentDeclText(const char *name)
{
    return CurrentText(CurrentField(dm->Decl, name));
}

// A null table or an absent field is skipped silently. That lets the rules pass lists of names
// without first checking which columns a table has.
void paymentSet(TDataSet *table, const char *name, const QString &text)
{
    if (TField *f = table ? table->FindField(QLatin1String(name)) : nullptr)
        UpdateFieldStringEdit(f, text);
}

// No known rate gives an empty text, so writing the result clears the target box instead of
// leaving an outdated rate there.
QString paymentCrossText(const QString &from, const QString &to, const QDate &date)
{
    const std::optional<double> rate = RefCrossRate(from, to, date);
    return rate ? FormatFloat4(*rate, true) : QString();
}

// Steps 1-4 of a box-B currency group; `group` is "2" or "3".
void paymentCurrencyGroup(TField *code, const QString &group)
{
    TDataSet *decl = code->DataSet();
    // The code is normalised first, because the lookup, the amount and the calling handler all
    // read it from the field afterwards.
    NormalizeCurrencyField(code);
    QString name;
    if (!code->AsString().isEmpty()) {
        const TRefValue currency =
            RefLookup(QStringLiteral("Valname"), QStringLiteral("BUK"), code->AsString());
        name = currency.found() ? currency.text("KRNAIM") : QStringLiteral("??");
        if (!currency.found() && !currency.missing()) {
            QApplication::beep();
            ShowErrorMsg(QStringLiteral("Код валюты не найден в справочнике!"));
            UpdateFieldString(code, QStringLiteral("643"));
        }
    }
    // The group digit selects the boxes: for group "2" the name goes to GB23, and the amount goes
    // to GB22, converted from GB22rub.
    const QString gb = QStringLiteral("GB") + group;
    if (paymentMayFill(QStringLiteral("ct") + gb + u'3'))
        paymentSet(decl, (gb + u'3').toLatin1().constData(), name);
    if (paymentMayFill(QStringLiteral("ct") + gb + u'2')) {
        TField *rub = decl->FindField(gb + QStringLiteral("2rub"));
        // Read again from the field, because the check above may have replaced the code with 643.
        const QString currency = code->AsString();
        // Stays empty when there is no rouble amount, no currency or no conversion, and then the
        // box is cleared.
        QString amount;
        if (rub && !rub->IsNull() && !currency.isEmpty())
            amount =
                ConvertAmountText(QStringLiteral("643"), currency, paymentDate("G542"), rub->AsFloat(), 2)
                    .value_or(QString());
        paymentSet(decl, (gb + u'2').toLatin1().constData(), amount);
    }
}

// Held by decl_regaggrChange while it changes pk121 or aggr itself, since both fields are bound to
// that same handler.
bool s_paymentAggr = false;

// The first goods item of the declaration after aggr or pk121 changed.
void paymentAggrFirstGoods(const QString &nd, bool nowTrue)
{
    // The caller has already checked that both fields exist, so they are used below without a null
    // test.
    TField *pk121 = dm->decl_reg->FindField(QStringLiteral("pk121"));
    TField *aggr = dm->decl_reg->FindField(QStringLiteral("aggr"));
    TcdsTable *goods = dm->Doblist;
    if (!goods->Active() || goods->IsEmpty())
        return;
    goods->First();
    // The first row of the list may belong to another declaration; then the first match by ND is
    // taken, and nothing is changed if there is none.
    if (CurrentText(CurrentField(goods, "ND")) != nd && !goods->Locate(QStringLiteral("ND"), nd, {}))
        return;
    static const QString s_listText = QStringLiteral("Товары согласно прилагаемому перечню товаров");
    if (nowTrue) {
        if (CurrentInt(CurrentField(goods, "G32"), 0) == 1) {
            // Here the code and country boxes are emptied, and the list phrase is written only if
            // G312C does not contain it yet, so a longer description that includes it survives.
            // The aggr branch overwrites G312C in any case and puts the default sign letter into
            // G330.
            if (pk121->AsBoolean()) {
                for (const char *name : {"G330", "G33", "G34"})
                    paymentSet(goods, name, QString());
                if (!CurrentText(CurrentField(goods, "G312C")).contains(s_listText, Qt::CaseInsensitive))
                    paymentSet(goods, "G312C", s_listText);
                RebuildGoodsDescription(nd, 1, goods);
            } else if (aggr->AsBoolean()) {
                paymentSet(goods, "G330", GetDefaultSignLetter());
                paymentSet(goods, "G312C", s_listText);
                RebuildGoodsDescription(nd, 1, goods);
            }
        }
        // Done for either sign when it is switched on, even if the row found is not goods item 1.
        for (const char *name : {"G39", "G3911", "G3912", "G392", "G41A", "G42", "G45"})
            paymentSet(goods, name, QString());
    } else {
        // Switching a sign off clears G330 alone. The boxes emptied when it was switched on are
        // not restored here.
        paymentSet(goods, "G330", QString());
    }
    // The helper above edits the row, so it is posted here, before decl_regaggrChange reloads the
    // list.
    if (IsEditState(goods->State()))
        goods->Post();
}

} // namespace

// Tells whether a duty rate starts with a euro amount rather than a percentage. "0,2 евр" is true;
// "5%, но не менее 0,2 евр" is false, as the percent sign comes first. Letter case does not
// matter, and text without either mark is false.
bool IsEuroRateText(const QString &text)
{
    const QString t = text.toUpper();
    const qsizetype percent = t.indexOf(u'%');
    for (const QString &mark : {QStringLiteral("Э"), QStringLiteral("ЕВР")}) {
        const qsizetype at = t.indexOf(mark);
        if (at < 0)
            continue;
        // The first mark found decides. "ЕВР" is looked for only when the text contains no "Э".
        return percent < 0 || at < percent;
    }
    return false;
}

// --- box B ----------------------------------------------------------------------

void Tdm::DeclGB24Change(TField *sender)
{
    // Runs for the declaration types of IsDeclTypeCond7() alone, the same types for which
    // RecalcGBTotal does nothing.
    if (!RuleGuard(sender) || !IsDeclTypeCond7())
        return;
    TRuleTag tag(sender);
    paymentCurrencyGroup(sender, QStringLiteral("2"));
    if (!paymentMayFill(QStringLiteral("ctGB25")))
        return;
    // Read after paymentCurrencyGroup, which may have normalised the code or replaced it with 643.
    const QString gb24 = sender->AsString();
    const QString g221 = paymentDeclText("G221");
    // No rate is shown where there is nothing to convert: no currency, 643, or the same currency
    // as G221.
    const bool none = gb24.isEmpty() || gb24 == u"643" || RefSameCurrency(gb24, g221);
    paymentSet(Decl, "GB25", none ? QString() : paymentCrossText(g221, gb24, paymentDate("G542")));
}

void Tdm::DeclGB34Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    paymentCurrencyGroup(sender, QStringLiteral("3"));
    if (!paymentMayFill(QStringLiteral("ctGB35")))
        return;
    const QString gb34 = sender->AsString();
    const QString g221 = paymentDeclText("G221");
    // Two cases in which the general rule at the end would leave GB35 empty, although a rate is
    // still needed when goods have duty in euro: GB34 equals the invoice currency, or it is 643
    // with _EkuInB set.
    const bool sameAsInvoice = RefSameCurrency(gb34, g221) && gb34 != u"643";
    const bool roubleInEuro =
        gb34 == u"643" && CurrentField(Decl, "_EkuInB") && CurrentField(Decl, "_EkuInB")->AsBoolean();
    if (sameAsInvoice || roubleInEuro) {
        std::optional<QString> rate;
        // Looks for a goods item whose G473B is a euro rate and takes the rate from 978 to GB34.
        // The optional separates two outcomes: without such an item GB35 is left as it is, while
        // an item found without a known rate gives an empty text and clears it.
        ForEachGoodsItem([&] {
            if (!rate && IsEuroRateText(CurrentText(CurrentField(Doblist, "G473B"))))
                rate = paymentCrossText(QStringLiteral("978"), gb34, paymentDate("G542"));
        });
        if (rate)
            paymentSet(Decl, "GB35", *rate);
        // Falling through would reach the general rule, which treats both cases as having no rate
        // and would erase GB35.
        return;
    }
    const bool none = gb34.isEmpty() || gb34 == u"643" || RefSameCurrency(gb34, g221);
    paymentSet(Decl, "GB35", none ? QString() : paymentCrossText(g221, gb34, paymentDate("G542")));
}

void Tdm::decl_GBBeforePost(TDataSet *dataSet)
{
    // Null becomes an empty string in these columns, so the row is posted with "" in them. Values
    // that are already set are not touched.
    for (const char *name : {"GB0", "GB1", "GB1_1"})
        if (TField *f = dataSet->FindField(QLatin1String(name)); f && f->IsNull())
            f->SetAsString(QStringLiteral(""));
}

void Tdm::decl_GBGB3Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    TDataSet *row = sender->DataSet();
    if (!sender->AsString().isEmpty()) {
        const TRefValue currency =
            RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), sender->AsString());
        // As in paymentCurrencyGroup, a code that is simply not found is replaced with 643, while
        // one whose lookup reports missing() is kept.
        if (!currency.found() && !currency.missing()) {
            ShowWarningMsg(QStringLiteral("Код валюты не найден в справочнике!"));
            UpdateFieldString(sender, QStringLiteral("643"));
        }
    }
    QDate date = paymentDate("G542");
    // G5421 replaces G542 as the rate date only if several conditions meet: a suitable declaration
    // type, an empty LETTER in the row, periodic fees switched on, and a valid G5421. If one
    // fails, G542 stays.
    if (IsDeclTypeCond33() || (IsDeclTypeCond24() && !CfgReimportCalcDate()))
        if (CurrentText(row->FindField(QStringLiteral("LETTER"))).isEmpty() && CfgPeriodicFees() &&
            paymentDate("G5421").isValid())
            date = paymentDate("G5421");
    const QString gb3 = sender->AsString();
    if (paymentMayFill(QStringLiteral("ctGB:GB2"))) {
        TField *rub = row->FindField(QStringLiteral("GBrub"));
        // An unknown rate counts as 1, so the rouble amount then passes into GB2 unchanged.
        // Otherwise 8000 roubles at a rate of 0.0125 give 100. Roubles are rounded to two places
        // before the multiplication, the product is formatted after it.
        const double rate = RefCrossRate(QStringLiteral("643"), gb3, date).value_or(1.0);
        const double roubles = rub ? RoundToDecimals(rub->AsFloat(), 2) : 0;
        paymentSet(row, "GB2", FormatFloat2(roubles * rate));
    }
    if (paymentMayFill(QStringLiteral("ctGB:GB4"))) {
        // GB4 shows the opposite direction, from the row's currency to 643. It is empty for 643
        // and 810, where there is nothing to convert.
        const bool none = gb3.isEmpty() || gb3 == u"643" || gb3 == u"810";
        paymentSet(row, "GB4",
                   none ? QString()
                        : FormatFloat4(RefCrossRate(gb3, QStringLiteral("643"), date).value_or(1.0), true));
    }
    // Comes last, because the total adds up the GB2 values written above.
    RecalcGBTotal();
}

void RecalcGBTotal()
{
    if (!dm || IsDeclTypeCond7() || dm->ChangeLock() || !paymentMayFill(QStringLiteral("ctGBTotal")))
        return;
    TcdsTable *rows = dm->decl_GB;
    if (!rows->Active())
        return;
    // The walk below would leave a row in edit, so it is posted first and its amount counts. When
    // decl_GBGB3Change calls this, the row the user is working on is therefore posted.
    if (IsEditState(rows->State()))
        rows->Post();
    // Without rows the method leaves here, and GBTotal keeps its earlier text.
    if (rows->IsEmpty())
        return;
    // A QHash has no defined order; this list keeps the currencies in the order in which the rows
    // first mention them, so the text does not change from run to run.
    QStringList order;
    QHash<QString, double> sums;
    {
        const TBookmark here = rows->GetBookmark();
        rows->DisableControls();
        // The guard lives in an inner block, so the cursor is back and the controls are enabled
        // before the total is written to the declaration.
        const auto back = qScopeGuard([&] {
            rows->GotoBookmark(here);
            rows->EnableControls();
        });
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString code = CurrentText(CurrentField(rows, "GB3"));
            if (code.isEmpty())
                continue;
            if (!sums.contains(code))
                order << code;
            TField *gb2 = CurrentField(rows, "GB2");
            sums[code] += gb2 ? gb2->AsFloat() : 0;
        }
    }
    QString total;
    // If no row has a currency code the text stays empty, and writing it clears GBTotal.
    if (!order.isEmpty())
        total = QStringLiteral("Итого по графе B: \r\n");
    // One line per currency: rows of 100 in 643, 20 in 840 and 50 in 643 give a line with 150
    // "Руб" and then one with 20 and the BUK text of 840. A currency that is not found leaves its
    // label empty.
    for (const QString &code : std::as_const(order)) {
        QString currency = QStringLiteral("Руб");
        if (code != u"643") {
            const TRefValue v = RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), code);
            currency = v.found() ? v.text("BUK") : QString();
        }
        total += QStringLiteral("%1 %2\r\n").arg(FormatFloatFixed(sums.value(code), 2), currency);
    }
    if (TField *f = CurrentField(dm->Decl, "GBTotal"))
        UpdateFieldStringEdit(f, total);
}

// --- box 47 ---------------------------------------------------------------------

QDate G47RowDate(const QString &letter)
{
    // Chooses the date of a payment row by its letter and the declaration type. G542 is the
    // fallback wherever no special date applies or can be found.
    QDate date = paymentDate("G542");
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    const int g32 = CurrentInt(CurrentField(dm->Doblist, "G32"), 0);
    // For this combination the date comes from a document of the current goods item with GR_DOC
    // "02". The query skips null dates, so a document without one cannot hide another that has it.
    if (IsDeclTypeCond30() && letter == u"2" && CurrentText(CurrentField(dm->decl_reg, "G070")) == u"ПВД") {
        TcdsTable *g44 = dm->Decl_G44;
        const QVariant first = dmsql::Scalar(
            g44,
            dmsql::Text(
                g44,
                QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :GR_DOC AND %1 IS "
                               "NOT NULL"),
                {"G4481ET", "ND", "G32", "GR_DOC"}),
            {{QStringLiteral("ND"), nd},
             {QStringLiteral("G32"), g32},
             {QStringLiteral("GR_DOC"), QStringLiteral("02")}});
        return first.isNull() ? date : first.toDate();
    }
    // Once this branch is taken, G5421 is out of consideration: a row with an empty letter keeps
    // G542 here, and letters 2 and 8 take G40_2 of the "01" document if it has one.
    if (IsDeclTypeCond24() && CfgReimportCalcDate()) {
        if (letter == u"2" || letter == u"8") {
            TcdsTable *g40 = dm->Decl_g40;
            const QVariant d = dmsql::Scalar(
                g40,
                dmsql::Text(g40,
                            QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :TYP"),
                            {"G40_2", "ND", "G32", "G40_DOCTYP"}),
                {{QStringLiteral("ND"), nd},
                 {QStringLiteral("G32"), g32},
                 {QStringLiteral("TYP"), QStringLiteral("01")}});
            if (!d.isNull())
                date = d.toDate();
        }
    } else if (letter.isEmpty() && (IsDeclTypeCond33() || IsDeclTypeCond24()) &&
               paymentDate("G5421").isValid()) {
        // For the remaining cases of these types, rows without a letter follow G5421 as long as it
        // is a valid date.
        date = paymentDate("G5421");
    }
    return date;
}

void SetG47Dates(TDataSet *payments)
{
    const QDate date = G47RowDate(CurrentText(payments->FindField(QStringLiteral("Letter"))));
    TField *g4730 = payments->FindField(QStringLiteral("G4730"));
    // An unchanged date is not written, so the table is not put into edit without need. An invalid
    // date leaves G4730 as it was.
    if (date.isValid() && g4730 && (g4730->IsNull() || DateTimeToQDate(g4730->AsDateTime()) != date)) {
        if (!IsEditState(payments->State()))
            payments->Edit();
        g4730->SetAsDateTime(QDateToDateTime(date));
    }
}

void Tdm::decl_G47G471Change(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    paymentSet(sender->DataSet(), "G470", m_dd->GetPaymentPrPlat(sender->AsString()));
    // The date depends on the Letter of the row, not on the new G471, but it is set here so that a
    // row gets its G4730 as soon as its payment kind is entered.
    SetG47Dates(sender->DataSet());
}

QString Tdm::decl_G47G472GetText(TField *sender, bool)
{
    return FormatAmountField(sender, sender->DataSet()->FindField(QStringLiteral("G4733")));
}

// --- payment documents and box 47 of the main sheet ------------------------------

void Tdm::Decl_PPNewRecord(TDataSet *dataSet)
{
    // A new payment document takes the payer's numbers from the declaration only if the setting
    // asks for it. Target columns that the table lacks are skipped.
    if (!RuleFlagsClear() || !CfgFillGBFromG9())
        return;
    const auto copy = [dataSet](const char *to, TDataSet *from, const char *name) {
        if (TField *f = dataSet->FindField(QLatin1String(to)))
            f->SetAsString(CurrentText(CurrentField(from, name)));
    };
    copy("OGRNPLAT", decl_reg, "G090");
    copy("INNPLAT", Decl, "G094C");
    copy("KPPPLAT", Decl, "G097");
}

void Tdm::Decl_PPBeforePost(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    static TRuleFields<4> s_fields({QStringLiteral("KDT_NPP"), QStringLiteral("SUMDIFF"),
                                    QStringLiteral("GB1"), QStringLiteral("GB1_1")});
    const auto &[kdtNpp, sumDiff, gb1, gb1_1] = s_fields.Of(dataSet);
    // KDT_NPP belongs to rows with a SUMDIFF: without one it is cleared. With one, a null number
    // is filled from the current kdt row in KDT mode, while a number already present is kept.
    if (kdtNpp) {
        if (CurrentText(sumDiff).isEmpty())
            kdtNpp->Clear();
        else if (GetKdtMode() && kdtNpp->IsNull())
            kdtNpp->SetAsVariant(CurrentField(kdt, "NPP") ? CurrentField(kdt, "NPP")->AsVariant()
                                                          : QVariant());
    }
    for (TField *f : {gb1, gb1_1})
        if (f && f->IsNull())
            f->SetAsString(QStringLiteral(""));
}

// Serves both fields and writes "0" into the other one. A 5 does so from either side, a 3 only
// when entered in _47rub. Since "0" is neither value, the change does not bounce back.
void Tdm::Decl_47rubChange(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    const bool rub = sender->FieldName().compare(u"_47rub", Qt::CaseInsensitive) == 0;
    const QString value = sender->AsString();
    if (value == u"5" || (rub && value == u"3"))
        paymentSet(sender->DataSet(), rub ? "_47val" : "_47rub", QStringLiteral("0"));
}

// --- the supplement to box 47 -----------------------------------------------------

void Tdm::D47NewRecord(TDataSet *)
{
    if (!RuleFlagsClear())
        return;
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    // the goods item's key goes to the database as bound values
    const int next = TcdsQuery::GetNextValue(D47, D47->FieldByName(QStringLiteral("G32_1"))->FieldName(),
                                             {D47->FieldByName(QStringLiteral("ND"))->FieldName(),
                                              D47->FieldByName(QStringLiteral("G32"))->FieldName()},
                                             {nd, g32});
    D47->FieldByName(QStringLiteral("G32_1"))->SetAsInteger(next);
    for (const char *name : {"G362", "G363", "G364"})
        if (TField *f = D47->FindField(QLatin1String(name)))
            f->SetAsString(QStringLiteral("ОО"));
    ApplyFieldDefaults(82, {D47}, false, false);
}

// Closes the gap that a deleted row leaves in G32_1 and carries each new number into the detail
// tables, so their rows stay with their master. After deleting 2 from 1, 2, 3, 4 the remaining 3
// becomes 2 and 4 becomes 3.
void Tdm::D47AfterDelete(TDataSet *)
{
    if (!D47->Active() || D47->IsEmpty())
        return;
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    // the tables linked to D47 as details, recursively
    QList<TcdsTable *> linked;
    // Index -1 stands for D47 itself. The list grows while it is walked, so details of details are
    // found too, and the contains() test keeps a table from being entered twice.
    for (qsizetype i = -1; i < linked.size(); ++i) {
        TDataSet *master = i < 0 ? static_cast<TDataSet *>(D47) : linked[i];
        for (TcdsTable *t : Tables())
            if (t->MasterSource() && t->MasterSource()->DataSet() == master && !linked.contains(t))
                linked.append(t);
    }
    // Keeps the change rules quiet while rows are renumbered.
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    const TBookmark here = D47->GetBookmark();
    D47->DisableControls();
    const auto back = qScopeGuard([&] {
        // The bookmark is checked before use, since the walk edits and posts rows of this very
        // table.
        if (D47->BookmarkValid(here))
            D47->GotoBookmark(here);
        D47->EnableControls();
    });
    int n = 0;
    for (D47->First(); !D47->Eof(); D47->Next()) {
        ++n;
        const int old = CurrentInt(CurrentField(D47, "G32_1"), 0);
        // Rows before the gap already have the right number and cost no database work.
        if (old == n)
            continue;
        // Details are moved before the master. In ascending order the number n has already been
        // given up when it is assigned, so rows of two masters are not mixed under one key.
        for (TcdsTable *t : std::as_const(linked)) {
            // A pending edit is stored first, or the Reload below would lose it and the UPDATE
            // would miss it.
            if (IsEditState(t->State()))
                t->Post();
            dmsql::Exec(
                t,
                dmsql::Text(
                    t, QStringLiteral("UPDATE %0 SET %1 = :N WHERE %2 = :ND AND %3 = :G32 AND %1 = :OLD"),
                    {"G32_1", "ND", "G32"}),
                {{QStringLiteral("N"), n},
                 {QStringLiteral("ND"), nd},
                 {QStringLiteral("G32"), g32},
                 {QStringLiteral("OLD"), old}});
            // The UPDATE went past the table in memory, which has to be read again to show the new
            // numbers.
            if (t->Active())
                t->Reload();
        }
        D47->Edit();
        D47->FieldByName(QStringLiteral("G32_1"))->SetAsInteger(n);
        D47->Post();
    }
}

void Tdm::D47G33Change(TField *sender)
{
    if (!RuleGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag tag(sender);
    const QString code = sender->AsString();
    TField *g40_2 = CurrentField(D47, "G40_2");
    // The nomenclature version is chosen by the row's own G40_2; without it an invalid date is
    // passed on.
    const QDate date = g40_2 && !g40_2->IsNull() ? DateTimeToQDate(g40_2->AsDateTime()) : QDate();
    const int version = GetTnvedVersionForDate(true, date).toInt();
    // Cleared before the lookups, so G334 does not keep a value of the previous code even if one
    // of the returns below is taken.
    paymentSet(D47, "G334", QString());
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
        return;
    }
    QString name;
    // A code that the check refuses ends the rule here: the name, the units and the duty columns
    // keep their values.
    if (manager->CheckCodeName(version, code, QDateToDateTime(date), &name, false) < 0)
        return;
    ComPtr<IZRNDataRecord> record;
    if (manager->GetTnvedRecord(version, code, record.put()) != S_OK || !record)
        return;
    const QVariantMap values = RecordValues(record.get());
    const auto fill = [](const char *control) { return IsFieldAutoFill(82, QLatin1String(control)); };
    if (fill("ctG312C"))
        paymentSet(D47, "G312C", name.toUpper());
    // The same unit feeds two boxes: its code goes to G41A and its short name to G315, each under
    // its own fill setting.
    const QString unit = values.value(QStringLiteral("EDI2")).toString();
    if (fill("ctG41A"))
        paymentSet(D47, "G41A", unit);
    if (fill("ctG315"))
        paymentSet(D47, "G315", GoodsUnitShortName(unit));
    static const QStringList s_notInSupplement = {QStringLiteral("EXP3"),     QStringLiteral("EXPEDI3"),
                                                  QStringLiteral("EXPSIGN2"), QStringLiteral("IMP3"),
                                                  QStringLiteral("IMPEDI3"),  QStringLiteral("IMPSIGN2"),
                                                  QStringLiteral("STUFF1")};
    for (const QString &column : GoodsDutyColumns()) {
        // The names are compared in upper case, matching the way this list is written.
        if (s_notInSupplement.contains(column.toUpper()))
            continue;
        // A column absent from the record reads as empty text and so clears what the previous code
        // had left there.
        if (TField *f = D47->FindField(column))
            UpdateFieldStringEdit(f, values.value(column.toUpper()).toString());
    }
    // Follows the duty columns, so the row already holds those of the new code when preferences
    // are filled.
    FillGoodsPreferences(true, D47);
}

void Tdm::D47G34Change(TField *sender)
{
    ApplyCountryOfOrigin(sender);
}

void Tdm::D47G364Change(TField *sender)
{
    ApplyVatPreference(sender);
}

void Tdm::D47G42Change(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    const int decimals = CfgRoundPrecision42();
    if (!sender->AsString().isEmpty()) {
        // The rounded text goes into the very field whose change is being handled, so its handler
        // is taken off meanwhile. The guard puts it back at the end of this block, also on an
        // exception.
        auto own = std::exchange(sender->OnChange, decltype(sender->OnChange)());
        const auto reattach = qScopeGuard([&] { sender->OnChange = own; });
        UpdateFieldString(sender, FormatFloatUpTo(sender->AsFloat(), decimals, true));
    }
    if (!IsFieldAutoFill(82, QStringLiteral("ctG45")))
        return;
    // The goods item's own currency comes first, the invoice currency G221 is the substitute.
    QString currency = CurrentText(CurrentField(Doblist, "G420"));
    if (currency.isEmpty())
        currency = CurrentText(CurrentField(Decl, "G221"));
    TField *g40_2 = CurrentField(D47, "G40_2");
    // The same order of preference for the date: G40_2 of the supplement row, then G542 of the
    // declaration.
    const QDate date = g40_2 && !g40_2->IsNull() ? DateTimeToQDate(g40_2->AsDateTime()) : paymentDate("G542");
    // Uses the value as rounded above. An emptied price, or a conversion that yields nothing,
    // clears G45.
    paymentSet(D47, "G45",
               sender->AsString().isEmpty()
                   ? QString()
                   : ConvertAmountText(currency, QStringLiteral("643"), date, sender->AsFloat(), decimals)
                         .value_or(QString()));
}

// --- aggregated declaration and declaration by application -------------------------

void Tdm::decl_regaggrChange(TField *sender)
{
    // the kept signs are those of the record being edited: a row being
    // inserted has none yet
    if (s_paymentAggr || !RuleFlagsClear() || decl_reg->State() == dsInsert)
        return;
    // Resetting pk121 or aggr below fires this handler again; the flag makes that inner call
    // return at once.
    s_paymentAggr = true;
    const auto reset = qScopeGuard([] { s_paymentAggr = false; });
    TField *pk121 = decl_reg->FindField(QStringLiteral("pk121"));
    TField *aggr = decl_reg->FindField(QStringLiteral("aggr"));
    if (!pk121 || !aggr)
        return;
    const bool isPk121 = sender == pk121;
    if (isPk121) {
        // The question is asked when the sign goes from off to on, judged by the last accepted
        // value. A refusal resets the field and returns before the kept signs and the goods are
        // touched. The aggr branch works the same way.
        if (pk121->AsBoolean() && !PrevPk121 &&
            !AskYesNo(QStringLiteral("Вы уверены, что хотите изменить признак оформления ДТ по заявлению"))) {
            pk121->SetAsBoolean(false);
            return;
        }
        // The two signs exclude each other, so accepting one switches the other off.
        if (pk121->AsBoolean())
            aggr->SetAsBoolean(false);
    } else {
        if (aggr->AsBoolean() && !PrevAggr &&
            !AskYesNo(
                QStringLiteral("Вы действительно декларируете в одной ДТ товары различных наименований, "
                               "содержащихся в одной товарной партии, с указанием одного классификационного "
                               "кода по ТН ВЭД"))) {
            aggr->SetAsBoolean(false);
            return;
        }
        if (aggr->AsBoolean())
            pk121->SetAsBoolean(false);
    }
    // Both are stored, as accepting one sign may have changed the other.
    PrevPk121 = pk121->AsBoolean();
    PrevAggr = aggr->AsBoolean();
    const bool nowTrue = sender->AsBoolean();
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    // Has to happen before the goods list is moved and reloaded, so that a pending edit is stored
    // first.
    if (IsEditState(Doblist->State()))
        Doblist->Post();
    const auto refresh = [this] {
        // Without a database the rows in memory are the data themselves, so there is nothing to
        // reload.
        if (Doblist->Active() && dmsql::HasDatabase(Doblist))
            Doblist->Reload();
    };
    try {
        paymentAggrFirstGoods(nd, nowTrue);
    } catch (...) {
        // The list is reloaded after a failure too. An error of that reload is swallowed so that
        // the original one reaches the caller.
        try {
            refresh();
        } catch (const std::exception &) {
        }
        throw;
    }
    refresh();
}

// --- binding ------------------------------------------------------------------------

void Tdm::BindPaymentRules()
{
    const auto change = [this](TDataSet *table, const char *name, void (Tdm::*handler)(TField *)) {
        BindFieldRule(this, table, name, handler);
    };
    change(Decl, "GB24", &Tdm::DeclGB24Change);
    change(Decl, "GB34", &Tdm::DeclGB34Change);
    change(decl_GB, "GB3", &Tdm::decl_GBGB3Change);
    change(decl_G47, "G471", &Tdm::decl_G47G471Change);
    change(Decl, "_47rub", &Tdm::Decl_47rubChange);
    change(Decl, "_47val", &Tdm::Decl_47rubChange);
    change(D47, "G33", &Tdm::D47G33Change);
    change(D47, "G34", &Tdm::D47G34Change);
    change(D47, "G364", &Tdm::D47G364Change);
    change(D47, "G42", &Tdm::D47G42Change);
    change(decl_reg, "aggr", &Tdm::decl_regaggrChange);
    change(decl_reg, "pk121", &Tdm::decl_regaggrChange);
    // G472 of both tables is shown through decl_G47G472GetText, which formats it with G4733 of the
    // same row. A table without the field is skipped.
    for (TcdsTable *t : {decl_G47, kdt_g47})
        if (TField *f = t->FindField(QStringLiteral("G472")))
            f->OnGetText = [this](TField *field, QString &text, bool displayText) {
                text = decl_G47G472GetText(field, displayText);
            };
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    decl_GB->BeforePost = bind(&Tdm::decl_GBBeforePost);
    Decl_PP->BeforePost = bind(&Tdm::Decl_PPBeforePost);
    Decl_PP->OnNewRecord = bind(&Tdm::Decl_PPNewRecord);
    D47->OnNewRecord = bind(&Tdm::D47NewRecord);
    D47->AfterDelete = bind(&Tdm::D47AfterDelete);
}
