// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtssheethelpers.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/memtable_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <algorithm>

namespace {

// The kept copies of the goods sheets and the cost details.
std::unique_ptr<TDataSet> &DtsSheetKeptGoods()
{
    // A function-local static is built on first use, and the reference lets callers replace or
    // reset the copy in place. The copy is shared by the whole program until LoadDtsDetailTables
    // or ClearDtsCostCopies drops it.
    static std::unique_ptr<TDataSet> s_goods;
    return s_goods;
}

std::unique_ptr<TDataSet> &DtsSheetKeptDetails()
{
    static std::unique_ptr<TDataSet> s_details;
    return s_details;
}

// The copy of the declaration's rows of a table, ordered by the goods
// number (read from the database: the table shows one goods item's rows).
std::unique_ptr<TDataSet> DtsSheetKeep(TcdsTable *table, const char *goodsField)
{
    if (!table)
        return nullptr;
    std::unique_ptr<TDataSet> copy;
    if (dmsql::HasDatabase(table)) {
        const std::unique_ptr<TcdsTable> rows = table->CreateSubset(
            QStringLiteral("ND"), {CurrentText(CurrentField(dm->Decl, "ND"))}, false, false, -1, false, true);
        if (!rows)
            return nullptr;
        copy = CopyToMemTable(rows.get());
    } else {
        // Without a database there is nothing to query, so the open table is copied as it stands;
        // a closed one yields no copy.
        if (!table->Active())
            return nullptr;
        copy = CopyToMemTable(table);
    }
    // The order matters to RestoreDtsGoodsCosts, which reads one item's rows as an unbroken run
    // and stops at the first other goods number.
    if (copy->FindField(QLatin1String(goodsField)))
        copy->SetIndexFieldNames(QLatin1String(goodsField));
    return copy;
}

int DtsSheetForm()
{
    return dm ? CurrentInt(CurrentField(dm->dts, "Form"), 0) : 0;
}

// The text rows of a long DTS text: pieces of 250 characters from its start.
void DtsSheetAppendTextRows(TDataSet *table, TField *field, const QString &npoz, int &counter)
{
    // A null field adds no rows, and neither does an empty text, because the loop below then never
    // starts. A text of 600 characters gives three rows of 250, 250 and 100. The counter is the
    // caller's own, so numbering runs on over several calls.
    if (!field || field->IsNull())
        return;
    const QString text = field->AsString();
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    for (qsizetype at = 0; at < text.size(); at += 250) {
        table->Append();
        table->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        table->FieldByName(QStringLiteral("G32"))->SetAsInteger(0);
        table->FieldByName(QStringLiteral("NPOZ"))->SetAsString(LatinizeSuffix(npoz));
        if (TField *t = table->FindField(QStringLiteral("TEXT1")))
            t->SetAsString(text.mid(at, 250));
        table->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(counter++);
        table->Post();
    }
}

// An empty memory table with the stored fields of the information table.
std::unique_ptr<TDataSet> DtsSheetPrintTable(TDataSet *model)
{
    auto table = std::make_unique<TDataSet>();
    for (int i = 0; i < model->FieldCount(); ++i) {
        TField *f = model->Fields(i);
        // Calculated and lookup fields are left out. An auto-increment field becomes a plain
        // integer, so the copy takes the number written to it instead of making its own.
        if (f->FieldKind() == fkData)
            table->FieldDefs().Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(),
                                   f->Size());
    }
    table->CreateDataSet();
    return table;
}

// Null fields get no entry in the map, so a later lookup yields an invalid variant that reads as
// empty text. The sorting and the blank test of the print tables count on that.
QVariantMap DtsSheetRow(TDataSet *table)
{
    QVariantMap row;
    for (int i = 0; i < table->FieldCount(); ++i)
        if (TField *f = table->Fields(i); f->FieldKind() == fkData && !f->IsNull())
            row.insert(f->FieldName(), f->AsVariant());
    return row;
}

// Names unknown to the target are skipped, so the row may come from a table with other columns.
// Target fields without an entry in the map are not touched.
void DtsSheetWriteRow(TDataSet *table, const QVariantMap &row)
{
    table->Append();
    for (auto it = row.begin(); it != row.end(); ++it)
        if (TField *f = table->FindField(it.key()))
            f->SetAsVariant(it.value());
    table->Post();
}

