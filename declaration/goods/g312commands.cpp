// SPDX-License-Identifier: GPL-3.0-or-later
// The goods description editor's commands that bring data into the item or
// carry it elsewhere, its cell dialogs, and the adjustment's variant.
#include "declaration/goods/g312edit.h"

#include "declaration/goods/g312store_p.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/goods/shortgoods.h"
#include "declaration/editors/frase.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/phrases.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

// The commodity code of the declaration's current goods item applied (mode 6).
void G312CmdApplyCommodityCode()
{
    // The editor's own service goes before the calculation service, and one of the two runs, not
    // both. Neither takes the code as an argument, so callers post the goods row first.
    if (const auto &apply = G312Services().ApplyCommodityCode)
        apply();
    else if (const auto &calc = DeclCalcServices().ApplyCommodityCode)
        calc(6);
    else
        G312NotBuilt(QStringLiteral("Применение кода товара"), true);
}

// A null dataset and a missing field both read as an empty string, so callers test for isEmpty()
// and need no null checks of their own.
QString G312CmdText(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// Runs `change` on every goods item but `current`, the goods table's position
// and controls given back afterwards.
void G312CmdForOtherGoods(TcdsTable *goods, int current, const std::function<void()> &change)
{
    // The guard undoes the two calls in reverse order, and does so too when `change` throws;
    // otherwise the goods table would stay with its controls disabled and on a foreign item.
    const QVariant kept = goods->BeginKeepPosition();
    goods->DisableControls();
    const auto restore = qScopeGuard([&] {
        goods->EnableControls();
        goods->EndKeepPosition(kept);
    });
    // `change` runs with the table standing on the item to be changed and must leave it there,
    // since Next() goes on from that record. With items 1, 2, 3 and `current` 2 it runs for 1 and
    // 3.
    for (goods->First(); !goods->Eof(); goods->Next())
        if (goods->FieldByName(QStringLiteral("G32"))->AsInteger() != current)
            change();
}

} // namespace

// --- permit documents --------------------------------------------------------------------------

void TfmG312DCLEdit::EditRowDocuments()
{
    if (DeclBlocked || !m_rows || !m_rows->Active())
        return;
    // The documents are attached to a characteristics row through its RECORDID, so an item without
    // rows first gets an empty one, posted, to attach them to.
    if (m_rows->IsEmpty()) {
        m_rows->Append();
        m_rows->Post();
    }
    PostIfEditing(m_rows.get());
    QString field;
    // Must run before EditRowPermitDocuments: `field` starts empty and has no other source than
    // this call. The activity test stands first so that the type condition is not asked of a
    // closed declaration.
    const QStringList codes = PermitDocumentCodes(dm->Decl->Active() && DeclTypeHasCond(7), field);
    EditRowPermitDocuments(ND, NPP, G32, field, codes, G312CmdText(m_rows.get(), "RECORDID"));
    RebuildRowText();
    RefreshPrintPreview();
    if (m_rowsGrid)
        m_rowsGrid->viewport()->update();
}

// Replaces the document links of the current row by those of the row `sourceRecordId`. An empty
// source means no documents, so the current row just loses its links.
void TfmG312DCLEdit::CopyRowLinks(const QString &sourceRecordId)
{
    if (DeclBlocked || !m_rows || m_rows->IsEmpty())
        return;
    const QString own = G312CmdText(m_rows.get(), "RECORDID");
    // Without a RECORDID there is nothing to link to, and copying a row onto itself would delete
    // the links just to insert them again.
    if (own.isEmpty() || own == sourceRecordId)
        return;
    TcdsTable *links = LinksTable();
    // Columns for the numbered places of the SQL. The goods number is left out, as the record id
    // picks the row. An adjustment has ND %1, NPP %2, TOVGRECORDID %3, G44RECORDID %4; otherwise
    // ND is %1, TOVGRECORDID %2 and G44RECORDID %3. So `next` is the place of TOVGRECORDID and
    // `next + 1` that of G44RECORDID.
    QStringList columns = ItemColumns().mid(0, IsAdjustment() ? 2 : 1);
    columns << QStringLiteral("TOVGRECORDID") << QStringLiteral("G44RECORDID");
    QList<QPair<QString, QVariant>> values{{QStringLiteral("ND"), ND}};
    QString where = QStringLiteral("%1 = :ND");
    int next = 2;
    if (IsAdjustment()) {
        where += QStringLiteral(" AND %2 = :NPP");
        values.append({QStringLiteral("NPP"), NPP});
        next = 3;
    }
    where += QStringLiteral(" AND ") + G312Place(next) + QStringLiteral(" = :RECID");
    QStringList documents;
    // The documents are read into memory before the delete. `where` is shared by this query and
    // the delete; just the value of :RECID differs, the source row here and the own row there.
    if (!sourceRecordId.isEmpty()) {
        QList<QPair<QString, QVariant>> v = values;
        v.append({QStringLiteral("RECID"), sourceRecordId});
        const std::unique_ptr<TcdsQuery> q =
            dmsql::Open(links,
                        G312Sql(links,
                                QStringLiteral("SELECT ") + G312Place(next + 1) +
                                    QStringLiteral(" FROM %0 WHERE ") + where,
                                columns),
                        v);
        for (q->First(); !q->Eof(); q->Next())
            documents << q->Fields(0)->AsString();
    }
    // The delete and the inserts are committed together at the end, so a failed insert does not
    // leave the row with half of its links.
    dmsql::TWriteTransactions writes;
    writes.Touch(links);
    QList<QPair<QString, QVariant>> v = values;
    v.append({QStringLiteral("RECID"), own});
    dmsql::Exec(links, G312Sql(links, QStringLiteral("DELETE FROM %0 WHERE ") + where, columns), v);
    const QStringList all =
        ItemColumns() + QStringList{QStringLiteral("TOVGRECORDID"), QStringLiteral("G44RECORDID")};
    // Places and parameter names are built from the same list, which keeps the nth column beside
    // its value. In an adjustment they read "%1, %2, %3, %4, %5" and ":ND, :NPP, :G32,
    // :TOVGRECORDID, :G44RECORDID".
    QStringList places, marks;
    for (int i = 0; i < all.size(); ++i) {
        places << G312Place(i + 1);
        marks << u':' + all[i];
    }
    for (const QString &doc : std::as_const(documents)) {
        QList<QPair<QString, QVariant>> row = ItemValues();
        row.append({QStringLiteral("TOVGRECORDID"), own});
        row.append({QStringLiteral("G44RECORDID"), doc});
        dmsql::Exec(links,
                    G312Sql(links,
                            QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                                QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + u')',
                            all),
                    row);
    }
    writes.Commit();
    // The SQL went past the client table, so an open links table is reloaded before the row text
    // is rebuilt.
    if (links->Active())
        links->Reload();
    RebuildRowText();
    RefreshPrintPreview();
}

// --- the short goods reference -----------------------------------------------------------------

void TfmG312DCLEdit::AddToShortGoodsCommand()
{
    TDataSet *goods = m_dsGoods->DataSet();
    AddToShortGoods(G312CmdText(goods, "G33"), G312CmdText(goods, "G312C"),
                    G312CmdText(goods, "G312OUTSIDE"));
}

