// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the customs value declaration's tables: dts, dts_dob, the
// information rows DtsDInfo and DtsGInfo, the cost details DTSGDets, the DTS
// boxes of the goods items, and the deletion of the DTS.
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/kdtrules.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/memtable_p.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QScopeGuard>

namespace {

// Keeps the DTS tables, the goods items and the declaration row in step while fields change and
// rows are inserted, posted or deleted. BindDtsRules connects the handlers to fields and dataset
// events, and from then on the datasets drive them. A change of Method has the widest reach: it
// refreshes G430 and G43, the goods items' G451 and the D12 values, then asks for a recalculation.
// Some work is split over two events that depend on each other: the insert handlers pass the last
// row number on in the dataset's Tag, while posting and deleting the DTS pass on a flag. The flags
// below are shared by the whole process and also stop a rule from answering its own writes.
bool s_dtsCountryRunning = false;
bool s_dtsD202Running = false;
bool s_dtsUnitRunning = false;
bool s_dtsIsDtsRunning = false;
bool s_dtsG452Running = false;
// Raised once the transaction in dtsBeforeDelete has committed and taken back by dtsAfterDelete.
// Each new delete resets it first, so the outcome of an earlier one cannot leak in.
bool s_dtsDeletedHeader = false;
bool s_dtsFormPending = false; // the form changed: TYP_DTC follows after the post // the dts row went with
                               // its rows: the client's delete stays local

QString DtsRulesNd()
{
    return CurrentText(CurrentField(dm->Decl, "ND"));
}

bool DtsRulesMayFill(const char *control)
{
    return IsFieldAutoFill(GetDeclType(), QLatin1String(control));
}

bool DtsRulesHaveDts()
{
    return dm->dts->Active() && !dm->dts->IsEmpty();
}

// The highest NUMREC of the information table's rows of the declaration,
// goods number and (when given) position; 0 when none. Read from the
// database by bound values, or from the client rows of a memory table.
int DtsRulesMaxNumrec(TcdsTable *table, const QString &nd, int g32, const QString *npoz)
{
    // The placeholders follow the order of the name list: %1 is ND, %2 G32, %3 NPOZ and %4 NUMREC,
    // with %0 for the table. %3 is used only when a position was given.
    if (dmsql::HasDatabase(table)) {
        dmsql::TValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}};
        QString where = QStringLiteral("%1 = :ND AND %2 = :G32");
        if (npoz) {
            where += QStringLiteral(" AND %3 = :NPOZ");
            values.append({QStringLiteral("NPOZ"), *npoz});
        }
        const QVariant max =
            dmsql::Scalar(table,
                          dmsql::Text(table, QStringLiteral("SELECT MAX(%4) FROM %0 WHERE ") + where,
                                      {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ"),
                                       QStringLiteral("NUMREC")}),
                          values);
        // MAX over no rows is NULL, which becomes 0, so the first row of a group gets number 1.
        return max.isNull() ? 0 : max.toInt();
    }
    if (!table->Active())
        return 0;
    int max = 0;
    // The search walks a copy, so the cursor of the table itself stays where it is. A NUMREC that
    // is not a number counts as 0.
    const std::unique_ptr<TDataSet> rows = CopyToMemTable(table);
    for (rows->First(); !rows->Eof(); rows->Next())
        if (rows->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
            rows->FieldByName(QStringLiteral("G32"))->AsInteger() == g32 &&
            (!npoz || rows->FieldByName(QStringLiteral("NPOZ"))->AsString() == *npoz))
            max = std::max(max, rows->FieldByName(QStringLiteral("NUMREC"))->AsString().toInt());
    return max;
}

// A DTS text's print copy (its name + "_PRINT") from its print text under the form's settings type.
void DtsRulesPrintCopy(TField *sender)
{
    if (!sender)
        return;
    // D07C, for example, is copied to D07C_PRINT; a table without such a field is passed over.
    TField *copy = sender->DataSet()->FindField(sender->FieldName() + QStringLiteral("_PRINT"));
    if (!copy)
        return;
    QString text = sender->AsString();
    // The text goes in as typed and is adjusted for print in place. The settings type comes from
    // the form in the DTS row at this moment, so the copy reflects the form that was set when the
    // text changed.
    GetFieldTextForPrint(GetDtsKindSettingsType(CurrentInt(CurrentField(dm->dts, "Form"), 0)), sender, text);
    UpdateFieldString(copy, text);
}

} // namespace