// The rows of an information table as maps, in its own order.
QList<QVariantMap> DtsSheetRows(TDataSet *info)
{
    QList<QVariantMap> rows;
    if (!info || !info->Active())
        return rows;
    // The rows are read from a copy so that the cursor of the information table, which may be in
    // use elsewhere, does not move.
    const std::unique_ptr<TDataSet> copy = CopyToMemTable(info);
    for (copy->First(); !copy->Eof(); copy->Next())
        rows.append(DtsSheetRow(copy.get()));
    return rows;
}

// The order of the information rows: the named keys, numbers compared as numbers.
bool DtsSheetBefore(const QVariantMap &a, const QVariantMap &b, const QStringList &keys)
{
    for (const QString &k : keys) {
        const QVariant x = a.value(k), y = b.value(k);
        bool xn = false, yn = false;
        const double dx = x.toString().toDouble(&xn), dy = y.toString().toDouble(&yn);
        // Both values must be numbers for a numeric comparison, which puts 9 before 10; as texts
        // "10" would come first. If either is not a number, both are compared as texts. Equal
        // values pass the decision on to the next key.
        if (xn && yn) {
            if (dx != dy)
                return dx < dy;
            continue;
        }
        const int c = QString::compare(x.toString(), y.toString());
        if (c != 0)
            return c < 0;
    }
    // Rows equal in every key are not before one another, so the stable sort leaves them in the
    // order they were read.
    return false;
}

} // namespace

// --- kept costs ---------------------------------------------------------------------------

void LoadDtsDetailTables()
{
    // Clearing comes before the check of dm, so copies of an earlier declaration do not survive a
    // call that can load nothing.
    ClearDtsCostCopies();
    if (!dm)
        return;
    DtsSheetKeptGoods() = DtsSheetKeep(dm->dts_dob, "D32");
    DtsSheetKeptDetails() = DtsSheetKeep(dm->DTSGDets, "G32");
}

void ClearDtsCostCopies()
{
    DtsSheetKeptGoods().reset();
    DtsSheetKeptDetails().reset();
}

bool HasDtsCostCopies()
{
    // One copy is enough for a yes, so a caller may still find the goods or the details missing;
    // RestoreDtsGoodsCosts checks each for itself.
    return DtsSheetKeptGoods() || DtsSheetKeptDetails();
}

void CopyFieldFromTable(TField *field, TDataSet *source)
{
    if (!field || !source)
        return;
    const TField *from = source->FindField(field->FieldName());
    if (!from)
        return;
    // Comparing first keeps an unchanged field from putting its dataset into edit state. The
    // comparison and the transfer both go through the text of the value.
    if (field->AsString() != from->AsString()) {
        EditDataSet(field->DataSet());
        UpdateFieldString(field, from->AsString());
    }
}

bool IsDtsBaseAmountField(const TField *field)
{
    // The owning dataset is checked as well as the name, because a field of the same name in
    // another table, such as a kept copy, must not count.
    if (!dm || !field || field->DataSet() != dm->dts_dob)
        return false;
    static const QStringList names{QStringLiteral("D111"), QStringLiteral("D112"), QStringLiteral("D113K"),
                                   QStringLiteral("D113KV")};
    return names.contains(field->FieldName(), Qt::CaseInsensitive);
}