// Takes the entry picked in the short goods reference into the item: its code, name and text, each
// if the declaration type has the matching field set to fill automatically.
void TfmG312DCLEdit::SelectShortGoodsCommand()
{
    // The picker is the last condition, so it does not open for an adjustment or a locked
    // declaration.
    if (IsAdjustment() || DeclBlocked || !SelectShortGoods())
        return;
    TDataSet *goods = m_dsGoods->DataSet();
    if (!goods || !goods->Active() || goods->IsEmpty())
        return;
    const TShortGoodsChoice &choice = ShortGoodsChoice();
    const int type = GetDeclType();
    EditIfBrowsing(goods);
    // An empty or unchanged code is passed over, which spares the item a pointless recalculation.
    // The name and text below have no such test: an empty one clears its field.
    if (IsFieldAutoFill(type, QStringLiteral("ctG33")) && !choice.Code.isEmpty() &&
        choice.Code != G312CmdText(goods, "G33")) {
        goods->FieldByName(QStringLiteral("G33"))->SetAsString(choice.Code);
        ItemCode = choice.Code;
        setWindowTitle(
            QStringLiteral("Описание и характеристики товара (Товар %1 - %2)").arg(G32).arg(ItemCode));
        // The commodity code is applied from the stored goods row, so the new code is posted
        // first. The row is then put back into edit mode for the name and the text.
        PostIfEditing(goods);
        G312CmdApplyCommodityCode();
        EditIfBrowsing(goods);
    }
    // Field and edit box are set one after the other under this flag. The guard lowers it if a
    // setter throws; on the normal path it is lowered by hand below, so that UpdateRemaining and
    // RefreshPrintPreview run with it off.
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    if (IsFieldAutoFill(type, QStringLiteral("ctG312C"))) {
        goods->FieldByName(QStringLiteral("G312C"))->SetAsString(choice.Name);
        m_name->setPlainText(choice.Name);
    }
    if (IsFieldAutoFill(type, QStringLiteral("ctG312OUTSIDE"))) {
        goods->FieldByName(QStringLiteral("G312OUTSIDE"))->SetAsString(choice.Text);
        m_outside->setPlainText(choice.Text);
    }
    Busy = false;
    UpdateRemaining();
    RefreshPrintPreview();
}

// --- loading from another declaration ----------------------------------------------------------

void TfmG312DCLEdit::LoadFromOtherDeclaration()
{
    if (IsAdjustment() || DeclBlocked)
        return;
    QList<QPair<QString, int>> items;
    // The service takes the place of the built-in master. The master's selection is turned into
    // the same pairs: the text is the declaration number, the object the goods number. False from
    // either one ends the command with the item untouched.
    if (const auto &master = G312Services().GoodsItemsMaster) {
        if (!master(items))
            return;
    } else {
        TSelectionList chosen;
        if (!GoodsItemsMaster(&chosen))
            return;
        for (const TSelectionItem &item : std::as_const(chosen))
            items.append({item.text, item.object});
    }
    if (items.isEmpty())
        return;
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    // The question comes up only when there is something to clear. On "no" the loaded groups are
    // added behind the present ones.
    if ((!m_groups->IsEmpty() || (m_rows && !m_rows->IsEmpty())) &&
        AskYesNo(QStringLiteral("Очистить имеющуюся информацию в 31 графе?"))) {
        // Rows go before the groups whose numbers they carry. Each pass deletes the first record
        // until none is left, so no cursor has to be carried over a deletion.
        if (m_rows)
            while (!m_rows->IsEmpty()) {
                m_rows->First();
                m_rows->Delete();
            }
        while (!m_groups->IsEmpty()) {
            m_groups->First();
            m_groups->Delete();
        }
        // LoadFromDeclaration numbers the new groups from this list; left filled, it would make
        // them start behind the groups just deleted.
        GroupNumbers.clear();
    }
    // Every load extends GroupNumbers, so the next chosen item continues the numbering. Two items
    // with two groups each, loaded into an empty item, give groups 1 to 4.
    for (const auto &[nd, g32] : items)
        LoadFromDeclaration(nd, g32);
    OpenSerialsPreview();
    RefreshPrintPreview();
}