// --- D1: the main sheet -----------------------------------------------------------------------

void Tdm::dtsNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // Fields that the table does not have are skipped.
    for (const char *name : {"D07A", "D07B", "D08A", "D08B", "D09A0", "D09A", "D09B", "D07C1"})
        if (TField *f = dataSet->FindField(QLatin1String(name)))
            f->SetAsInteger(0);
}

// The declaration's TYP_DTC follows the form once the sheet is posted: an
// edit of the declaration row would end the sheet's own edit.
void Tdm::dtsFormChange(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    s_dtsFormPending = true;
}

void Tdm::dtsAfterPost(TDataSet *dataSet)
{
    // The exchange clears the mark before anything else happens, so each form change is handled by
    // one post at most. A post made while copying uses the mark up without touching the
    // declaration.
    if (!std::exchange(s_dtsFormPending, false) || Copying())
        return;
    TField *typ = CurrentField(Decl, "TYP_DTC");
    const QString form = CurrentText(CurrentField(dataSet, "Form"));
    if (!typ || typ->AsString() == form)
        return;
    // Remembers whether the declaration was already being edited. If so, that edit stays open with
    // the new value in it; otherwise the edit started here is posted as well.
    const bool editing = IsEditState(Decl->State());
    EditDataSet(Decl);
    UpdateFieldString(typ, form);
    if (!editing)
        Decl->Post();
}

void Tdm::dtsD202Change(TField *sender)
{
    // The flag is tested and then held for the whole rule, so changes that come back to this
    // handler because of the write to G202 end here.
    if (s_dtsD202Running || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_dtsD202Running);
    TField *g202 = CurrentField(Decl, "G202");
    // Only a non-empty D202 is carried over, so emptying it on the sheet leaves G202 alone. The
    // declaration row is left in edit, not posted.
    if (g202 && !sender->AsString().isEmpty() && DtsRulesMayFill("ctG202") &&
        g202->AsString() != sender->AsString()) {
        EditDataSet(Decl);
        UpdateFieldString(g202, sender->AsString());
    }
}

void Tdm::dtsD0231Change(TField *sender)
{
    // One flag serves all the country fields bound to this rule. It is needed because the rule may
    // rewrite the very field that called it.
    if (s_dtsCountryRunning || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_dtsCountryRunning);
    // The name field is the code field's name plus N: D0231 goes with D0231N and D0231A with
    // D0231AN. A new field bound to this rule has to follow the same pattern.
    TField *name = sender->DataSet()->FindField(sender->FieldName() + u'N');
    const QString code = sender->AsString();
    if (code.isEmpty()) {
        if (name)
            UpdateFieldString(name, QString());
        return;
    }
    // There are three outcomes: a missing result changes nothing, a found country replaces the
    // code by its upper-case ABC2 text and fills the name, and an unknown code stays as typed
    // while its name is cleared.
    const TRefValue c = FindCountry(code);
    if (c.missing())
        return;
    if (c.found())
        UpdateFieldString(sender, c.text("ABC2").toUpper());
    if (name)
        UpdateFieldString(name, c.found() ? c.text("KRNAIM") : QString());
}

void Tdm::dtsD0281Change(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    // The name field is the sender's name plus A, so D0281 fills D0281A.
    FillDocKindName(sender, sender->DataSet()->FindField(sender->FieldName() + u'A'));
}

void Tdm::dtsD10B10Change(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    FillDocKindName(sender, sender->DataSet()->FindField(QStringLiteral("D10B10NAME")));
}

void Tdm::dtsD07CChange(TField *sender)
{
    DtsRulesPrintCopy(sender);
}
void Tdm::dtsD08CChange(TField *sender)
{
    DtsRulesPrintCopy(sender);
}
void Tdm::dtsD09CChange(TField *sender)
{
    DtsRulesPrintCopy(sender);
}
void Tdm::dtsD09DChange(TField *sender)
{
    DtsRulesPrintCopy(sender);
}
void Tdm::dtsD09EChange(TField *sender)
{
    DtsRulesPrintCopy(sender);
}

// --- D2, D3: the valuation method -------------------------------------------------------------

