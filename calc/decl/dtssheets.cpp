// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/dtssheets.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <algorithm>
#include <functional>

namespace {

// The one layout shared by the build and query functions. A new build empties and refills it,
// whichever declaration it is for.
QList<TDTSDiffList> &DtsSheetsLayout()
{
    static QList<TDTSDiffList> s_layout;
    return s_layout;
}

QString DtsSheetsText(TDataSet *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// A method text as a number: 2 when it is none, above 6, or (forms 2 and 4) not above 0.
int DtsSheetsMethod(int form, const QString &g451)
{
    bool ok = false;
    const int m = g451.trimmed().toInt(&ok);
    // Forms 1 and 3 keep 0 and negative numbers, which GetDtsGoodsGroup puts into group 2. For
    // form 2, "0", "7" and "abc" all give 2.
    if (!ok || m > 6 || (m <= 0 && (form == 2 || form == 4)))
        return 2;
    return m;
}

// A copy of the values needed from a goods row, so that sorting and grouping no longer depend on
// the dataset's cursor.
struct TDtsSheetsRow
{
    int Item;
    QString G451;
    QString G452;
    bool Marked;
};

// Both tables must be open: an open declaration without its goods list is read by query instead.
bool DtsSheetsIsCurrent(const QString &nd)
{
    return dm && dm->Decl->Active() && !dm->Decl->IsEmpty() && DtsSheetsText(dm->Decl, "ND") == nd &&
           dm->Doblist->Active();
}

// The rows of the dataset from the first, its row and controls restored.
void DtsSheetsWalk(TDataSet *goods, const std::function<void(TDataSet *)> &row)
{
    const TBookmark here = goods->GetBookmark();
    goods->DisableControls();
    // The guard also runs when the callback throws, so the controls do not stay disabled.
    const auto restore = qScopeGuard([&] {
        if (goods->BookmarkValid(here))
            goods->GotoBookmark(here);
        goods->EnableControls();
    });
    for (goods->First(); !goods->Eof(); goods->Next())
        row(goods);
}

TDtsSheetsRow DtsSheetsRowOf(TDataSet *goods)
{
    const TField *isDts = goods->FindField(QStringLiteral("IsDts"));
    // A G32 that is not a number becomes item 0 and sorts first. Without an IsDts field the row
    // counts as marked.
    return {DtsSheetsText(goods, "G32").toInt(), DtsSheetsText(goods, "G451"), DtsSheetsText(goods, "G452"),
            !isDts || isDts->AsBoolean()};
}

// The declaration's goods rows: the loaded goods list for the current
// declaration, else a query with ND bound.
QList<TDtsSheetsRow> DtsSheetsGoodsRows(const QString &nd)
{
    QList<TDtsSheetsRow> rows;
    if (!dm)
        return rows;
    if (DtsSheetsIsCurrent(nd)) {
        DtsSheetsWalk(dm->Doblist, [&rows](TDataSet *g) { rows << DtsSheetsRowOf(g); });
        return rows;
    }
    const TSchemaSqlNames names(dm->Doblist);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
    q->ConvertQuotes = false;
    // Only table and field names are put into the text; the ND value stays a bound parameter.
    q->SetSQLText(names.Text(QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND"),
                             {QStringLiteral("G32"), QStringLiteral("G451"), QStringLiteral("G452"),
                              QStringLiteral("IsDts"), QStringLiteral("ND")}));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        rows << DtsSheetsRowOf(q.get());
    return rows;
}

// Takes the rows by value because it sorts them. Unmarked rows are skipped, and no rows at all
// leave an empty layout.
void DtsSheetsBuild(int form, int flags, QList<TDtsSheetsRow> rows)
{
    QList<TDTSDiffList> &layout = DtsSheetsLayout();
    layout.clear();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TDtsSheetsRow &a, const TDtsSheetsRow &b) { return a.Item < b.Item; });
    for (const TDtsSheetsRow &row : std::as_const(rows)) {
        if (!row.Marked)
            continue;
        const int group = GetDtsGoodsGroup(form, flags, row.G451, row.G452);
        // Only the last sheet can take another item, so a group that returns after a different one
        // starts a new sheet. Items of groups 1,1,1,1,2,1 give four sheets holding 3, 1, 1 and 1
        // items.
        if (layout.isEmpty() || layout.last().Group != group || group == 4 ||
            layout.last().Entries.size() >= 3)
            layout.append(TDTSDiffList{group, {}});
        TDTSDiffList &sheet = layout.last();
        // The sheet is already appended, so the layout's size is its 1-based number. The entry is
        // not yet added, hence the +1 for its position.
        sheet.Entries.append({row.Item, int(layout.size()), int(sheet.Entries.size()) + 1});
    }
}

} // namespace