// Copies the groups, characteristics rows and serial numbers of one foreign goods item into the
// current one under new group numbers. Into an item with groups 1 and 2, the source groups 1 and 4
// arrive as 3 and 4: gaps in the source are closed and the order is kept.
void TfmG312DCLEdit::LoadFromDeclaration(const QString &sourceNd, int sourceG32)
{
    if (!m_rows || !m_rows->Active())
        return;
    // One above the highest number in use, or 1 when there are no groups. With "1" and "3" present
    // it is 4; the free 2 is not filled.
    int next = 1;
    for (const QString &g : std::as_const(GroupNumbers))
        next = std::max(next, g.toInt() + 1);
    TG312Values source{{QStringLiteral("ND"), sourceNd}, {QStringLiteral("G32"), sourceG32}};
    const QStringList sourceColumns{QStringLiteral("ND"), QStringLiteral("G32")};
    const QString sourceWhere = QStringLiteral("%1 = :ND AND %2 = :G32");
    const QList<TG312StoredGroup> groups = G312ReadGroups(dm->DCLDINFO, sourceWhere, sourceColumns, source);
    // the source's groups as described, then those that have rows only
    QList<int> numbers;
    for (const TG312StoredGroup &g : groups)
        numbers << g.group;
    TcdsTable *rowsTable = dm->TOVG;
    // One result set serves the whole load: it is scanned once for the group numbers and then once
    // per group. The order by UNIQ keeps the rows of a group in their source sequence.
    const std::unique_ptr<TcdsQuery> rows = dmsql::Open(
        rowsTable,
        G312Sql(
            rowsTable, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :G32 ORDER BY %3, %4"),
            {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("UNIQ")}),
        source);
    // A group may have rows without a description. With descriptions for 1 and 3 and rows in 2 and
    // 3, the list becomes 1, 3, 2, and the 3 is not entered twice.
    for (rows->First(); !rows->Eof(); rows->Next())
        if (!numbers.contains(rows->FieldByName(QStringLiteral("G32G"))->AsInteger()))
            numbers << rows->FieldByName(QStringLiteral("G32G"))->AsInteger();
    // Groups found through their rows were put at the end; sorting returns them to their place
    // before new numbers are given out.
    std::sort(numbers.begin(), numbers.end());
    GroupsChanged = true;
    TcdsTable *serials = SerialsTable();
    G312ProgressBracket progress(QStringLiteral("Загрузка характеристик"), int(numbers.size()));
    for (int group : std::as_const(numbers)) {
        progress.Step();
        // For a group that has rows only this is end(): the new group then gets a number but no
        // text, and an empty text in the preview.
        const auto g = std::find_if(groups.begin(), groups.end(),
                                    [group](const TG312StoredGroup &s) { return s.group == group; });
        {
            // The old value is put back rather than false, because LoadFromOtherDeclaration
            // already holds the flag raised around the whole load.
            const bool was = Busy;
            Busy = true;
            m_groups->Append();
            m_groups->FieldByName(QStringLiteral("G32G"))->SetAsInteger(next);
            if (g != groups.end()) {
                m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(g->text);
                // An empty value is not written, so the field stays as Append left it instead of
                // turning into an empty string.
                if (!g->objectOrdinal.isEmpty())
                    m_groups->FieldByName(QStringLiteral("OBJECTORDINAL"))->SetAsString(g->objectOrdinal);
                if (!g->componentNumber.isEmpty())
                    m_groups->FieldByName(QStringLiteral("COMPONENTNUMBER"))->SetAsString(g->componentNumber);
            }
            m_groups->Post();
            Busy = was;
        }
        // Must follow each group added, as the next call of this method takes its starting number
        // from here.
        GroupNumbers.append(QString::number(next));
        m_preview->SetGroupText(next, g != groups.end() ? g->text.trimmed() : QString());
        for (rows->First(); !rows->Eof(); rows->Next()) {
            if (rows->FieldByName(QStringLiteral("G32G"))->AsInteger() != group)
                continue;
            const int sourceUniq = rows->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
            const bool was = Busy;
            // The append runs with the flag lowered, and the flag is put back at once. The UNIQ
            // read right below is what the new row got from this append.
            Busy = false;
            m_rows->Append();
            Busy = was;
            // Both are read from the new row before the copying starts. `uniq` is also the key
            // under which the serial numbers are inserted further down.
            const int uniq = m_rows->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
            const QString recordId = G312CmdText(m_rows.get(), "RECORDID");
            for (int i = 0; i < rows->FieldCount(); ++i) {
                TField *from = rows->Fields(i);
                // The identity of the source row is skipped, or the copy would claim the foreign
                // declaration, group and record id. Other fields go over by name; a column the
                // target lacks is dropped.
                const QString name = from->FieldName().toUpper();
                if (name == u"ND" || name == u"G32" || name == u"G32G" || name == u"UNIQ" ||
                    name == u"RECORDID" || name == u"NPP")
                    continue;
                if (TField *to = m_rows->FindField(from->FieldName()))
                    to->SetAsVariant(from->AsVariant());
            }
            // The row is tied to the current item, then to the new group number. A record id is
            // made only if the append left none.
            for (const auto &v : ItemValues())
                m_rows->FieldByName(v.first)->SetAsVariant(v.second);
            m_rows->FieldByName(QStringLiteral("G32G"))->SetAsInteger(next);
            if (recordId.isEmpty())
                m_rows->FieldByName(QStringLiteral("RECORDID"))->SetAsString(NewGUIDString());
            m_rows->Post();
            // the serial numbers of the source row, under the new row
            QStringList snColumns = ItemColumns();
            // The places for the insert: the item's n key columns come first, then these four as
            // n+1 to n+4. With two key columns G32G is %3, UNIQ %4, SN %5 and UNIQSN %6.
            snColumns << QStringLiteral("G32G") << QStringLiteral("UNIQ") << QStringLiteral("SN")
                      << QStringLiteral("UNIQSN");
            // The serial numbers are copied inside the database by INSERT ... SELECT, with no
            // record passing through the client.
            const QString tovgSn = dmsql::Table(dm->tovg_sn);
            TG312Values v = ItemValues();
            // The target keys and the source keys stand in one statement, so they need separate
            // names: ND, G32, NEWG and NEWU say where the copies go; SND, SG32, SG and SU say
            // which serials are read.
            v.append({QStringLiteral("NEWG"), next});
            v.append({QStringLiteral("NEWU"), uniq});
            v.append({QStringLiteral("SND"), sourceNd});
            v.append({QStringLiteral("SG32"), sourceG32});
            v.append({QStringLiteral("SG"), group});
            v.append({QStringLiteral("SU"), sourceUniq});
            QStringList places, marks;
            for (int i = 0; i < ItemColumns().size(); ++i) {
                places << G312Place(i + 1);
                marks << u':' + ItemColumns()[i];
            }
            const int n = int(ItemColumns().size());
            // Here arg() puts in texts that are places themselves, such as "%3". It has to be the
            // form with several arguments, which fills in one pass; chained calls would take the
            // inserted "%3" for a place of their own. G312Sql resolves what remains into table and
            // column names.
            const QString sql =
                QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                QStringLiteral(", %1, %2, %3, %4) SELECT ")
                    .arg(G312Place(n + 1), G312Place(n + 2), G312Place(n + 3), G312Place(n + 4)) +
                marks.join(QLatin1String(", ")) +
                QStringLiteral(", :NEWG, :NEWU, S.%1, S.%2 FROM ")
                    .arg(dmsql::Column(dm->tovg_sn, QStringLiteral("SN")),
                         dmsql::Column(dm->tovg_sn, QStringLiteral("UNIQSN"))) +
                tovgSn +
                QStringLiteral(" S WHERE S.%1 = :SND AND S.%2 = :SG32 AND S.%3 = :SG AND S.%4 = :SU")
                    .arg(dmsql::Column(dm->tovg_sn, QStringLiteral("ND")),
                         dmsql::Column(dm->tovg_sn, QStringLiteral("G32")),
                         dmsql::Column(dm->tovg_sn, QStringLiteral("G32G")),
                         dmsql::Column(dm->tovg_sn, QStringLiteral("UNIQ")));
            dmsql::Exec(serials, G312Sql(serials, sql, snColumns), v);
            // Comes after the insert, so the serial numbers of the new row are in the database
            // when its text is built.
            RebuildRowText();
        }
        ++next;
    }
    // The serials were written by SQL alone; one reload after the last group brings an open client
    // table up to date.
    if (serials->Active())
        serials->Reload();
}

// --- all goods of the declaration --------------------------------------------------------------

void TfmG312DCLEdit::CopyToAllGoods(const QString &fieldName)
{
    // A single item has no others to copy to, and a field name other than these two is refused,
    // since the menu passes on whatever name the control yields.
    TcdsTable *goods = GetGoodsTable();
    if (DeclBlocked || !goods || goods->RecordCount() < 2 ||
        (fieldName != u"G312C" && fieldName != u"G312OUTSIDE"))
        return;
    if (!AskYesNo(QStringLiteral("Вы действительно хотите скопировать данные во все товары?")))
        return;
    // Text still being edited is posted first: it is the value to be copied, and the walk over the
    // other items leaves this record.
    PostIfEditing(goods);
    const QString value = goods->FieldByName(fieldName)->AsString();
    // Items that already hold the value are not changed by the setter. The description text is
    // rebuilt for G312OUTSIDE but not for the name.
    G312CmdForOtherGoods(goods, G32, [&] {
        goods->SetFieldTextIfDiffers(fieldName, value);
        PostIfEditing(goods);
        if (fieldName == u"G312OUTSIDE")
            RebuildGoodsDescriptionText(ND, NPP, goods);
    });
    ShowInfoMsg(QStringLiteral("Данные скопированы."));
}

void TfmG312DCLEdit::AddToAllGoods(const QString &selected)
{
    TcdsTable *goods = GetGoodsTable();
    if (DeclBlocked || !goods || selected.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Добавить строку \"%1\" в каждый товар").arg(selected)))
        return;
    PostIfEditing(goods);
    // The current item is passed over, as the selected text already stands in it. The text is
    // joined on with no separator: "abc" and "def" give "abcdef", so a space or comma has to be
    // part of the selection.
    G312CmdForOtherGoods(goods, G32, [&] {
        goods->Edit();
        TField *outside = goods->FieldByName(QStringLiteral("G312OUTSIDE"));
        outside->SetAsString(outside->AsString() + selected);
        goods->Post();
        RebuildGoodsDescriptionText(ND, NPP, goods);
    });
    ShowInfoMsg(QStringLiteral("Выделенный текст добавлен в каждый товар."));
}

// --- Excel -------------------------------------------------------------------------------------