void Tdm::DoblistIsKtsChange(TField *sender)
{
    // The sender serves as the guard only, its value is not read: a positive Tag means the rule is
    // already running. That is why dtsMethodChange can call this with the G430 field of the goods
    // table.
    if (!sender || sender->Tag() > 0)
        return;
    TRuleTag tag(sender);
    if (TField *g430 = CurrentField(Decl, "G430"); g430 && DtsRulesMayFill("ctG430")) {
        // G430 receives the Method flags as they are stored, and is emptied when there is no DTS
        // row.
        const QString method = DtsRulesHaveDts() ? CurrentText(CurrentField(dts, "Method")) : QString();
        if (g430->AsString() != method) {
            EditDataSet(Decl);
            UpdateFieldString(g430, method);
        }
    }
    if (TField *g43 = CurrentField(Doblist, "G43");
        g43 && DtsRulesMayFill("ctG43") && g43->AsString() != u"0") {
        EditDataSet(Doblist);
        UpdateFieldString(g43, QStringLiteral("0"));
    }
}

void Tdm::FillG451()
{
    TField *g451 = CurrentField(Doblist, "G451");
    if (!g451 || !DtsRulesMayFill("ctG451") || !CanFillG451FromDts())
        return;
    // The code is empty for a goods item without the IsDts mark, so G451 of such an item is
    // cleared.
    const QString code = GetDtsMethodCode(true);
    // The row is put into edit only when the value differs, which spares unchanged goods rows a
    // post. Posting is left to the caller.
    if (g451->AsString() != code) {
        EditDataSet(Doblist);
        UpdateFieldString(g451, code);
    }
    TField *g452 = CurrentField(Doblist, "G452");
    // Form 4 does not accept an empty base method (see DoblistG452Change), so method 6 starts with
    // "2" there.
    if (code == u"6" && IsDtsForm4() && g452 && g452->AsString().isEmpty()) {
        EditDataSet(Doblist);
        UpdateFieldString(g452, QStringLiteral("2"));
    }
}

void Tdm::FillG451ForAllGoods()
{
    if (!Doblist->Active() || Doblist->IsEmpty())
        return;
    PushGoodsPosition();
    Doblist->DisableControls();
    // Runs on an exception as well, so the controls and the goods position are restored on every
    // way out.
    const auto restore = qScopeGuard([this] {
        Doblist->EnableControls();
        PopGoodsPosition();
    });
    for (Doblist->First(); !Doblist->Eof(); Doblist->Next()) {
        FillG451();
        // FillG451 may leave the row in edit; it is posted here before the cursor moves on.
        if (IsEditState(Doblist->State()))
            Doblist->Post();
    }
}

void Tdm::dtsMethodChange(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    if (TField *g430 = Doblist->FindField(QStringLiteral("G430")))
        DoblistIsKtsChange(g430);
    // An open edit of the goods row, possibly begun by the call above, is finished before the loop
    // over all goods moves the cursor.
    if (IsEditState(Doblist->State()))
        Doblist->Post();
    // With mixed methods the goods items keep their own G451. Form 4 with bit 0x20 is the
    // exception: flags 32 count as mixed, yet its goods are filled, with "6" for the marked ones.
    if (!CurDtsHasMethodFlag40() || IsCurDtsForm4Flag20())
        FillG451ForAllGoods();
    if (IsEditState(dts_dob->State()))
        dts_dob->Post();
    const QString any = QStringLiteral("?");
    // What remains is methods 4 and 5 and the index 255. For these, D12 is emptied on every sheet
    // that has a value in D12 but nothing in D12S.
    if (!IsCurDtsMethod1(any) && !IsCurDtsMethod23(any) && !IsCurDtsMethod6(any) && dts_dob->Active() &&
        dts_dob->FindField(QStringLiteral("D12")) && dts_dob->FindField(QStringLiteral("D12S"))) {
        // The sheets of all goods items of the declaration are needed here, so a subset by ND is
        // asked for. Without one the loop runs over dts_dob itself.
        const std::unique_ptr<TcdsTable> sheets =
            dts_dob->CreateSubset(QStringLiteral("ND"), {DtsRulesNd()}, false, false, 0, true, true);
        TDataSet *rows = sheets ? static_cast<TDataSet *>(sheets.get()) : dts_dob;
        rows->DisableControls();
        // Declared after the subset, so the controls are enabled again before the subset is
        // destroyed.
        const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
        for (rows->First(); !rows->Eof(); rows->Next())
            if (rows->FieldByName(QStringLiteral("D12S"))->AsString().isEmpty() &&
                !rows->FieldByName(QStringLiteral("D12"))->IsNull()) {
                rows->Edit();
                rows->FieldByName(QStringLiteral("D12"))->Clear();
                rows->Post();
            }
    }
    // A null sender skips the check of G451 and goes straight to the recalculation.
    DoblistIsDtsChange(nullptr);
}