void RestoreDtsGoodsCosts()
{
    if (!dm)
        return;
    const int n = CurrentInt(CurrentField(dm->Doblist, "G32"), 0);
    TDataSet *goods = DtsSheetKeptGoods().get();
    TDataSet *details = DtsSheetKeptDetails().get();
    // Locate also moves the cursor of the kept goods to this item. CopyFieldFromTable and the
    // TAMST_R0 read below take their values from that row.
    const bool goodsKept = goods && goods->Locate(QStringLiteral("D32"), n);
    if (IsCurDtsMethod1(QStringLiteral("?"))) {
        // Locate finds the start of the item's run and the loop copies until the number changes.
        // With kept goods numbers 1, 1, 2, 2, 3 and item 2, the third and fourth rows are copied
        // and the 3 ends it. The rows are appended to DTSGDets without being matched against rows
        // already there.
        if (details && dm->DTSGDets->Active() && details->Locate(QStringLiteral("G32"), n))
            for (; !details->Eof() && details->FieldByName(QStringLiteral("G32"))->AsInteger() == n;
                 details->Next())
                DtsSheetWriteRow(dm->DTSGDets, DtsSheetRow(details));
        // The graph values are written into an existing goods sheet row; none is created here, so
        // an empty dts_dob is left alone.
        if (goodsKept && dm->dts_dob->Active() && !dm->dts_dob->IsEmpty()) {
            const TDTSGraphList graphs(0);
            for (int i = 0; i < graphs.Count(); ++i)
                for (int c : {TDTSGraphList::colCurrency, TDTSGraphList::colRate, TDTSGraphList::colAmount})
                    if (const QString &name = graphs.GetGraph(i).Columns[c]; !name.isEmpty())
                        CopyFieldFromTable(dm->dts_dob->FindField(name), goods);
            // These two fields are copied by name in addition to the columns listed by the graphs.
            for (const char *name : {"D17", "D17B1"})
                CopyFieldFromTable(dm->dts_dob->FindField(QLatin1String(name)), goods);
        }
        return;
    }
    if (!goodsKept)
        return;
    // The currency is taken from the new goods sheet, not the kept one, so the kept value is
    // converted into what the new DTS uses.
    const QString currency = CurrentText(CurrentField(dm->dts_dob, "D113KV"));
    const TField *value = goods->FindField(QStringLiteral("TAMST_R0"));
    if (!value)
        return;
    // The kept value is multiplied by the rate from 643 to the sheet's currency: 1000 at a rate of
    // 0.02 gives a price of 20.
    const double rate = GetRateByDeclDate(QStringLiteral("643"), currency);
    SetDtsPricePaid(FormatFloat2(value->AsFloat() * rate), currency, false);
}

// --- cost graphs --------------------------------------------------------------------------

void RecalcDtsGraphsByForm()
{
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return;
    dm->PushChangeLock(true);
    // The guard releases the change lock on every way out, including an exception from a
    // recalculation. It runs last, so the Post below still happens under the lock.
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    RecalcDtsGraphLists(DtsFormGraphKinds(DtsSheetForm()));
    if (IsEditState(dm->dts_dob->State()))
        dm->dts_dob->Post();
}

void RecalcDtsGraphLists(const QList<int> &kinds)
{
    // The graphs are recalculated in the order of the given list, and no lock is taken here;
    // RecalcDtsGraphsByForm holds it around this call.
    for (int kind : kinds)
        CalcRecalcDtsGraphList(kind);
}

void CollectDtsGraphFields(const QList<int> &kinds, QStringList &list)
{
    // Each kind's graph list is only a temporary that adds its names to the same list; names
    // already in the list on entry are not removed here.
    for (int kind : kinds)
        TDTSGraphList(kind).CollectFieldNames(list);
}