std::unique_ptr<TcdsQuery> TfmG312DCLEdit::OpenExportQuery(bool currentOnly)
{
    // Joins goods to their characteristics rows. The LEFT JOIN keeps an item without rows as one
    // record whose G32G is null; ExportToExcel recognises it by that.
    TcdsTable *goods = GetGoodsTable();
    TcdsTable *rows = RowsTable();
    const QString g = dmsql::Table(goods), t = dmsql::Table(rows);
    const auto gc = [goods](const char *c) { return dmsql::Column(goods, QLatin1String(c)); };
    const auto tc = [rows](const char *c) { return dmsql::Column(rows, QLatin1String(c)); };
    // Columns not listed from the rows table. G32 and G32G are selected by name below, and TEXT1
    // and SERIALS enter as empty columns, so listing them here would bring them in twice.
    static const QStringList s_skip{QStringLiteral("ND"),       QStringLiteral("NPP"),
                                    QStringLiteral("G32"),      QStringLiteral("G32G"),
                                    QStringLiteral("RECORDID"), QStringLiteral("G44"),
                                    QStringLiteral("TEXT1"),    QStringLiteral("SERIALS"),
                                    QStringLiteral("WOOD"),     QStringLiteral("G3117")};
    QStringList fields;
    // Calculated and lookup fields exist in the client alone and would make the SQL fail, so just
    // the data fields are taken.
    for (int i = 0; i < rows->FieldCount(); ++i)
        if (rows->Fields(i)->FieldKind() == fkData &&
            !s_skip.contains(rows->Fields(i)->FieldName().toUpper()))
            fields << t + u'.' + dmsql::Column(rows, rows->Fields(i)->FieldName());
    QStringList on{QStringLiteral("%1.%2 = %3.%4").arg(g, gc("ND"), t, tc("ND"))};
    QStringList where{QStringLiteral("%1.%2 = :ND").arg(g, gc("ND"))};
    if (IsAdjustment()) {
        on << QStringLiteral("%1.%2 = %3.%4").arg(g, gc("NPP"), t, tc("NPP"));
        where << QStringLiteral("%1.%2 = :NPP").arg(g, gc("NPP"));
    }
    on << QStringLiteral("%1.%2 = %3.%4").arg(g, gc("G32"), t, tc("G32"));
    if (currentOnly)
        where << QStringLiteral("%1.%2 = :G32").arg(g, gc("G32"));
    // Nine strings is the most this form of arg() takes, which is why %10 gets a call of its own.
    // TEXT1 and SERIALS are selected as '' to have columns that ExportToExcel can fill record by
    // record.
    const QString sql =
        QStringLiteral("SELECT %1.%2 AS G32, %3.%4 AS G32G, %1.%5 AS G33, %1.%6 AS G312C, '' AS TEXT1, %7, "
                       "'' AS SERIALS FROM %1 LEFT JOIN %3 ON %8 WHERE %9 ORDER BY 1, %3.%4, %3.%10")
            .arg(g, gc("G32"), t, tc("G32G"), gc("G33"), gc("G312C"), fields.join(QLatin1String(", ")),
                 on.join(QLatin1String(" AND ")), where.join(QLatin1String(" AND ")))
            .arg(tc("UNIQ"));
    // The values have to match the parameters in the text: :G32 stands there for a single item
    // only, so for the whole declaration its value is removed.
    QList<QPair<QString, QVariant>> values = ItemValues();
    if (!currentOnly)
        values.removeIf([](const auto &v) { return v.first == u"G32"; });
    std::unique_ptr<TcdsQuery> q = dmsql::Open(goods, sql, values);
    // Column captions come from the rows table. G33 and G312C belong to the goods table and are
    // captioned by hand below.
    for (int i = 0; i < q->FieldCount(); ++i)
        if (TField *f = rows->FindField(q->Fields(i)->FieldName()))
            q->Fields(i)->SetDisplayLabel(f->DisplayLabel());
    if (TField *f = q->FindField(QStringLiteral("G33")))
        f->SetDisplayLabel(QStringLiteral("Код ТН ВЭД"));
    if (TField *f = q->FindField(QStringLiteral("G312C")))
        f->SetDisplayLabel(QStringLiteral("Наименование товара"));
    // UNIQ has to be in the result because the serial numbers are looked up by it, but it is kept
    // out of sight.
    if (TField *f = q->FindField(QStringLiteral("UNIQ")))
        f->SetVisible(false);
    return q;
}

void TfmG312DCLEdit::ExportToExcel(bool currentOnly)
{
    // The query reads the database, not the window, so a row in edit and the group texts have to
    // be stored before it opens.
    if (m_rows)
        PostIfEditing(m_rows.get());
    SaveGroups();
    const std::unique_ptr<TcdsQuery> q = OpenExportQuery(currentOnly);
    // The query's records are filled in the client to complete the sheet. The change log is off,
    // as these edits are not meant to be applied to the database.
    q->SetLogChanges(false);
    q->SetReadOnly(false);
    std::unique_ptr<IG31RowPrinter> printer = CreateG31RowPrinter(ND, NPP);
    for (q->First(); !q->Eof(); q->Next()) {
        TField *group = q->FieldByName(QStringLiteral("G32G"));
        // The null group of an item without characteristics: it has neither group text nor serials
        // to look up.
        if (group->IsNull())
            continue;
        const int g32 = q->FieldByName(QStringLiteral("G32"))->AsInteger();
        q->Edit();
        // The group text is repeated on each row of the group. Without a printer SERIALS keeps the
        // empty string of the SELECT.
        q->FieldByName(QStringLiteral("TEXT1"))->SetAsString(GetStoredGroupText(g32, group->AsInteger()));
        if (printer)
            q->FieldByName(QStringLiteral("SERIALS"))
                ->SetAsString(printer->Serials(g32, group->AsInteger(),
                                               q->FieldByName(QStringLiteral("UNIQ"))->AsInteger()));
        q->Post();
    }
    if (const auto &exportTo = G312Services().ExportDataSetToExcel)
        exportTo(q.get(), QStringLiteral("Характеристики товаров"));
    else
        G312NotBuilt(QStringLiteral("Выгрузка в Excel"));
}

void TfmG312DCLEdit::ImportFromExcel()
{
    if (DeclBlocked || FilterActive || IsAdjustment() || !m_rows)
        return;
    PostIfEditing(m_rows.get());
    const auto &load = G312Services().LoadCharacteristicsFromExcel;
    if (!load) {
        G312NotBuilt(QStringLiteral("Загрузка характеристик из Excel"));
        return;
    }
    int answer = 0;
    {
        // The inner block ends the flag's life before LoadGoodsItem runs; the guard also lowers it
        // when the loader throws.
        Busy = true;
        const auto done = qScopeGuard([this] { Busy = false; });
        answer = load(m_rows.get(), ND, NPP, G32);
    }
    // 2 leaves the window as it is; other answers reload the item and report the end of the
    // loading.
    if (answer == 2)
        return;
    LoadGoodsItem();
    ShowInfoMsg(QStringLiteral("Загрузка завершена."));
}

// --- cell dialogs ------------------------------------------------------------------------------

void TfmG312DCLEdit::EditSerials()
{
    if (!m_rows || m_rows->IsEmpty())
        return;
    const auto &edit = G312Services().EditSerialNumbers;
    if (!edit) {
        G312NotBuilt(QStringLiteral("Серийные номера товаров"));
        return;
    }
    // The serials window is given the row's key, not the dataset, so the row has to be stored
    // under that key first.
    PostIfEditing(m_rows.get());
    edit(this, ND, NPP, G32, G312CmdText(m_rows.get(), "G32G").toInt(),
         G312CmdText(m_rows.get(), "UNIQ").toInt());
    // The preview's serials are reopened before it is told to refresh, or it would draw the old
    // numbers again.
    OpenSerialsPreview();
    m_preview->RefreshSerials(G32);
    if (m_rowsGrid)
        m_rowsGrid->viewport()->update();
    RefreshPrintPreview();
}