// --- D4: the DTS boxes of the goods item ------------------------------------------------------

void Tdm::DoblistIsDtsChange(TField *sender)
{
    if (!RuleFlagsClear() || !DtsRulesHaveDts() || s_dtsIsDtsRunning)
        return;
    TRuleFlag flag(s_dtsIsDtsRunning);
    // The rule is bound to both IsDts and G451, and the field name tells which one called. Form 3
    // accepts "1" and "6" only; other text is reported and replaced by "1". The flag held above
    // keeps that replacement from starting the rule again.
    if (sender && sender->FieldName().compare(QStringLiteral("G451"), Qt::CaseInsensitive) == 0 &&
        IsDtsForm3()) {
        const QString v = sender->AsString();
        if (v != u"1" && v != u"6") {
            ShowWarningMsg(QStringLiteral("Внимание! Неправильное значение для поля \"Метод\""));
            UpdateFieldString(sender, QStringLiteral("1"));
        }
    }
    // With bit 1 of GoodsBulkFlags set, the recalculation is left out.
    if (!(GoodsBulkFlags & 1))
        CalcRefreshDTSAfterChange();
}

void Tdm::DoblistG452Change(TField *sender)
{
    // a declaration without a DTS keeps the base method as typed
    if (s_dtsG452Running || !RuleFlagsClear() || !DtsRulesHaveDts())
        return;
    TRuleFlag flag(s_dtsG452Running);
    // Form 2 also accepts an empty base method. Form 4 accepts neither empty text nor "4", and a
    // DTS of any other form accepts no value here, so the field becomes "2".
    static const QStringList form2{QString(),           QStringLiteral("1"), QStringLiteral("2"),
                                   QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    static const QStringList form4{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("5")};
    const QString v = sender->AsString();
    const bool allowed =
        DtsRulesHaveDts() && ((IsDtsForm2() && form2.contains(v)) || (IsDtsForm4() && form4.contains(v)));
    if (!allowed) {
        ShowWarningMsg(QStringLiteral("Внимание! Неправильное значение для поля \"Базовый метод\""));
        UpdateFieldString(sender, QStringLiteral("2"));
    }
    if (!(GoodsBulkFlags & 1))
        CalcRefreshDTSAfterChange();
}

// --- D5: the goods sheets ---------------------------------------------------------------------

// The goods item's boxes are written before the sheet's insert starts (an
// edit of the goods row would end it), without their rules: those would
// re-evaluate the DTS while the sheet is being made.
void Tdm::dts_dobBeforeInsert(TDataSet *)
{
    if (!RuleFlagsClear())
        return;
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    const bool browsing = Doblist->State() == dsBrowse;
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    if (TField *isDts = CurrentField(Doblist, "IsDts")) {
        // In a simple DTS only the first goods item carries the mark; otherwise each item that
        // gets a sheet does.
        const bool marked = g32 < 2 || !IsSimpleDts();
        // The null test matters when the mark is to be false: a null field may read as false and
        // would otherwise never get a stored value.
        if (isDts->AsBoolean() != marked || isDts->IsNull()) {
            EditDataSet(Doblist);
            isDts->SetAsBoolean(marked);
        }
    }
    // This has to follow the IsDts mark, because FillG451 gives an empty code to an unmarked item.
    // A G451 that is already filled is kept.
    if (CurrentText(CurrentField(Doblist, "G451")).isEmpty())
        FillG451();
    // Posted while the change lock is still held. If the goods row was already in edit before the
    // insert, it stays in edit.
    if (browsing && IsEditState(Doblist->State()))
        Doblist->Post(); // a posted goods row stays posted
}

void Tdm::dts_dobNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentText(CurrentField(Doblist, "ND")));
    // D32 ties the sheet to its goods item by the item's number G32.
    dataSet->FieldByName(QStringLiteral("D32"))->SetAsInteger(CurrentInt(CurrentField(Doblist, "G32"), 0));
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    SetDtsCurrency(QString());
    const QString g42 = CurrentText(CurrentField(Doblist, "G42"));
    const double g38 = CurrentText(CurrentField(Doblist, "G38")).toDouble();
    QString price = g42;
    // Method 4 works with a price per unit of G38: a G42 of 1000 and a G38 of 250 give 4. With a
    // G38 of zero the whole G42 is used, which avoids the division.
    if (IsCurDtsMethod4(QStringLiteral("?")) && g38 != 0)
        price = FormatFloat2(g42.toDouble() / g38);
    SetDtsPricePaid(price, GetGoodsCurrency(), false);
}