void ClearDtsGoodsData(const QString &nd, int goodsNumber)
{
    if (!dm)
        return;
    const QList<int> kinds = DtsFormGraphKinds(DtsSheetForm());
    if (kinds.isEmpty())
        return; // no DTS form: nothing to clear, and no statement without assignments
    QStringList names;
    CollectDtsGraphFields(kinds, names);
    // Numbers such as 0 or -1 select every goods item of the declaration; the G32 condition and
    // its bound value are then both left out. The two must stay in step, as the statement text and
    // the key list are built separately.
    const bool oneItem = goodsNumber >= 1;
    dmsql::TValues key{{QStringLiteral("ND"), nd}};
    if (oneItem)
        key.append({QStringLiteral("G32"), goodsNumber});

    for (TcdsTable *t : {dm->DTS_GG, dm->DTSGDets}) {
        if (!dmsql::HasDatabase(t)) { // a memory table: its own rows
            DeleteRowsWhere(t, [&](TDataSet *row) {
                return row->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
                       (!oneItem || row->FieldByName(QStringLiteral("G32"))->AsInteger() == goodsNumber);
            });
            continue;
        }
        // Table and column names go in through the numbered placeholders, while the declaration
        // and goods numbers are bound as values.
        dmsql::Exec(t,
                    dmsql::Text(t,
                                oneItem ? QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :G32")
                                        : QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"),
                                {QStringLiteral("ND"), QStringLiteral("G32")}),
                    key);
        // The statement changes the database behind the open table, which would otherwise go on
        // showing the deleted rows.
        if (t->Active())
            t->Reload();
    }

    TcdsTable *sheet = dm->dts_dob;
    if (!dmsql::HasDatabase(sheet)) {
        // A closed memory table has no rows to go through. The cost rows above have been dealt
        // with by then.
        if (!sheet->Active())
            return;
        sheet->DisableControls();
        const auto enable = qScopeGuard([sheet] { sheet->EnableControls(); });
        for (sheet->First(); !sheet->Eof(); sheet->Next()) {
            if (sheet->FieldByName(QStringLiteral("ND"))->AsString() != nd ||
                (oneItem && sheet->FieldByName(QStringLiteral("D32"))->AsInteger() != goodsNumber))
                continue;
            // Edit state is entered only for a field that holds something, so a row with nothing
            // to clear is neither edited nor posted.
            for (const QString &name : std::as_const(names))
                if (TField *f = sheet->FindField(name); f && !f->IsNull()) {
                    EditDataSet(sheet);
                    f->Clear();
                }
            if (IsEditState(sheet->State()))
                sheet->Post();
        }
        return;
    }
    // the columns the schema knows, quoted from it; the values bound
    QStringList columns{QStringLiteral("ND"), QStringLiteral("D32")};
    QStringList assignments;
    for (const QString &name : std::as_const(names))
        if (dmsql::HasColumn(sheet, name)) {
            columns.append(name);
            // The placeholder number is the column's position counted from 1, so the name must be
            // appended first. ND and D32 take %1 and %2, and the first graph column therefore
            // becomes "%3 = NULL".
            assignments.append(QStringLiteral("%%1 = NULL").arg(columns.size()));
        }
    // With no known column the SET part would be empty and the statement invalid.
    if (assignments.isEmpty())
        return;
    // A key list of its own is needed because the goods number is called D32 in this table but G32
    // in the cost tables.
    dmsql::TValues sheetKey{{QStringLiteral("ND"), nd}};
    if (oneItem)
        sheetKey.append({QStringLiteral("D32"), goodsNumber});
    dmsql::Exec(sheet,
                dmsql::Text(sheet,
                            QStringLiteral("UPDATE %0 SET ") + assignments.join(QStringLiteral(", ")) +
                                (oneItem ? QStringLiteral(" WHERE %1 = :ND AND %2 = :D32")
                                         : QStringLiteral(" WHERE %1 = :ND")),
                            columns),
                sheetKey);
    if (sheet->Active())
        sheet->Reload();
}

// --- party texts --------------------------------------------------------------------------

QString GetSheetFieldText(int kind, int box, const QString &suffix)
{
    if (!dm)
        return QString();
    // The box number is padded to two digits: box 8 with the suffix "_INN" reads D08_INN for kind
    // 1, and with "4C" it reads G084C for the other kinds.
    const QString number = QStringLiteral("%1").arg(box, 2, 10, QLatin1Char('0'));
    // The temporary byte array lives until the end of the full expression, so the pointer is valid
    // during the call. Storing constData() in a variable first would leave it dangling.
    if (kind == 1)
        return CurrentText(CurrentField(dm->dts, (u'D' + number + suffix).toLatin1().constData()));
    const QString name = u'G' + number + suffix;
    // The kdt table goes before kdt_reg. The first one that is open, has a row and knows the field
    // decides, even when its text is empty.
    if (kind == 21) {
        for (TDataSet *t : {static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->kdt_reg)})
            if (t->Active() && !t->IsEmpty())
                if (const TField *f = t->FindField(name))
                    return f->AsString();
        return QString();
    }
    return GetDeclFieldText(name, true);
}