// With method flag 40 the group comes from the item's own G451 and G452. Without it, form and
// flags alone decide, and all items of the DTS fall into the same group.
int GetDtsGoodsGroup(int form, int flags, const QString &g451, const QString &g452)
{
    if (IsMethodFlag40Set(form, flags)) {
        const int m = DtsSheetsMethod(form, g451);
        const QString g452Text = g452.trimmed();
        int group = 2;
        // G451 decides for methods 2 to 5. Methods 1 and 6 fall through to G452: "6" with "3"
        // gives group 1, "6" with "1" gives 5, and "6" with "6" gives 4.
        if (form == 2) {
            if (m == 2 || m == 3)
                group = 1;
            else if (m == 4)
                group = 2;
            else if (m == 5)
                group = 3;
            else if (g452Text == u"2" || g452Text == u"3")
                group = 1;
            else if (g452Text == u"4")
                group = 2;
            else if (g452Text == u"5")
                group = 3;
            else if (g452Text == u"1")
                group = 5;
            else
                group = 4;
        } else {
            group = m == 1 || (m == 6 && g452Text == u"1") ? 1 : 2;
        }
        if (form == 4 && group != 1 && group != 2)
            group = 2;
        return group;
    }
    if (form == 4)
        return 2;
    if (form == 1 || form == 3)
        return 1;
    if (form == 2 && (flags & 1))
        return 5;
    // Exactly one of the bits 2 and 4 must be set. With both, the later tests decide: flags 6 end
    // in group 4, flags 14 in group 2.
    if ((flags & 6) == 2 || (flags & 6) == 4)
        return 1;
    if (flags & 8)
        return 2;
    if (flags & 16)
        return 3;
    return 4;
}

void BuildDtsSheetLayout(const QString &nd, int form, int flags)
{
    DtsSheetsBuild(form, flags, DtsSheetsGoodsRows(nd));
}

// The dataset is taken as it stands, without comparing its rows with `nd`. A null or closed one
// gives an empty layout.
void BuildDtsSheetLayoutFrom(const QString &nd, int form, int flags, TDataSet *goods)
{
    Q_UNUSED(nd);
    QList<TDtsSheetsRow> rows;
    if (goods && goods->Active())
        DtsSheetsWalk(goods, [&rows](TDataSet *g) { rows << DtsSheetsRowOf(g); });
    DtsSheetsBuild(form, flags, rows);
}

// Looks up by item number alone, so the layout must have been built for the same declaration
// beforehand. Of duplicate numbers the first entry is returned.
TDTSDiffEntry GetDtsSheetPosition(int form, int flags, const QString &g451, int item, const QString &g452)
{
    Q_UNUSED(form);
    Q_UNUSED(flags);
    Q_UNUSED(g451);
    Q_UNUSED(g452);
    for (const TDTSDiffList &sheet : std::as_const(DtsSheetsLayout()))
        for (const TDTSDiffEntry &entry : sheet.Entries)
            if (entry.Item == item)
                return entry;
    return {};
}

int GetDtsSheetCount()
{
    return int(DtsSheetsLayout().size());
}

// This is the live list, not a copy; the next build changes what the caller sees.
const QList<TDTSDiffList> &DtsSheetLayout()
{
    return DtsSheetsLayout();
}

int CountDtsGoods(const QString &nd)
{
    int count = 0;
    for (const TDtsSheetsRow &row : DtsSheetsGoodsRows(nd))
        if (row.Marked)
            ++count;
    return count;
}

void RefreshDTSAfterChange()
{
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return;
    TDataSet *dts = dm->dts;
    const QString nd = DtsSheetsText(dm->Decl, "ND");
    const int n = CountDtsGoods(nd);
    // The first sheet is not an additional one: 4 sheets give "3", while 0 or 1 give an empty
    // text.
    const auto sheets = [](int count) { return count < 2 ? QString() : QString::number(count - 1); };
    QString d10a;
    if (CurDtsHasMethodFlag40()) {
        bool ok = false;
        const int flags = DtsSheetsText(dts, "Method").toInt(&ok);
        // Replaces the shared layout as a side effect. A method text that is not a number is taken
        // as flags 1.
        BuildDtsSheetLayout(nd, DtsSheetsText(dts, "Form").toInt(), ok ? flags : 1);
        d10a = sheets(GetDtsSheetCount());
    } else if (IsCurDtsMethod6(QStringLiteral("?"))) {
        // Here each marked item counts as one sheet.
        d10a = sheets(n);
    } else {
        const QString isEq = DtsSheetsText(dts, "isEQ").toLower();
        const bool equal = isEq == u"1" || isEq == u"true" || isEq == u"t";
        // Three items fit on a sheet, the first three on the main one: 4 to 6 items give 1, 7 give
        // 2. Fewer than 4, or isEQ set, give an empty text.
        d10a = equal || n < 4 ? QString() : QString::number((n - 1) / 3);
    }
    TField *field = dts->FindField(QStringLiteral("D10A"));
    if (!field || field->AsString() == d10a)
        return;
    UpdateFieldString(field, d10a);
    PostOrCancel(dts);
}