void TfmG312DCLEdit::EditWood()
{
    if (!m_rows)
        return;
    const auto &edit = G312Services().EditWoodInfo;
    if (!edit) {
        G312NotBuilt(QStringLiteral("Сведения о лесоматериалах"));
        return;
    }
    PostIfEditing(m_rows.get());
    // Taken after the post, so that a new row has its final key. OpenCharacteristics opens the
    // rows anew, and a key finds the row again where a record number might point at another one.
    const QVariant kept = m_rows->GetKeyValues();
    edit(this, m_rows.get());
    OpenCharacteristics();
    m_rows->LocateKey(kept);
    RefreshPrintPreview();
}

void TfmG312DCLEdit::EditMedicine()
{
    if (!m_rows || m_rows->IsEmpty() || !m_rowsGrid)
        return;
    const QModelIndex at = m_rowsGrid->currentIndex();
    // visualRect is relative to the viewport, while the dialog is placed on the screen, hence the
    // mapping of the corner; the size carries over unchanged.
    const QRect cell = m_rowsGrid->visualRect(at);
    ShowMedicineIdentification(this, m_rows.get(),
                               QRect(m_rowsGrid->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
}

void TfmG312DCLEdit::EditFieldProperties(const QString &fieldName, bool inRows)
{
    const auto &edit = G312Services().EditFieldSettings;
    if (!edit) {
        G312NotBuilt(QStringLiteral("Окно свойств поля"));
        return;
    }
    // 0 stands in for the type when no declaration is open, so the properties window can still be
    // reached.
    const int type = dm && dm->Decl->Active() ? GetDeclType() : 0;
    if (inRows) {
        // the rows' settings are those of box 31's point, captioned by the column
        QString caption = fieldName;
        // The column's title is preferred as caption; with no column selected the field name does.
        if (m_rowsGrid && m_rowsGrid->SelectedIndex() >= 0)
            caption = m_rowsGrid->Column(m_rowsGrid->SelectedIndex())->TitleCaption();
        // The settings key depends on the place: CODE_EDI in the rows gives "TOVG(/):CODE_EDI",
        // while G312C outside them gives "ctG312C" in the branch below.
        edit(GetFieldSettingsType(type, 81), QStringLiteral("TOVG(/):%1").arg(fieldName), fieldName, caption);
    } else {
        edit(type, QStringLiteral("ct%1").arg(fieldName), fieldName, QString());
    }
}

// --- the field commands: dictionaries, phrases, properties ---------------------------------------

QString TfmG312DCLEdit::ControlFieldName(const QWidget *control) const
{
    // The field commands all start from this name. Empty means "no field here": a foreign control,
    // a closed dataset or no selected column, and the commands then do nothing.
    if (!control)
        return QString();
    if (control == m_rowsGrid || control == m_groupsGrid) {
        const auto *grid = static_cast<const TDBGridEh *>(control);
        if (!grid->DataSet() || !grid->DataSet()->Active())
            return QString();
        const TColumnEh *c = grid->SelectedIndex() >= 0 ? grid->Column(grid->SelectedIndex()) : nullptr;
        if (!c)
            return QString();
        // A calculated column carries its position plus one in Tag: 1 is the first name of
        // G312CalcColumns(), and 0 marks an ordinary column. A Tag beyond the list gives an empty
        // name, not an access out of range.
        if (control == m_rowsGrid && c->Tag() > 0)
            return G312CalcColumns().value(c->Tag() - 1);
        return c->FieldName();
    }
    if (control == m_name)
        return QStringLiteral("G312C");
    if (control == m_outside)
        return QStringLiteral("G312OUTSIDE");
    if (control == m_groupText)
        return QStringLiteral("TEXT1");
    return QString();
}

QWidget *TfmG312DCLEdit::FocusedControl() const
{
    // The focus may sit on an inner widget, such as a grid's cell editor, so the search climbs the
    // parents until it meets one of the five controls. It stops at this window and gives null if
    // none is met.
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
        for (QWidget *known : {static_cast<QWidget *>(m_rowsGrid), static_cast<QWidget *>(m_groupsGrid),
                               static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_outside),
                               static_cast<QWidget *>(m_groupText)})
            if (known && w == known)
                return w;
    return nullptr;
}

namespace {

// The phrase-list node of the editor's field (kind, key values, key fields,
// table); `inInfo` for the group descriptions of the variant's information table.
std::unique_ptr<TNodeData> G312PhraseNode(TfmG312DCLEdit &editor, bool inInfo, const QString &name)
{
    // MakePhraseNode tells the two tables apart by the prefix: in an adjustment TEXT1 of a group
    // is asked for as "KDTDINFO.TEXT1", a row's field by its bare name. value() yields an empty
    // string for an entry the list lacks.
    const QStringList node =
        editor.MakePhraseNode(inInfo ? editor.InfoTable()->TableName + u'.' + name : name);
    auto data =
        std::make_unique<TNodeData>(node.value(0).toInt(), 0, node.value(1), node.value(2), node.value(3));
    data->Title = QStringLiteral("Графа 31");
    return data;
}

bool G312IsUnitField(const QString &name)
{
    return name == u"CODE_EDI" || name == u"G31_201C" || name == u"G31_202C" || name == u"G31_203C";
}

} // namespace

// Sends the control to its picker. The name box leads to the short goods reference; in the rows
// grid four columns have windows of their own, the unit columns share one picker, and the rest go
// to the script dictionaries.
void TfmG312DCLEdit::SelectFromDictionaryCommand(QWidget *control)
{
    const QString name = ControlFieldName(control);
    if (name.isEmpty() || DeclBlocked)
        return;
    if (control == m_name || control == m_outside) {
        if (name == u"G312C")
            SelectShortGoodsCommand();
        return;
    }
    if (control != m_rowsGrid) // the group descriptions have no dictionary of their own
        return;
    if (name == u"G3117") {
        EditMedicine();
    } else if (name == u"SERIALS") {
        EditSerials();
    } else if (name == u"WOOD") {
        EditWood();
    } else if (name == u"G44") {
        EditRowDocuments();
    } else if (G312IsUnitField(name)) {
        // The present code is the picker's starting point and comes back replaced. It is written
        // to the row only after a confirmed choice, so a cancelled one does not put the row into
        // edit.
        TField *field = m_rows->FindField(name);
        QString code = field ? field->AsString() : QString();
        QString unitName;
        const auto &select = G312Services().SelectUnit;
        if (!select) {
            G312NotBuilt(QStringLiteral("Выбор единицы измерения"));
            return;
        }
        if (field && select(code, unitName)) {
            EditIfBrowsing(m_rows.get());
            field->SetAsString(code);
        }
    } else {
        SelectFromScriptDictionary(name);
    }
}

// Script handlers look up datasets by table name through this. The first match wins, whatever the
// letter case, so a table open in this window hides the declaration's table of the same name. Null
// when neither place has it.
TDataSet *TfmG312DCLEdit::FindDataSet(const QString &tableName) const
{
    // the datasets of this window first, then the declaration's tables
    for (TDataSource *source : findChildren<TDataSource *>()) {
        auto *table = qobject_cast<TcdsTable *>(source->DataSet());
        if (table && table->TableName.compare(tableName, Qt::CaseInsensitive) == 0)
            return table;
    }
    if (!dm)
        return nullptr;
    QList<QPair<QString, TcdsTable *>> tables;
    dm->ListTables(tables);
    for (const auto &[fullName, table] : std::as_const(tables))
        if (table->TableName.compare(tableName, Qt::CaseInsensitive) == 0)
            return table;
    return nullptr;
}

void TfmG312DCLEdit::SelectFromScriptDictionary(const QString &name)
{
    TField *field = m_rows ? m_rows->FindField(name) : nullptr;
    if (!field)
        return;
    TDataSet *goods = m_dsGoods->DataSet();
    // an adjustment keeps the marks of the item's IP registrations a handler may change
    QString ipoBefore;
    // Taken before the handler runs, as there is no other record of the earlier state. Both states
    // are compared once it returns, whether or not it reports a choice.
    if (IsAdjustment())
        IPOHash(ND, NPP, G32, ipoBefore);
    bool taken = false;
    // With no service set `taken` stays false and the code picker below is used. The handler gets
    // the item's commodity code as "G33=..." and reaches other tables through FindDataSet.
    if (const auto &select = G312Services().SelectFromDictionary)
        taken = select(m_rows->TableName.toUpper(), m_rowsGrid->objectName(), GetDeclType(), m_rows.get(),
                       field, {QStringLiteral("G33=") + ItemCode},
                       [this](const QString &table) { return FindDataSet(table); });
    if (IsAdjustment()) {
        QString ipoAfter;
        if (IPOHash(ND, NPP, G32, ipoAfter) && ipoAfter != ipoBefore)
            MarkIpoCorrection(ND, NPP, G32, ipoBefore, ipoAfter);
    }
    if (!taken) {
        // no handler of the scripts: the code picker of box 31's point
        if (dm_out) {
            // The picker writes into the rows itself. This path ends here, without the commodity
            // code check that follows a script handler.
            const auto node = G312PhraseNode(*this, false, name);
            dm_out->ChooseCode(m_rowsGrid, m_rows.get(), node.get());
        }
        return;
    }
    // a handler may have changed the item's commodity code
    const QString code = goods && goods->Active() ? G312CmdText(goods, "G33") : ItemCode;
    setWindowTitle(QStringLiteral("Описание и характеристики товара (Товар %1 - %2)").arg(G32).arg(code));
    // The code can differ only if it was read from the open goods table, so `goods` is not null
    // here. It is posted before being applied, as the calculation is given no code.
    if (code != ItemCode) {
        ItemCode = code;
        PostIfEditing(goods);
        G312CmdApplyCommodityCode();
    }
    RebuildRowText();
    RefreshPrintPreview();
}

// Puts a phrase from the list into the control. In a memo it replaces the whole text or goes in at
// the caret, depending on the answer; in a grid it can just replace the cell.
void TfmG312DCLEdit::SelectPhraseCommand(QWidget *control)
{
    const QString name = ControlFieldName(control);
    if (name.isEmpty() || DeclBlocked)
        return;
    if (control == m_rowsGrid && name == u"G44") {
        EditRowDocuments();
        return;
    }
    // the calculated columns hold no text of their own
    if (control == m_rowsGrid && G312CalcColumns().contains(name))
        return;
    // The group texts have two controls, the grid and the memo, and both must lead to the same
    // phrase list; other controls use the node of the rows.
    const auto node = G312PhraseNode(*this, control == m_groupsGrid || control == m_groupText, name);
    QList<QStringList> chosen;
    const int answer = ChoosePhrases(QStringLiteral("Графа 31"), node->MakeFieldKey(name),
                                     {QStringLiteral("F1")}, false, chosen, {QStringLiteral("Фраза")});
    if (answer != 1 && answer != TfmFrase::InsertPhraseResult)
        return;
    QString phrase;
    // A chosen row arrives as lines of the form "name=value"; mid(3) cuts off "F1=". With no row
    // chosen value(0) is an empty list and the phrase stays empty.
    for (const QString &line : chosen.value(0))
        if (line.startsWith(QLatin1String("F1=")))
            phrase = line.mid(3);
    // A phrase is kept on one line with "|" for a line break: "хлопок|белый" becomes two lines.
    phrase.replace(u'|', u'\n');
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        if (answer == TfmFrase::InsertPhraseResult) {
            memo->textCursor().insertText(phrase.trimmed()); // replaces the selection, moves the caret on
        } else {
            memo->setPlainText(phrase);
        }
        return;
    }
    if (answer != 1)
        return; // a grid takes no insertion at the caret
    auto *grid = static_cast<TDBGridEh *>(control);
    TField *field = grid->DataSet() ? grid->DataSet()->FindField(name) : nullptr;
    // A read-only field would refuse the value, so the dataset is not even put into edit for it.
    if (!field || field->ReadOnly())
        return;
    EditIfBrowsing(grid->DataSet());
    field->SetAsString(phrase);
}