void AppendPrintedField(int kind, const QString &text, int box, QString &out, const QString &separator,
                        const QString &suffix)
{
    // The output is set first, so both early returns below hand back the text unchanged.
    out = text;
    // The control name starts with "ctG" for every kind, even for kind 1, whose data field starts
    // with D: ctG08_INN governs the printing of D08_INN.
    const QString control = QStringLiteral("ctG%1%2").arg(box, 2, 10, QLatin1Char('0')).arg(suffix);
    if (!IsFieldPrinted(GetDocDeclType(kind), control))
        return;
    const QString part = GetSheetFieldText(kind, box, suffix);
    if (part.isEmpty())
        return;
    // The separator is added only between two non-empty parts, so a missing first part leaves no
    // separator in front.
    out = text.isEmpty() ? part : text + separator + part;
}

QString BuildPartyRegText(int kind, int box)
{
    QString text;
    // The suffixes are in print order. Each pass feeds its result into the next, so parts that are
    // empty or not printed drop out: "A", nothing and "B" give "A B".
    for (const char *suffix : {"81A", "821", "822", "823", "83"}) {
        QString out;
        AppendPrintedField(kind, text, box, out, QStringLiteral(" "), QLatin1String(suffix));
        text = out;
    }
    return text;
}

bool HasPartyRegPart822(int kind, int box)
{
    // This looks at the field's text alone and does not ask whether the control is printed, so it
    // can be true while BuildPartyRegText leaves the part out.
    return !GetSheetFieldText(kind, box, QStringLiteral("822")).isEmpty();
}

// The box comes before the kind here, the reverse of BuildPartyRegText. Both are int, so swapped
// arguments would still compile.
QString BuildPartyIdText(int box, int kind)
{
    const bool dts = kind == 1;
    QString text, out;
    // The first part needs no separator because the text is still empty. Parts 111, 222 and 333
    // give "111/222/333"; without the first the result is "222/333".
    AppendPrintedField(kind, text, box, out, QString(), dts ? QStringLiteral("_INN") : QStringLiteral("4C"));
    text = out;
    AppendPrintedField(kind, text, box, out, QStringLiteral("/"),
                       dts ? QStringLiteral("_KPP") : QStringLiteral("7"));
    text = out;
    AppendPrintedField(kind, text, box, out, QStringLiteral("/"), QStringLiteral("AEODOCID"));
    return out.trimmed();
}

// --- rouble goods of form 2 ---------------------------------------------------------------

bool RecalcDtsRubleGoods()
{
    if (!dm || !IsDtsForm2())
        return false;
    // Either condition is enough to recalculate the goods, but only methods 2 and 3 also take the
    // price paid again in the loop below.
    const bool methods23 = IsCurDtsMethod23(QStringLiteral("?"));
    if (!methods23 && !CurDtsHasMethodFlag40())
        return false;
    TcdsTable *goods = dm->Doblist;
    dm->PushGoodsPosition();
    goods->DisableControls();
    // The loop moves the current goods item, so its position is saved beforehand and restored on
    // every way out, with the controls enabled again first.
    const auto restore = qScopeGuard([goods] {
        goods->EnableControls();
        dm->PopGoodsPosition();
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // The price is taken from G42 only for a sheet in currency 643 where D27A equals D16 and
        // D24B equals D24A. Any other sheet keeps its price and is just recalculated.
        if (methods23 &&
            RefSameCurrency(CurrentText(CurrentField(dm->dts_dob, "D113KV")), QStringLiteral("643")) &&
            CurrentText(CurrentField(dm->dts_dob, "D27A")) == CurrentText(CurrentField(dm->dts_dob, "D16")) &&
            CurrentText(CurrentField(dm->dts_dob, "D24B")) == CurrentText(CurrentField(dm->dts_dob, "D24A")))
            SetDtsPricePaid(CurrentText(CurrentField(goods, "G42")), GetGoodsCurrency(), false);
        // A pending edit, such as the price just set, is posted before the item is recalculated
        // and before the loop moves on.
        if (IsEditState(dm->dts_dob->State()))
            dm->dts_dob->Post();
        CalcRecalcItemDTS();
    }
    return true;
}

// --- print tables of the information ------------------------------------------------------

std::unique_ptr<TDataSet> Tdd::BuildDtsDInfoPrintTable(TDataSet *dts, TDataSet *info)
{
    // The information table supplies the structure and must not be null, whereas dts may be; then
    // only the information rows are printed.
    std::unique_ptr<TDataSet> table = DtsSheetPrintTable(info);
    QList<QVariantMap> rows = DtsSheetRows(info);
    const QStringList order{QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ"),
                            QStringLiteral("NUMREC")};
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QVariantMap &a, const QVariantMap &b) { return DtsSheetBefore(a, b, order); });
    int i = 1;
    for (QVariantMap row : std::as_const(rows)) {
        // The number is taken before the blank test, so a skipped row leaves a gap: a filled, a
        // blank and a filled row give 1 and 3.
        const int number = i++;
        const auto blank = [&](const char *name) {
            return row.value(QLatin1String(name)).toString().trimmed().isEmpty();
        };
        if (blank("DINF01") && blank("DINF02") && blank("DINF03") && blank("TEXT1"))
            continue;
        row.insert(QStringLiteral("NPOZ"), LatinizeSuffix(row.value(QStringLiteral("NPOZ")).toString()));
        row.insert(QStringLiteral("NUMREC"), number);
        DtsSheetWriteRow(table.get(), row);
    }
    const int form = dts ? CurrentInt(CurrentField(dts, "Form"), 0) : 0;
    // The pieces of D07C are added for forms other than 1 and 3 and continue the numbering from
    // the last row read.
    if (form != 1 && form != 3 && dts)
        DtsSheetAppendTextRows(table.get(), CurrentField(dts, "D07C"), QStringLiteral("7"), i);
    table->SetIndexFieldNames(order.join(u';'));
    table->First();
    return table;
}