void Tdm::dts_dobBeforeDelete(TDataSet *)
{
    if (!RuleFlagsClear())
        return;
    if (TField *isDts = CurrentField(Doblist, "IsDts")) {
        // The goods row is left in edit. IsDts is bound to DoblistIsDtsChange, so clearing the
        // mark can set off the recalculation too.
        EditDataSet(Doblist);
        isDts->SetAsString(QStringLiteral("False"));
    }
}

void Tdm::dts_dobD24A_EIChange(TField *sender)
{
    if (s_dtsUnitRunning || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_dtsUnitRunning);
    // D24A_EI fills D24A_EINAME, and D24B_EI fills D24B_EINAME through the same rule.
    if (TField *name = sender->DataSet()->FindField(sender->FieldName() + QStringLiteral("NAME")))
        UpdateFieldString(name, GoodsUnitShortName(sender->AsString()));
}

// --- D6: the information rows -----------------------------------------------------------------

void Tdm::DtsDInfoBeforeInsert(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // The position comes from the box being edited; when that gives none, the current row's
    // position is used. Rows are numbered separately for each position.
    QString npoz = GetDtsItemDigit(EditedOutType);
    if (npoz.isEmpty() && dataSet->Active() && !dataSet->IsEmpty())
        npoz = dataSet->FieldByName(QStringLiteral("NPOZ"))->AsString();
    // These rows are searched under goods number 0. The highest number waits in the Tag until
    // DtsDInfoNewRecord picks it up.
    dataSet->SetTag(DtsRulesMaxNumrec(DtsDInfo, DtsRulesNd(), 0, &npoz));
}

void Tdm::DtsDInfoNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // A Tag of 4 left by DtsDInfoBeforeInsert gives the new row number 5.
    dataSet->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(dataSet->Tag() + 1);
}

void Tdm::DtsDInfoDBVALChange(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    // Bound to both the amount and the currency, so both are read from the row and not from the
    // sender.
    TDataSet *ds = sender->DataSet();
    TField *rub = ds->FindField(QStringLiteral("DBRUB"));
    const TField *value = ds->FindField(QStringLiteral("DBVAL"));
    const TField *currency = ds->FindField(QStringLiteral("DBKV"));
    if (!rub || !value || !currency)
        return;
    const std::optional<double> rate =
        RefCrossRate(currency->AsString(), QStringLiteral("643"), GetDeclCalcDate());
    // Without a rate DBRUB keeps its previous value. With a rate of 90.5, an amount of 100 becomes
    // 9050.
    if (!rate)
        return;
    UpdateFieldString(rub, FormatFloat2(value->AsFloat() * *rate, true));
}

void Tdm::DtsGInfoNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    dataSet->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(dataSet->Tag() + 1);
}

// The highest number of the goods item's rows is read before the insert
// starts: reading the rows of a memory table would end it.
void Tdm::DtsGInfoBeforeInsert(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    // The null position means that the rows of a goods item are numbered in one sequence across
    // all positions.
    dataSet->SetTag(DtsRulesMaxNumrec(DtsGInfo, DtsRulesNd(), g32, nullptr));
}

void Tdm::DTSGDetsVALKODChange(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    const QString code = sender->AsString().trimmed();
    if (code.isEmpty())
        return;
    bool numeric = false;
    code.toInt(&numeric);
    // A code typed in digits is replaced by its letter code. The rate below reads the sender
    // again, so it uses the replaced text; the tag held above keeps this write from running the
    // rule a second time.
    if (numeric)
        UpdateFieldString(sender, RefCurrencyLetter(code));
    if (TField *rate = sender->DataSet()->FindField(QStringLiteral("VALKURS"))) {
        const std::optional<double> r =
            RefCrossRate(sender->AsString(), QStringLiteral("643"), GetDeclCalcDate());
        if (r)
            UpdateFieldString(rate, FormatFloat4(*r));
    }
}

// --- D7: deleting the DTS ---------------------------------------------------------------------