// Adds to the phrase list the memo's whole text, not its selection, or the cell values of the
// marked grid rows. It works in a locked declaration too, as the declaration's data are not
// changed.
void TfmG312DCLEdit::AppendToPhrasesCommand(QWidget *control)
{
    const QString name = ControlFieldName(control);
    if (name.isEmpty() || (control == m_rowsGrid && G312CalcColumns().contains(name)))
        return;
    const auto node = G312PhraseNode(*this, control == m_groupsGrid || control == m_groupText, name);
    const QString key = node->MakeFieldKey(name).toUpper();
    QStringList values;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        values << memo->toPlainText();
    } else {
        auto *grid = static_cast<TDBGridEh *>(control);
        TDataSet *ds = grid->DataSet();
        // The post makes the typed value part of the record before it is read, and no edit is
        // pending when the loop below moves between records.
        PostIfEditing(ds);
        TField *field = ds->FindField(name);
        if (!field)
            return;
        // One marked row counts as none: the value is then taken from the current record. From two
        // on, the marked records are visited in turn and the earlier position is set again.
        const QList<int> marked = grid->SelectedRecNos();
        if (marked.size() > 1) {
            const int at = ds->RecNo();
            for (int recNo : marked) {
                ds->SetRecNo(recNo);
                values << field->AsString();
            }
            ds->SetRecNo(at);
        } else {
            values << field->AsString();
        }
    }
    if (values.size() == 1) {
        AddPhraseValues(key, {values[0]}, 0); // tells whether it was added or already there
        return;
    }
    // Several values are added without a message apiece and reported once. Of three marked values
    // with one already in the list, the message counts 2.
    int added = 0;
    for (const QString &value : std::as_const(values))
        added += AddPhraseValues(key, {value}, 1);
    if (added)
        ShowInfoMsg(QStringLiteral("%1 %2 добавлено в список").arg(added).arg(QStringLiteral("записей")));
    else
        ShowInfoMsg(QStringLiteral("Все записи уже находятся в списке фраз"));
}