std::unique_ptr<TDataSet> Tdd::BuildDtsGInfoPrintTable(TDataSet *dts, TDataSet *info)
{
    static const QString equality = QStringLiteral(
        "Таможенная стоимость товаров равна цене, фактически уплаченной или подлежащей уплате");
    std::unique_ptr<TDataSet> table = DtsSheetPrintTable(info);
    QList<QVariantMap> rows = DtsSheetRows(info);
    bool said = false;
    for (QVariantMap &row : rows) {
        row.insert(QStringLiteral("NPOZ"), LatinizeSuffix(row.value(QStringLiteral("NPOZ")).toString()));
        // One row containing the sentence is enough, wherever it stands in the text. The flag
        // keeps the sentence from being printed twice when IsEQ is also set.
        said = said || row.value(QStringLiteral("TEXT1")).toString().contains(equality);
    }
    const TField *isEq = dts ? CurrentField(dts, "IsEQ") : nullptr;
    // The added row has no NPOZ, which sorts as empty text, so it comes ahead of rows for goods
    // number 0 that have one. Its NUMREC of 1 matters only for the sort and is then replaced.
    if (!said && isEq && isEq->AsBoolean())
        rows.append({{QStringLiteral("ND"), CurrentText(CurrentField(dm->Decl, "ND"))},
                     {QStringLiteral("G32"), 0},
                     {QStringLiteral("NUMREC"), 1},
                     {QStringLiteral("TEXT1"), equality}});
    const QStringList order{QStringLiteral("G32"), QStringLiteral("NPOZ"), QStringLiteral("NUMREC")};
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QVariantMap &a, const QVariantMap &b) { return DtsSheetBefore(a, b, order); });
    // Numbering starts again after the sort and covers all rows without gaps, replacing the stored
    // NUMREC. After five rows the first text piece below gets 6.
    int i = 1;
    for (QVariantMap &row : rows)
        row.insert(QStringLiteral("NUMREC"), i++);
    for (const QVariantMap &row : std::as_const(rows))
        DtsSheetWriteRow(table.get(), row);
    const int form = dts ? CurrentInt(CurrentField(dts, "Form"), 0) : 0;
    if (form == 1 || form == 3) {
        const struct
        {
            const char *field, *npoz;
        } texts[] = {{"D08C", "8б"}, {"D09C", "9а"}, {"D09D", "9б"}, {"D09E", "9в"}};
        // These rows are appended after the others, but their goods number 0 and NPOZ decide where
        // the index set below shows them.
        for (const auto &t : texts)
            DtsSheetAppendTextRows(table.get(), CurrentField(dts, t.field), QString::fromUtf8(t.npoz), i);
    }
    table->SetIndexFieldNames(order.join(u';'));
    table->First();
    return table;
}