void Tdm::dtsBeforeDelete(TDataSet *)
{
    s_dtsDeletedHeader = false;
    if (Copying() || !dts->Active() || dts->IsEmpty())
        return;
    const QString nd = CurrentText(CurrentField(dts, "ND"));
    // The lock covers the whole deletion, so changes to the goods rows do not set off the DTS
    // rules for a sheet that is going away.
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    const QString failure = QStringLiteral("Ошибка при удалении товаров по ДТС");
    try {
        if (!dmsql::HasDatabase(dts)) { // memory tables: the client rows alone
            for (TcdsTable *t : {DTS_GG, DtsGInfo, DTSGDets, dts_dob, DtsDInfo, DtsAddr})
                DeleteRowsWhere(t, [&](TDataSet *row) {
                    return row->FieldByName(QStringLiteral("ND"))->AsString() == nd;
                });
            DoblistClearDtsMarks(nd);
        } else {
            // every row of the DTS, the goods items' marks and the declaration's
            // form in one transaction: a failure keeps all of them
            TDeletion d;
            // The dependent rows are deleted before the DTS row itself, which is the last
            // statement of the transaction.
            for (TcdsTable *t : {DTS_GG, DtsGInfo, DTSGDets, dts_dob, DtsDInfo, DtsAddr})
                d.Delete(t, nd, failure);
            d.Exec(
                Doblist,
                dmsql::Text(Doblist,
                            QStringLiteral("UPDATE %0 SET %1 = :ISDTS, %2 = NULL, %3 = NULL WHERE %4 = :ND"),
                            {"ISDTS", "G451", "G452", "ND"}),
                {{QStringLiteral("ISDTS"), false}, {QStringLiteral("ND"), nd}}, failure);
            // the declaration's form and the DTS row itself, run on the goods'
            // database (the same one) so that neither Decl nor dts is read
            // again under the client's delete; the goods are, with the commit
            d.Exec(Doblist,
                   dmsql::Text(Decl, QStringLiteral("UPDATE %0 SET %1 = NULL WHERE %2 = :ND"),
                               {"TYP_DTC", "ND"}),
                   {{QStringLiteral("ND"), nd}}, failure);
            d.Exec(Doblist, dmsql::Text(dts, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {"ND"}),
                   {{QStringLiteral("ND"), nd}}, failure);
            // the client row goes without its own statement: the database has lost it already
            dts->SetCachedUpdates(true);
            try {
                d.Commit();
            } catch (...) {
                // If the commit fails, cached updates must be switched off again, or later changes
                // of the DTS would stay in the client's log instead of being written.
                dts->SetCachedUpdates(false);
                throw;
            }
            // Reached only after a successful commit. Cached updates stay on until dtsAfterDelete
            // has dealt with the client row.
            s_dtsDeletedHeader = true;
        }
    } catch (const EDeclDeleteError &e) {
        ShowErrorMsg(failure + dmsql::ErrorText(e));
        // The message has been shown already, so the error goes on as an abort. Leaving
        // BeforeDelete by an exception stops the client's delete.
        throw EAbort();
    } catch (const EAbort &) {
        // An abort passes through unchanged and without a message.
        throw;
    } catch (const std::exception &e) {
        ShowErrorMsg(failure + dmsql::ErrorText(e));
        throw EAbort();
    }
}

void Tdm::dtsAfterDelete(TDataSet *)
{
    if (std::exchange(s_dtsDeletedHeader, false)) {
        // The logged delete is merged before cached updates are switched off, so that it does not
        // remain as a pending change for a row the database has already lost.
        dts->MergeChangeLog();
        dts->SetCachedUpdates(false);
    }
    if (Copying())
        return;
    // the client's declaration row follows (the database has it already)
    if (TField *typ = CurrentField(Decl, "TYP_DTC"); typ && !typ->IsNull()) {
        // The lock keeps the write to the declaration row from starting rules. The row is posted
        // whatever state it was in before.
        PushChangeLock(true);
        const auto unlock = qScopeGuard([this] { PopChangeLock(); });
        EditDataSet(Decl);
        typ->Clear();
        Decl->Post();
    }
    ::UpdateDeclarationCorrected(true);
}