QMenu *TfmG312DCLEdit::FieldMenu(QWidget *control)
{
    auto *menu = new QMenu(this);
    // The menu frees itself on closing, so a caller must not keep the pointer after showing it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = ControlFieldName(control);
    const bool field = !name.isEmpty();
    const bool nameField = control == m_name;
    QAction *a = menu->addAction(QStringLiteral("Выбрать из справочника"), this,
                                 [this, control] { SelectFromDictionaryCommand(control); });
    a->setShortcut(QKeySequence(Qt::Key_F4));
    // Follows the conditions of SelectFromDictionaryCommand: the rows grid has dictionaries, the
    // name box only outside an adjustment, and the other controls have none.
    a->setEnabled(field && !DeclBlocked && (control == m_rowsGrid || (nameField && !IsAdjustment())));
    a = menu->addAction(QStringLiteral("Добавить в справочник"), this, [this] { AddToShortGoodsCommand(); });
    a->setEnabled(nameField && !IsAdjustment());
    menu->addSeparator();
    a = menu->addAction(QStringLiteral("Выбрать из списка фраз"), this,
                        [this, control] { SelectPhraseCommand(control); });
    a->setShortcut(QKeySequence(Qt::Key_F3));
    a->setEnabled(field && !DeclBlocked);
    a = menu->addAction(QStringLiteral("Добавить в список фраз"), this,
                        [this, control] { AppendToPhrasesCommand(control); });
    a->setEnabled(field);
    menu->addSeparator();
    const bool boxField = control == m_name || control == m_outside;
    a = menu->addAction(QStringLiteral("Скопировать во все товары"), this,
                        [this, name] { CopyToAllGoods(name); });
    a->setEnabled(boxField && !DeclBlocked);
    // The selection is copied while the menu is built, so the action works with the text that was
    // marked then.
    QString selected;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        selected = memo->textCursor().selectedText();
    a = menu->addAction(QStringLiteral("Добавить во все товары"), this,
                        [this, selected] { AddToAllGoods(selected); });
    a->setEnabled(control == m_outside && !selected.isEmpty() && !DeclBlocked);
    menu->addSeparator();
    a = menu->addAction(QStringLiteral("Удалить запись"), this, [this] { DeleteSelectedRows(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    a->setEnabled(control == m_rowsGrid && !DeclBlocked && m_rows && !m_rows->IsEmpty());
    auto *grid = qobject_cast<TDBGridEh *>(control);
    // For a memo `grid` is null; the action is disabled then, and the test inside covers a call
    // all the same.
    a = menu->addAction(QStringLiteral("Настройки столбцов по-умолчанию"), this, [grid] {
        if (grid)
            RestoreGridColumns(grid);
    });
    a->setEnabled(grid != nullptr);
    a = menu->addAction(QStringLiteral("Свойства"), this,
                        [this, name, control] { EditFieldProperties(name, control == m_rowsGrid); });
    a->setShortcut(QKeySequence(Qt::Key_F11));
    a->setEnabled(field);
    // a memo keeps its standard edit commands below the field's
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        // Qt leaves this menu to the caller. As a child of the new menu it lives as long as its
        // actions are shown there and is deleted with it. The window flags are passed along
        // because setParent() without them would reset them.
        QMenu *standard = memo->createStandardContextMenu();
        standard->setParent(menu, standard->windowFlags());
        menu->addSeparator();
        menu->addActions(standard->actions());
    }
    return menu;
}

// --- the adjustment's variant ------------------------------------------------------------------

TcdsTable *TfmG312KDTEdit::RowsTable() const
{
    // The base commands ask for their tables through these methods, which is how the same code
    // works on the adjustment's tables.
    return dm->kdt_tovg;
}
TcdsTable *TfmG312KDTEdit::SerialsTable() const
{
    return dm->kdt_tovg_sn;
}
TcdsTable *TfmG312KDTEdit::LinksTable() const
{
    return dm->KDT_TOVG_G44;
}
TcdsTable *TfmG312KDTEdit::InfoTable() const
{
    return dm->kdtdinfo;
}
TcdsTable *TfmG312KDTEdit::PermitsTable() const
{
    return dm->kdt_g44;
}
TcdsTable *TfmG312KDTEdit::GetGoodsTable()
{
    // Null without the data module; CopyToAllGoods and AddToAllGoods test for it before they
    // start.
    return dm ? dm->kdt_dob : nullptr;
}

QString TfmG312KDTEdit::ItemWhere(int first) const
{
    // `first` is the number of the first of three places in a row. ItemWhere(4) gives "%4 = :ND
    // AND %5 = :NPP AND %6 = :G32", so the caller's column list must hold ItemColumns() from its
    // fourth entry on.
    return G312Place(first) + QStringLiteral(" = :ND AND ") + G312Place(first + 1) +
           QStringLiteral(" = :NPP AND ") + G312Place(first + 2) + QStringLiteral(" = :G32");
}

QStringList TfmG312KDTEdit::ItemColumns() const
{
    return {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")};
}

QList<QPair<QString, QVariant>> TfmG312KDTEdit::ItemValues() const
{
    // The names are those of the parameters in ItemWhere and have to stay in step with it and with
    // ItemColumns.
    return {{QStringLiteral("ND"), ND}, {QStringLiteral("NPP"), NPP}, {QStringLiteral("G32"), G32}};
}

QString TfmG312KDTEdit::ItemKeyFields() const
{
    return QStringLiteral("ND;NPP;G32");
}

void TfmG312KDTEdit::TOVGNewRecord(TDataSet *dataSet)
{
    if (dm && dm->ChangeLock())
        return;
    // The base fills the new row first; the adjustment number is the part of the key it gets in
    // addition. Under a change lock neither is done.
    TfmG312DCLEdit::TOVGNewRecord(dataSet);
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(NPP);
}

QStringList TfmG312KDTEdit::MakePhraseNode(const QString &field)
{
    // The prefix is the one G312PhraseNode sets for a group description. The values "31;G1" belong
    // to the fields "NGR;TYP_NGR" in that order, the same pair itemSubset filters by.
    if (field.startsWith(QLatin1String("KDTDINFO."), Qt::CaseInsensitive))
        return {QStringLiteral("166"), QStringLiteral("31;G1"), QStringLiteral("NGR;TYP_NGR"),
                QStringLiteral("KDTDINFO")};
    return {QStringLiteral("167"), QString(), QString(), QStringLiteral("TOVG_KDT")};
}

QString TfmG312KDTEdit::CreateSummaryQuery(QList<QPair<QString, QVariant>> &values)
{
    // `values` is overwritten, not extended. The places are KOLVO %1, CODE_EDI %2, NAME_EDI %3,
    // then the item's key from %4. Grouping is by code and name together, so rows with quantities
    // 5 and 7 in one unit give a single sum of 12, while one code under two names gives two sums.
    TcdsTable *t = RowsTable();
    values = ItemValues();
    // every unit of an adjustment, not only three
    return G312Sql(
        t,
        QStringLiteral("SELECT SUM(%1), %2, %3 FROM %0 WHERE ") + ItemWhere(4) +
            QStringLiteral(" AND %2 IS NOT NULL GROUP BY %2, %3"),
        QStringList{QStringLiteral("KOLVO"), QStringLiteral("CODE_EDI"), QStringLiteral("NAME_EDI")} +
            ItemColumns());
}

void TfmG312KDTEdit::OpenCharacteristics()
{
    // a locked declaration's adjustment rows are read-only as well
    TfmG312DCLEdit::OpenCharacteristics();
    if (m_rows && DeclBlocked)
        m_rows->SetReadOnly(true);
}

// Exchanges two group numbers in one UPDATE by subtracting from their sum. For 2 and 5 the sum is
// 7: rows with 2 get 5, rows with 5 get 2. Two separate updates would merge the groups after the
// first one. Equal numbers leave the rows as they are.
void TfmG312KDTEdit::SwapGroupNumbersInTable(TcdsTable *table, int a, int b)
{
    QList<QPair<QString, QVariant>> values = ItemValues();
    values.append({QStringLiteral("G32GSUM"), a + b});
    values.append({QStringLiteral("G32G1"), a});
    values.append({QStringLiteral("G32G2"), b});
    dmsql::Exec(table,
                G312Sql(table,
                        QStringLiteral("UPDATE %0 SET %1 = :G32GSUM - %1 WHERE ") + ItemWhere(2) +
                            QStringLiteral(" AND (%1 = :G32G1 OR %1 = :G32G2)"),
                        QStringList{QStringLiteral("G32G")} + ItemColumns()),
                values);
}

// The caller owns the subset and has to test it for null. Keys and field names are extended
// together, since the nth key is compared with the nth field. `infoRows` narrows the information
// table to the rows with NGR "31" and TYP_NGR "G1", the group descriptions.
std::unique_ptr<TcdsTable> TfmG312KDTEdit::itemSubset(TcdsTable *table, bool infoRows)
{
    TVarRecArray keys{TVarRec(ND), TVarRec(NPP), TVarRec(G32)};
    QString fields = QStringLiteral("ND;NPP;G32");
    if (infoRows) {
        fields += QStringLiteral(";NGR;TYP_NGR");
        keys.push_back(TVarRec(QStringLiteral("31")));
        keys.push_back(TVarRec(QStringLiteral("G1")));
    }
    return table->CreateSubset(fields, keys, false, false, -1, false, true);
}

void TfmG312KDTEdit::SetGoodsItem(int g32)
{
    G312ApplyKDTBox(166, NPP, g32);
    // 168 is applied only if 167 reports true.
    if (G312ApplyKDTBox(167, NPP, g32))
        G312ApplyKDTBox(168, NPP, g32);
    // The snapshots are filtered by the item's number, so they are taken after the base has moved
    // to the new item. They hold the state before editing, which SaveGoodsItem compares with.
    TfmG312DCLEdit::SetGoodsItem(g32);
    // The old snapshots go first: if a new one cannot be made, saving must not compare this item
    // with the previous one.
    m_infoSnapshot.reset();
    m_rowsSnapshot.reset();
    if (std::unique_ptr<TcdsTable> info = itemSubset(InfoTable(), true))
        m_infoSnapshot = CreateGoodsNumberList(info.get());
    if (std::unique_ptr<TcdsTable> rows = itemSubset(RowsTable(), false))
        m_rowsSnapshot = CreateGoodsNumberList(rows.get());
}

void TfmG312KDTEdit::SaveGoodsItem()
{
    // The base writes the window's changes first, so the subsets read below show the saved state
    // against the snapshots.
    TfmG312DCLEdit::SaveGoodsItem();
    // Both snapshots are needed; with one of them absent no correction is registered at all.
    if (!m_infoSnapshot || !m_rowsSnapshot)
        return;
    // the snapshots go also when the registration fails: a second save registers nothing
    const std::unique_ptr<TGoodsDigestList> info = std::move(m_infoSnapshot);
    const std::unique_ptr<TGoodsDigestList> rows = std::move(m_rowsSnapshot);
    if (std::unique_ptr<TcdsTable> current = itemSubset(InfoTable(), true))
        G312RegisterCorrections(current.get(), NPP, 166, *info);
    if (std::unique_ptr<TcdsTable> current = itemSubset(RowsTable(), false))
        G312RegisterCorrections(current.get(), NPP, 167, *rows);
}

// --- the medicine identification ---------------------------------------------------------------

TfmG3117Edit::TfmG3117Edit(QWidget *owner, TcdsTable *rows) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmG3117Edit"));
    setWindowTitle(
        QStringLiteral("Сведения об идентификации исходного материала для лекарственных препаратов"));
    SetKeyPreview(true);
    // The fields are bound to the caller's own table, so typing changes its current row directly
    // and the dialog has no copy to hand back. The table must outlive the dialog.
    auto *source = new TDataSource(this);
    source->SetDataSet(rows);
    // A widget can have one layout, so one already set on the form is used further instead of
    // being replaced.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    if (!layout)
        layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // The object name is "ed" plus the field, as in "edMATID"; `parent` lets the same helper build
    // the edits inside the two quantity boxes.
    const auto edit = [&](QWidget *parent, const char *field) {
        auto *e = new TDBEdit(parent);
        e->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        e->SetDataSource(source);
        e->SetDataField(QLatin1String(field));
        return e;
    };
    form->addRow(QStringLiteral("Идентификационный код исходного материала"), edit(this, "MATID"));
    form->addRow(QStringLiteral("Идентификатор химического вещества"), edit(this, "SUBID"));
    form->addRow(QStringLiteral("Идентификатор реестра"), edit(this, "REGID"));
    form->addRow(QStringLiteral("Наименование исходного материала"), edit(this, "MATNAME"));
    auto *serid = new TDBMemo(this);
    serid->setObjectName(QStringLiteral("edSERID"));
    serid->SetDataSource(source);
    serid->SetDataField(QStringLiteral("SERID"));
    serid->setToolTip(QStringLiteral("Можно указать несколько идентификаторов через «;»"));
    form->addRow(QStringLiteral("Уникальные идентификаторы серии продукта (товара)"), serid);
    // The nominal and the actual quantity have the same three controls and differ in their fields,
    // so one body builds both boxes.
    for (const auto &[caption, qty, code, name] :
         {std::tuple{" Номинальное количество товара ", "NOMQTY", "NOMCODE", "NOMNAME"},
          std::tuple{" Фактическое количество товара ", "FACTQTY", "FACTCODE", "FACTNAME"}}) {
        auto *box = new QGroupBox(QString::fromUtf8(caption), this);
        auto *boxForm = new QFormLayout(box);
        boxForm->addRow(QStringLiteral("Количество товара"), edit(box, qty));
        auto *unit = new QWidget(box);
        auto *unitRow = new QHBoxLayout(unit);
        unitRow->setContentsMargins(0, 0, 0, 0);
        unitRow->addWidget(edit(unit, code));
        unitRow->addWidget(edit(unit, name), 1);
        boxForm->addRow(QStringLiteral("Единица измерения"), unit);
        layout->addWidget(box);
    }
    // Comes last, when the size hint covers the finished form. Width and height are raised
    // separately: a hint of 600 x 300 gives 600 x 360.
    setFixedSize(sizeHint().expandedTo(QSize(560, 360)));
}

QPoint MedicineDialogPosition(const QRect &cell, int dialogWidth, int screenWidth)
{
    // Centres the dialog under the cell and then pushes it back onto the screen. With a dialog 560
    // wide on a screen of 1600, a cell centred at 1550 gives 1270, held at 1040; one centred at
    // 100 gives -180, raised to 0. The left edge is applied last, so it wins when the dialog is
    // wider than the screen. The height is not limited.
    int left = cell.center().x() - dialogWidth / 2;
    left = std::min(left, screenWidth - dialogWidth);
    left = std::max(left, 0);
    return {left, cell.bottom()};
}

void ShowMedicineIdentification(QWidget *editor, TcdsTable *rows, const QRect &cell)
{
    TfmG3117Edit dialog(editor, rows);
    const QScreen *screen = QApplication::primaryScreen();
    // 1600 is used when there is no primary screen to ask.
    const int screenWidth = screen ? screen->geometry().width() : 1600;
    // The constructor has fixed the size, so the width is final when the position is worked out.
    dialog.move(MedicineDialogPosition(cell, dialog.width(), screenWidth));
    dialog.exec();
}