// The memory-table counterpart of the UPDATE statement in dtsBeforeDelete. It relies on the change
// lock held by that caller, since writing IsDts, G451 and G452 would otherwise run their rules for
// each row.
void Tdm::DoblistClearDtsMarks(const QString &nd)
{
    if (!Doblist->Active())
        return;
    PushGoodsPosition();
    Doblist->DisableControls();
    const auto restore = qScopeGuard([this] {
        Doblist->EnableControls();
        PopGoodsPosition();
    });
    for (Doblist->First(); !Doblist->Eof(); Doblist->Next()) {
        if (Doblist->FieldByName(QStringLiteral("ND"))->AsString() != nd)
            continue;
        Doblist->Edit();
        if (TField *f = Doblist->FindField(QStringLiteral("IsDts")))
            f->SetAsBoolean(false);
        for (const char *name : {"G451", "G452"})
            if (TField *f = Doblist->FindField(QLatin1String(name)))
                f->Clear();
        Doblist->Post();
    }
}

// --- binding ----------------------------------------------------------------------------------

void Tdm::BindDtsRules()
{
    using THandler = void (Tdm::*)(TField *);
    // Several fields may share one handler, so a shared handler has to find its partner fields
    // through the sender's name or dataset. The table pointers are copied here, so the datasets
    // must exist before this runs.
    const struct
    {
        TDataSet *table;
        const char *name;
        THandler handler;
    } rules[] = {
        {dts, "Form", &Tdm::dtsFormChange},
        {dts, "Method", &Tdm::dtsMethodChange},
        {dts, "D0231", &Tdm::dtsD0231Change},
        {dts, "D0231A", &Tdm::dtsD0231Change},
        {dts, "D0931", &Tdm::dtsD0231Change},
        {dts, "D0931A", &Tdm::dtsD0231Change},
        {dts, "D1431", &Tdm::dtsD0231Change},
        {dts, "D1431A", &Tdm::dtsD0231Change},
        {dts, "D0281", &Tdm::dtsD0281Change},
        {dts, "D0981", &Tdm::dtsD0281Change},
        {dts, "D1481", &Tdm::dtsD0281Change},
        {dts, "D10B10", &Tdm::dtsD10B10Change},
        {dts, "D07C", &Tdm::dtsD07CChange},
        {dts, "D08C", &Tdm::dtsD08CChange},
        {dts, "D09C", &Tdm::dtsD09CChange},
        {dts, "D09D", &Tdm::dtsD09DChange},
        {dts, "D09E", &Tdm::dtsD09EChange},
        {dts, "D202", &Tdm::dtsD202Change},
        {dts_dob, "D24A_EI", &Tdm::dts_dobD24A_EIChange},
        {dts_dob, "D24B_EI", &Tdm::dts_dobD24A_EIChange},
        {DtsDInfo, "DBKV", &Tdm::DtsDInfoDBVALChange},
        {DtsDInfo, "DBVAL", &Tdm::DtsDInfoDBVALChange},
        {DTSGDets, "VALKOD", &Tdm::DTSGDetsVALKODChange},
        {Doblist, "IsDts", &Tdm::DoblistIsDtsChange},
        {Doblist, "G451", &Tdm::DoblistIsDtsChange},
        {Doblist, "G452", &Tdm::DoblistG452Change},
    };
    for (const auto &r : rules)
        BindFieldRule(this, r.table, r.name, r.handler);
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        // The returned function keeps a plain pointer to this object, so the object has to live as
        // long as the datasets can raise these events.
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    dts->OnNewRecord = bind(&Tdm::dtsNewRecord);
    dts->AfterPost = bind(&Tdm::dtsAfterPost);
    dts->BeforeDelete = bind(&Tdm::dtsBeforeDelete);
    dts->AfterDelete = bind(&Tdm::dtsAfterDelete);
    dts_dob->BeforeInsert = bind(&Tdm::dts_dobBeforeInsert);
    dts_dob->OnNewRecord = bind(&Tdm::dts_dobNewRecord);
    dts_dob->BeforeDelete = bind(&Tdm::dts_dobBeforeDelete);
    // BeforeInsert and OnNewRecord belong together for the information tables: the first stores
    // the highest number in the Tag, the second adds one. Binding only one of them would break the
    // numbering.
    DtsDInfo->BeforeInsert = bind(&Tdm::DtsDInfoBeforeInsert);
    DtsDInfo->OnNewRecord = bind(&Tdm::DtsDInfoNewRecord);
    DtsGInfo->BeforeInsert = bind(&Tdm::DtsGInfoBeforeInsert);
    DtsGInfo->OnNewRecord = bind(&Tdm::DtsGInfoNewRecord);
}
