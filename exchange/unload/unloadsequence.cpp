// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadsequence.h"

#include "calc/decl/dtssheets.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/dtsfieldvalues.h"
#include "exchange/unload/kdtunload.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadpassport.h"
#include "exchange/unload/unloadrowfields.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/clientdataset.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <memory>

namespace {

// Builds the default hooks. The inventory hook stays unset here, so the sequence tests it before
// calling. The two set here are called without such a test and must stay callable if replaced.
TUnloadNeighbours SequenceDefaultNeighbours()
{
    TUnloadNeighbours n;
    // the goods items of the DTS over its sheets, for the positions CH and CH1
    n.refreshDtsMethodData = [](TDataSet *dts, TDataSet *goodsList) {
        // Form and Method arrive as text. Both are trimmed and converted with toInt, so a blank or
        // non-numeric value is passed on as 0.
        BuildDtsSheetLayoutFrom(UnloadText(dts, QStringLiteral("ND")),
                                UnloadText(dts, QStringLiteral("Form")).trimmed().toInt(),
                                UnloadText(dts, QStringLiteral("Method")).trimmed().toInt(), goodsList);
    };
    n.unloadAdjustment = [](bool silent, bool electronicCopy, bool kdtFlag) {
        UnloadAdjustmentOfExport(silent, electronicCopy, kdtFlag);
    };
    return n;
}

// The upper-cased column names of a table's database table (read once per table name).
const QSet<QString> &SequenceColumns(TcdsTable *t)
{
    // The cache lives as long as the process, so a column added to a table after its first lookup
    // is not seen until a restart. The returned reference points into this hash. Use it at once,
    // because a later call may insert another table and move the entries.
    static QHash<QString, QSet<QString>> s_columns;
    auto it = s_columns.find(t->TableName);
    if (it == s_columns.end()) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        // The condition is false for each row, so the query brings back the column list without
        // reading data.
        q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 0").arg(t->TableName));
        q->Open();
        QSet<QString> names;
        for (int i = 0; i < q->FieldCount(); ++i)
            names.insert(q->Fields(i)->FieldName().toUpper());
        it = s_columns.insert(t->TableName, names);
    }
    return *it;
}

} // namespace

bool UnloadTableHasColumn(TcdsTable *table, const QString &column)
{
    // A null table answers false instead of being looked up. The cached names are upper case, so
    // the asked name is raised too and the test ignores case.
    return table && SequenceColumns(table).contains(column.toUpper());
}

namespace {

// The column as itself or, when the table lacks it, NULL under its name.
QString SequenceColumn(TcdsTable *t, const char *name, const char *alias = nullptr)
{
    // Keeps the shape of a select list stable across schemas. With TEXT1 and the alias SERIES the
    // result is "TEXT1" AS "SERIES" when the column exists and NULL AS "SERIES" when it does not.
    // Without an alias an existing column is simply quoted.
    const QString n = QLatin1String(name);
    const QString a = u'"' + QLatin1String(alias ? alias : name) + u'"';
    if (!SequenceColumns(t).contains(n.toUpper()))
        return QStringLiteral("NULL AS ") + a;
    return alias ? u'"' + n + QStringLiteral("\" AS ") + a : a;
}

// The order's columns ("ND;G32") that the table has, quoted.
QString SequenceQuoted(TcdsTable *t, const QString &names)
{
    // Names the table lacks are dropped and the rest keep their order: "ND;G32;UNIQ" on a table
    // without UNIQ gives "ND", "G32". The result can be empty, so callers must test it before
    // adding ORDER BY.
    QStringList quoted;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        if (SequenceColumns(t).contains(n.toUpper()))
            quoted << u'"' + n + u'"';
    return quoted.join(u", ");
}

// A query on the connection of `on`, its :ND (and further parameters) bound, open.
std::unique_ptr<TcdsQuery> SequenceQuery(TcdsTable *on, const QString &sql, const QString &nd,
                                         const QVariantMap &params = {})
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    // A statement without :ND is allowed. The parameter is looked up just when the text contains
    // it. The names in `params` are given without the colon.
    if (sql.contains(QStringLiteral(":ND")))
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    for (auto it = params.begin(); it != params.end(); ++it)
        q->ParamByName(it.key())->SetValue(it.value());
    // Binding has to be finished before this point, since opening runs the statement with the
    // values set so far.
    q->Open();
    return q;
}

// The rows of ND of a table in the given order ("ND;G32"), optionally narrowed.
std::unique_ptr<TcdsQuery> SequenceRows(TcdsTable *t, const QString &nd, const QString &order,
                                        const QString &where = {}, const QVariantMap &params = {})
{
    // `t` must not be null. `where` is joined as raw SQL after AND, so a condition containing OR
    // needs its own parentheses, and outside values belong in `params` rather than in the text.
    QString sql = QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = :ND").arg(t->TableName);
    if (!where.isEmpty())
        sql += QStringLiteral(" AND ") + where;
    // With an empty order, or one whose columns are all missing from the table, no ORDER BY is
    // added and the row order is up to the database.
    if (const QString by = SequenceQuoted(t, order); !by.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + by;
    return SequenceQuery(t, sql, nd, params);
}

// An empty in-memory table with the fields of `like` and the extra ones.
std::unique_ptr<TClientDataSet> SequenceMemLike(TDataSet *like,
                                                const QList<std::pair<QString, TFieldType>> &extra = {})
{
    // Takes over name, type and size of the fields but no rows. The field definitions must be
    // complete before CreateDataSet builds the table from them.
    auto t = std::make_unique<TClientDataSet>();
    for (int i = 0; i < like->FieldCount(); ++i) {
        TField *f = like->Fields(i);
        t->FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), false);
    }
    // Extra text fields get a size of 100 and other types 0. An extra name must not already occur
    // among the fields of `like`.
    for (const auto &[name, type] : extra)
        t->FieldDefs().Add(name, type, type == ftString ? 100 : 0, false);
    t->CreateDataSet();
    return t;
}

// The table's own fields (typed by the schema) when it has them, else the query's.
TDataSet *SequenceShape(TcdsTable *table, TDataSet *rows)
{
    return table && table->FieldCount() > 0 ? static_cast<TDataSet *>(table) : rows;
}

// Appends the current row of `from` to `to` (same-named fields).
void SequenceCopyRow(TDataSet *from, TDataSet *to)
{
    // Null values and fields missing from the target are skipped, so those target fields keep what
    // Append gave them. The posted row stays current, and callers rely on that when they go on to
    // Edit the copy.
    to->Append();
    for (int i = 0; i < from->FieldCount(); ++i) {
        TField *f = from->Fields(i);
        if (TField *d = to->FindField(f->FieldName()); d && !f->IsNull())
            d->SetAsVariant(f->AsVariant());
    }
    to->Post();
}

QString SequenceText(TDataSet *t, const char *name)
{
    return UnloadText(t, QLatin1String(name));
}

// The context of one run over the current declaration. It holds references to the caller's
// parameters and to the data module, so it must not outlive the call that made it. The number and
// the settings type are read once, so all steps see the same values.
struct TSequenceRun
{
    const TUnloadSequenceParams &p;
    Tdm &m;
    QString nd;
    // The declaration's settings type. It decides which conditions and export checks apply. The
    // DTS steps put the type derived from their form in its place.
    int kind;

    // A full run accepts each name. A selective run accepts just what `acceptFile` confirms, and
    // nothing at all when no such function is given. Names are passed exactly as written at the
    // call, some with ".DBF" and some without.
    bool asks(const QString &file) const { return !p.selective || (p.acceptFile && p.acceptFile(file)); }

    // Fills in what the table writes of a run have in common. Callers change single members
    // afterwards, such as the settings type, driver or filter, before handing the result to
    // WriteUnloadTable.
    TUnloadTableWrite write(TDataSet *source, const char *file, const TUnloadFieldValueFunc &values,
                            const TUnloadRowFunc &row) const
    {
        TUnloadTableWrite w;
        w.source = source;
        w.fileName = QLatin1String(file);
        w.folder = p.folder;
        w.mode = p.mode;
        w.version = CfgArmTiUnloadFormat();
        w.fieldValue = values;
        w.rowFunc = row;
        // The lambda captures a copy of the number instead of `this`, so the write description
        // does not depend on the run object staying alive.
        const int type = kind;
        w.settingsType = [type] { return type; };
        return w;
    }
    // An owned source: the writer frees it.
    TUnloadTableWrite owned(std::unique_ptr<TDataSet> source, const char *file,
                            const TUnloadFieldValueFunc &values, const TUnloadRowFunc &row) const
    {
        // release() gives up the smart pointer's hold, and from here the raw pointer in the
        // description is the sole owner. The result must therefore reach WriteUnloadTable exactly
        // once: dropped it leaks, used twice it refers to a freed table.
        TUnloadTableWrite w = write(source.release(), file, values, row);
        w.ownsSource = true;
        w.allRecords = true;
        return w;
    }
    // The table is started and ended for the receivers even when it has no rows. Use sendIfRows
    // where an empty table should not appear at all.
    void send(const QString &name, TDataSet *rows, bool onlyTagged = false) const
    {
        SendUnloadReceiverTable(name, rows, onlyTagged);
    }
    // `rows` must not be null here, because IsEmpty is asked before SendUnloadReceiverTable makes
    // its own null test.
    void sendIfRows(const QString &name, TDataSet *rows, bool onlyTagged = false) const
    {
        if (!rows->IsEmpty())
            SendUnloadReceiverTable(name, rows, onlyTagged);
    }

    void config() const;
    // These four builders each return a new in-memory table standing on its first row. The caller
    // owns it and either passes it to `owned` or lets it go after sending.
    std::unique_ptr<TDataSet> transport() const;
    std::unique_ptr<TDataSet> g44Documents() const;
    std::unique_ptr<TDataSet> componentGroups() const;
    std::unique_ptr<TDataSet> markingLevels() const;
    void trdocs() const;
    void dcladdr() const;
    void dtsaddr() const;
    void descriptionQueries() const;
    void detailQueries() const;
    void dtsParts() const;
};

// Sends one record of settings straight to the receivers, with no DBF table involved. The sequence
// does this before its other tables, so the receivers have the settings first.
void TSequenceRun::config() const
{
    const QString t = QStringLiteral("CFG");
    UnloadStartTable(t);
    UnloadStartRecord(t);
    UnloadSetField(t, QStringLiteral("UNLOAD_TD"), CfgUnloadTrademark());
    UnloadSetField(t, QStringLiteral("INDMARK_EEC"), CfgEecIndMark());
    UnloadSetField(t, QStringLiteral("PACK_EEC"), CfgEecPackageQuantity());
    UnloadSetField(t, QStringLiteral("ZERO_IF_RUB"), CfgUnloadZeroIfRubles2());
    UnloadSetField(t, QStringLiteral("G312BREAK"), CfgG312Break());
    UnloadEndRecord(t);
    UnloadEndTable(t);
}

// Copies the transport rows into memory, numbers them within each NGR, and gathers the kinds of
// transport of boxes 18 and 21 on the way. Rows for boxes 25 and 26 are then derived from those
// two lists and appended at the end.
std::unique_ptr<TDataSet> TSequenceRun::transport() const
{
    std::unique_ptr<TcdsQuery> rows = SequenceRows(m.Decl_dkd, nd, QStringLiteral("ND;NGR;UNIQ"));
    // NUMREC is not taken from the database. It is added here and must be filled for copied and
    // derived rows alike.
    auto t = SequenceMemLike(SequenceShape(m.Decl_dkd, rows.get()), {{QStringLiteral("NUMREC"), ftInteger}});
    QStringList l18, l21, numbers;
    QString previousNgr;
    int numrec = 0;
    const bool numbering = CfgNumbering();
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString ngr = SequenceText(rows.get(), "NGR");
        // The count restarts when NGR changes: rows with NGR 18, 18, 21 get 1, 2, 1. This depends
        // on the query being sorted by NGR, since a box split into two runs would be numbered from
        // 1 twice.
        numrec = numrec > 0 && ngr == previousNgr ? numrec + 1 : 1;
        previousNgr = ngr;
        SequenceCopyRow(rows.get(), t.get());
        t->Edit();
        t->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(numrec);
        // Each kind is kept once, in the order it first appears, because every entry of these
        // lists can become a row of its own below.
        const QString vid = SequenceText(rows.get(), "VIDTRANS");
        if (ngr.trimmed() == u"18" && !l18.contains(vid))
            l18 << vid;
        if (ngr.trimmed() == u"21" && !l21.contains(vid))
            l21 << vid;
        const QString ntrans = SequenceText(rows.get(), "NTRANS");
        // Each distinct vehicle number gets a position shared by all boxes, padded to four digits.
        // The numbers AA1, BB2, AA1 become 0001-AA1, 0002-BB2, 0001-AA1. The position is looked up
        // from the query's text, not from the copy, so an added prefix never takes part in the
        // comparison.
        if (numbering && !ntrans.isEmpty() && t->FindField(QStringLiteral("NTRANS"))) {
            if (!numbers.contains(ntrans))
                numbers << ntrans;
            t->FieldByName(QStringLiteral("NTRANS"))
                ->SetAsString(QStringLiteral("%1-%2")
                                  .arg(numbers.indexOf(ntrans) + 1, 4, 10, QLatin1Char('0'))
                                  .arg(ntrans));
        }
        t->Post();
    }
    // Derives the rows of one box from a list of kinds. Kinds 10 and 30 give two rows with NUMREC
    // 1 and 2. If the declaration's field `box` holds 55, a single row with kind 55 replaces them.
    // An empty list adds nothing, even with 55.
    const auto added = [&](const QStringList &values, const char *ngr, const char *box) {
        const bool fixed = SequenceText(m.Decl, box) == u"55";
        for (int i = 0; i < values.size(); ++i) {
            t->Append();
            t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            t->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(i + 1);
            t->FieldByName(QStringLiteral("VIDTRANS"))
                ->SetAsString(fixed ? QStringLiteral("55") : values.at(i));
            t->FieldByName(QStringLiteral("NGR"))->SetAsString(QLatin1String(ngr));
            t->Post();
            if (fixed)
                break;
        }
    };
    // The lists are crossed: box 25 is filled from the kinds of box 21, and box 26 from those of
    // box 18. Both calls must follow the loop, which completes the lists.
    added(l21, "25", "G251");
    added(l18, "26", "G261");
    // Counted after the derived rows were appended, so they are included. The sequence clears the
    // counts before it calls this method.
    UnloadDeclCounts().transportRows = t->RecordCount();
    t->First();
    return t;
}

// Returns the stored documents in order, followed by a document 10014 for each goods item that has
// a processing term but no such document yet. The added rows stand at the end and not among the
// other documents of their item.
std::unique_ptr<TDataSet> TSequenceRun::g44Documents() const
{
    std::unique_ptr<TcdsQuery> rows = SequenceRows(m.Decl_G44, nd, QStringLiteral("ND;G32;GR_DOC;G441"));
    auto t = SequenceMemLike(SequenceShape(m.Decl_G44, rows.get()));
    QSet<int> with10014;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        SequenceCopyRow(rows.get(), t.get());
        // Remembers which goods items already have a 10014, so that their term does not produce a
        // second one below.
        if (SequenceText(rows.get(), "G441") == u"10014")
            with10014.insert(SequenceText(rows.get(), "G32").toInt());
    }
    // the processing terms of the goods items as documents 10014
    if (IsFieldEditable(kind, QStringLiteral("ctG45D")) && IsFieldExported(kind, QStringLiteral("ctG45D"))) {
        // The database filters on NOT NULL, so a term stored as empty text would still come
        // through and give a row with an empty G44STPER.
        std::unique_ptr<TcdsQuery> goods =
            SequenceRows(m.Doblist, nd, QStringLiteral("ND;G32"), QStringLiteral("\"G45D\" IS NOT NULL"));
        for (goods->First(); !goods->Eof(); goods->Next()) {
            const int g32 = SequenceText(goods.get(), "G32").toInt();
            // If items 1 and 3 have a term and item 1 already has its own 10014, a row is added
            // for item 3 alone.
            if (with10014.contains(g32))
                continue;
            t->Append();
            t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            t->FieldByName(QStringLiteral("G32"))->SetAsVariant(g32);
            t->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("10"));
            t->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("10014"));
            // Looked up with FindField because the table may lack this column and the one below.
            // The row is then posted without them.
            if (TField *term = t->FindField(QStringLiteral("G44STPER")))
                term->SetAsString(SequenceText(goods.get(), "G45D"));
            if (TField *mark = t->FindField(QStringLiteral("G44INDMARK")))
                mark->SetAsString(QStringLiteral("0"));
            t->Post();
        }
    }
    t->First();
    return t;
}

// Reduces the component rows to one per goods item and KMPFB, and adds KMPQK, the number of its
// rows whose KMPK is above 0. With KMPK values 0, 1, 2 the group keeps the fields of the row with
// 0 and gets KMPQK 2.
std::unique_ptr<TDataSet> TSequenceRun::componentGroups() const
{
    // SequenceRows needs a table, so this method may be called only when `dd` and its KMP are set.
    // The sequence checks both first.
    TcdsTable *kmp = dd ? dd->KMP : nullptr;
    std::unique_ptr<TcdsQuery> rows = SequenceRows(kmp, nd, QStringLiteral("ND;G32;KMPFB;KMPK"));
    auto t = SequenceMemLike(SequenceShape(kmp, rows.get()), {{QStringLiteral("KMPQK"), ftInteger}});
    QString key;
    int count = 0;
    bool open = false;
    // Writes the finished count into the current row of `t`, which is still the group's row
    // because nothing else has been appended since. It must run before the next group is copied
    // and once more after the loop, or the last group would have no count.
    const auto close = [&] {
        if (open) {
            t->Edit();
            t->FieldByName(QStringLiteral("KMPQK"))->SetAsVariant(count);
            t->Post();
        }
    };
    for (rows->First(); !rows->Eof(); rows->Next()) {
        // The separator keeps the pairs apart: item 1 with KMPFB 12 and item 11 with KMPFB 2 would
        // otherwise both read 112.
        const QString k = SequenceText(rows.get(), "G32") + u'|' + SequenceText(rows.get(), "KMPFB");
        if (!open || k != key) {
            close();
            // The group is represented by its first row in KMPK order, so the query's sort order
            // decides which values are sent for it.
            SequenceCopyRow(rows.get(), t.get());
            key = k;
            count = 0;
            open = true;
        }
        if (SequenceText(rows.get(), "KMPK").toDouble() > 0)
            ++count;
    }
    close();
    // A side effect of building the table: the head number for KMPHEAD.DBF is written here, and
    // only when at least one group exists.
    if (!t->IsEmpty())
        WriteHeadNumber(UnloadDeclNumber(), QStringLiteral("KMPHEAD.DBF"));
    t->First();
    return t;
}

// Chooses the marks to send for each goods item. An item whose marks are all of level 9 sends
// every one of them. Once another level occurs, just one mark per level is sent, from the highest
// level down.
std::unique_ptr<TDataSet> TSequenceRun::markingLevels() const
{
    auto t = std::make_unique<TClientDataSet>();
    t->FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0, false);
    t->FieldDefs().Add(QStringLiteral("LEVEL"), ftString, 1, false);
    t->FieldDefs().Add(QStringLiteral("ID"), ftString, 100, false);
    t->CreateDataSet();
    // the marks of every goods item in one statement, by goods item in LEVEL;UNIQ order
    QHash<int, QList<std::pair<QString, QString>>> byItem; // G32 -> (LEVEL, ID)
    {
        // The inner block frees this query before the goods items are read. The list of each item
        // keeps the query's order, which is also the order of sending when all marks are of level
        // 9.
        std::unique_ptr<TcdsQuery> all = SequenceRows(m.DCLMarks, nd, QStringLiteral("G32;LEVEL;UNIQ"));
        for (all->First(); !all->Eof(); all->Next())
            byItem[SequenceText(all.get(), "G32").toInt()].append(
                {SequenceText(all.get(), "LEVEL"), SequenceText(all.get(), "ID")});
    }
    // of the goods items only their numbers
    QString numbers =
        QStringLiteral("SELECT \"G32\" FROM \"%1\" WHERE \"ND\" = :ND").arg(m.Doblist->TableName);
    if (const QString by = SequenceQuoted(m.Doblist, QStringLiteral("ND;G32")); !by.isEmpty())
        numbers += QStringLiteral(" ORDER BY ") + by;
    std::unique_ptr<TcdsQuery> goods = SequenceQuery(m.Doblist, numbers, nd);
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const int g32 = SequenceText(goods.get(), "G32").toInt();
        // An item without marks gets an empty list and adds no row. Marks whose G32 matches no
        // goods item are never looked up and so are not sent.
        const QList<std::pair<QString, QString>> marks = byItem.value(g32);
        // Becomes true when any mark has a level other than "9". An empty level counts as another
        // level too.
        bool upper = false;
        for (const auto &[level, id] : marks)
            upper = upper || level != u"9";
        const auto add = [&t, g32](const QString &level, const QString &id) {
            t->Append();
            t->FieldByName(QStringLiteral("G32"))->SetAsVariant(g32);
            t->FieldByName(QStringLiteral("LEVEL"))->SetAsString(level);
            t->FieldByName(QStringLiteral("ID"))->SetAsString(id);
            t->Post();
        };
        if (!upper) {
            for (const auto &[level, id] : marks)
                add(level, id);
            continue;
        }
        // Keeps the smallest ID of each level. IDs are compared as text, so "10" comes before "9".
        // Marks 0:B, 0:A, 1:C and 9:D leave A, C and D.
        QMap<QString, QString> smallest;
        for (const auto &[level, id] : marks) {
            if (!smallest.contains(level) || id < smallest.value(level))
                smallest.insert(level, id);
        }
        // QMap sorts by key, so walking back from the end gives the levels in descending order: 9,
        // 1, 0 for the example above. The iterator steps back before it is read, because end()
        // itself holds no entry.
        for (auto it = smallest.end(); it != smallest.begin();) {
            --it;
            add(it.key(), it.value());
        }
    }
    t->First();
    return t;
}

// Sends one record describing a transport document. Documents linked to the goods through TOVG_G44
// come first. If there are no links, the declaration's documents with the listed codes are used,
// and if those are missing too, the table is not started at all.
void TSequenceRun::trdocs() const
{
    // The names in the statement are placeholders that the two replacements turn into the real
    // table names. Because of the LEFT JOIN, a link whose document is gone still returns a row,
    // and the fallback below is then not used.
    std::unique_ptr<TcdsQuery> docs = SequenceQuery(
        m.DCLDINFO,
        QStringLiteral("SELECT \"TOVG_G44\".\"G44RECORDID\", \"Decl_G44\".* FROM \"TOVG_G44\" "
                       "LEFT JOIN \"Decl_G44\" ON \"TOVG_G44\".\"ND\" = \"Decl_G44\".\"ND\" AND "
                       "\"TOVG_G44\".\"G44RECORDID\" = \"Decl_G44\".\"RECORDID\" "
                       "WHERE \"TOVG_G44\".\"ND\" = :ND ORDER BY \"TOVG_G44\".\"G32\"")
            .replace(QStringLiteral("\"TOVG_G44\""), u'"' + m.TOVG_G44->TableName + u'"')
            .replace(QStringLiteral("\"Decl_G44\""), u'"' + m.Decl_G44->TableName + u'"'),
        nd);
    if (docs->IsEmpty())
        docs = SequenceRows(m.Decl_G44, nd, QStringLiteral("ND;G32;GR_DOC;G441;UNIQ"),
                            QStringLiteral("\"G441\" IN ('02014', '02015', '02016', '02017', '02099')"));
    if (docs->IsEmpty())
        return;
    // Later rows are ignored, so the sort order of whichever query delivered the rows decides
    // which document is sent.
    docs->First();
    const QString t = QStringLiteral("TRDOCS");
    UnloadStartTable(t);
    UnloadStartRecord(t);
    UnloadSetField(t, QStringLiteral("DOCCODE"), SequenceText(docs.get(), "G441"));
    UnloadSetField(t, QStringLiteral("DOCNAME"), SequenceText(docs.get(), "G444"));
    UnloadSetField(t, QStringLiteral("DOCID"), SequenceText(docs.get(), "G442"));
    TField *date = docs->FindField(QStringLiteral("G443"));
    // A missing column or a null date goes out as an empty variant, so DOCDATE is still set in the
    // record.
    UnloadSetField(t, QStringLiteral("DOCDATE"), date && !date->IsNull() ? date->AsVariant() : QVariant());
    UnloadEndRecord(t);
    UnloadEndTable(t);
}

// Puts the addresses of the declaration into one receiver table: first a record per prefix and
// infix from the fixed boxes, then the rows of the address table, once for each infix.
void TSequenceRun::dcladdr() const
{
    const QString t = QStringLiteral("DCLADDR");
    // All three conditions must hold. The setting counts as switched on for any value except
    // "Нет", an empty one included.
    const bool town = ListValue(ProgramSettings(), QStringLiteral("EEC_SETT_TO_CITY")) != u"Нет" &&
                      TypeHasCond(kind, 7) && m.IsDeclFrom20250401();
    UnloadStartTable(t);
    for (const char *prefix : {"G02", "G08", "G09", "G14"}) {
        for (const char *infix : {"", "A"}) {
            // the box's main fields are in Decl, its address parts in decl_reg
            WriteAddressRecord(t, QLatin1String(prefix), QLatin1String(infix), town, kind, m.decl_reg,
                               QStringLiteral("1"));
        }
    }
    // One open query serves both calls below. The rows are the same each time, and the infix
    // decides which set of their fields is meant.
    std::unique_ptr<TcdsQuery> rows = SequenceRows(m.DeclAddr, nd, QStringLiteral("ND;NGR;UNIQ"));
    WriteAddressTable(t, QString(), rows.get(), kind);
    WriteAddressTable(t, QStringLiteral("A"), rows.get(), kind);
    UnloadEndTable(t);
}

// Works as dcladdr does, but for the value declaration: its own prefixes, its own address table
// and no town handling.
void TSequenceRun::dtsaddr() const
{
    const QString t = QStringLiteral("DTSADDR");
    // The export checks follow the form of the DTS, not the type of the customs declaration.
    const int type = GetDtsKindSettingsType(SequenceText(m.dts, "Form").toInt());
    UnloadStartTable(t);
    for (const char *prefix : {"D02", "D09", "D14"})
        for (const char *infix : {"", "A"})
            WriteAddressRecord(t, QLatin1String(prefix), QLatin1String(infix), false, type, m.dts,
                               QStringLiteral("1"));
    std::unique_ptr<TcdsQuery> rows = SequenceRows(m.DtsAddr, nd, QStringLiteral("ND;NGR;UNIQ"));
    WriteAddressTable(t, QString(), rows.get(), type);
    WriteAddressTable(t, QStringLiteral("A"), rows.get(), type);
    UnloadEndTable(t);
}

// Sends three receiver tables about the goods groups: the groups themselves, their description
// texts and their single goods. They are sent together when DBRTOVG.DBF is asked for.
void TSequenceRun::descriptionQueries() const
{
    const QString info = u'"' + m.DCLDINFO->TableName + u'"';
    const QString tovg = u'"' + m.TOVG->TableName + u'"';
    // Under condition 39 the information table is joined to fetch two more values. MAX reduces its
    // several rows to one per group, and the LEFT JOIN keeps groups that have none. Mind the
    // placeholders: %1 is the information table in the first text, but the goods table in the
    // second text and in the shared tail.
    const QString groups =
        (TypeHasCond(kind, 39)
             ? QStringLiteral("SELECT \"G32\", \"G32G\", MAX(%1.\"OBJECTORDINAL\") AS \"OBJECTORDINAL\", "
                              "MAX(%1.\"COMPONENTNUMBER\") AS \"COMPONENTNUMBER\" FROM %2 "
                              "LEFT JOIN %1 USING (\"ND\", \"G32\", \"G32G\") ")
                   .arg(info, tovg)
             : QStringLiteral("SELECT \"G32\", \"G32G\" FROM %1 ").arg(tovg)) +
        QStringLiteral("WHERE %1.\"ND\" = :ND GROUP BY \"G32\", \"G32G\" ORDER BY \"G32\", \"G32G\"")
            .arg(tovg);
    // The query is a temporary that lives to the end of the full expression, so the raw pointer
    // stays valid while the rows are sent.
    send(QStringLiteral("DBRGROUPS"), SequenceQuery(m.DCLDINFO, groups, nd).get());
    // The second half of the UNION gives a group without information rows the text ":", so it
    // still gets a description. For group 2 of item 1 that row is 1, 2, 0, ":". The 0 stands in
    // for UNIQ and sorts the row first. A UNION has no single source table, hence the ordering by
    // column position.
    send(QStringLiteral("DBRGROUPDESCR"),
         SequenceQuery(
             m.DCLDINFO,
             QStringLiteral("SELECT \"G32\", \"G32G\", \"UNIQ\", \"TEXT1\" FROM %1 "
                            "WHERE \"ND\" = :ND AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1' "
                            "UNION SELECT \"G32\", \"G32G\", 0 AS \"UNIQ\", ':' AS \"TEXT1\" FROM %2 "
                            "LEFT JOIN %1 USING (\"ND\", \"G32\", \"G32G\") "
                            "WHERE %2.\"ND\" = :ND AND %1.\"TEXT1\" IS NULL "
                            "ORDER BY 1, 2, 3")
                 .arg(info, tovg),
             nd)
             .get());
    send(QStringLiteral("DBRTOVG"), SequenceRows(m.TOVG, nd, QStringLiteral("ND;G32;G32G;UNIQ")).get());
}

// Sends the details kept as box 31 rows of DCLDINFO, told apart by TYP_NGR, and the marks from
// their own table. Each block is tied to the name of the file it belongs to, so a selective run
// can leave it out.
void TSequenceRun::detailQueries() const
{
    TcdsTable *dinfo = m.DCLDINFO;
    const QString info = u'"' + dinfo->TableName + u'"';
    using TColumn = std::pair<const char *, const char *>;
    // Builds one query from pairs of column and alias. A selected column the table lacks becomes
    // NULL under its name. The tail is used as it is, so the columns it sorts or groups by must
    // exist.
    const auto rows = [&](const QList<TColumn> &columns, const char *typ, const QString &tail) {
        QStringList select;
        // COUNT(*) is picked out first, because SequenceColumn would not find it among the columns
        // and would turn it into NULL.
        for (const auto &[name, alias] : columns)
            select << (qstrcmp(name, "COUNT(*)") == 0
                           ? QStringLiteral("COUNT(*) AS \"%1\"").arg(QLatin1String(alias))
                           : SequenceColumn(dinfo, name, alias));
        return SequenceQuery(dinfo,
                             QStringLiteral("SELECT %1 FROM %2 WHERE \"ND\" = :ND AND \"NGR\" = '31' AND "
                                            "\"TYP_NGR\" = '%3' %4")
                                 .arg(select.join(QStringLiteral(", ")), info, QLatin1String(typ), tail),
                             nd);
    };
    // One file name governs two receiver tables. The first counts the rows per item and IND_TEXT,
    // so three rows with the same pair give AMOUNT 3. The second sends the rows themselves.
    if (asks(QStringLiteral("DBRCONT.DBF"))) {
        send(QStringLiteral("DBRG3103KC"),
             rows({{"G32", nullptr}, {"IND_TEXT", nullptr}, {"COUNT(*)", "AMOUNT"}}, "03",
                  QStringLiteral("GROUP BY \"G32\", \"IND_TEXT\" ORDER BY \"G32\", \"IND_TEXT\""))
                 .get());
        send(QStringLiteral("DBRG3103"),
             rows({{"G32", nullptr},
                   {"TEXT1", nullptr},
                   {"TEXT2", nullptr},
                   {"IND_TEXT", nullptr},
                   {"TYP_IZM", nullptr}},
                  "03", QStringLiteral("ORDER BY \"G32\", \"IND_TEXT\", \"UNIQ\""))
                 .get());
    }
    const QString byUniq = QStringLiteral("ORDER BY \"G32\", \"UNIQ\"");
    if (asks(QStringLiteral("DBRAMNUM.DBF")))
        send(QStringLiteral("DBRAMNUM"), rows({{"G32", nullptr},
                                               {"TEXT1", "SERIES"},
                                               {"G31_401", "NUMSTART"},
                                               {"G31_402", "NUMEND"},
                                               {"KOLVO", "KOLVOAM"}},
                                              "04", byUniq)
                                             .get());
    if (asks(QStringLiteral("DBRTERMS.DBF")))
        send(QStringLiteral("DBRTERMS"),
             rows({{"G32", nullptr}, {"IND_TEXT", "TERMS"}, {"TEXT2", "TERMSPOINT"}}, "05", byUniq).get());
    if (asks(QStringLiteral("DBRG3110")))
        send(QStringLiteral("DBRG3110"),
             rows({{"G32", nullptr}, {"IDMIN", nullptr}, {"IDMAX", nullptr}}, "10", byUniq).get());
    // The marks chosen per level go out before the full list, and both depend on this one name.
    if (asks(QStringLiteral("DBRG3113"))) {
        send(QStringLiteral("DBRMARK_KC"), markingLevels().get());
        send(QStringLiteral("DBRG3113"), SequenceRows(m.DCLMarks, nd, QStringLiteral("ND;G32;UNIQ")).get());
    }
    if (asks(QStringLiteral("DBRG3114")))
        send(QStringLiteral("DBRG3114"),
             rows({{"G32", nullptr}, {"CODE_EDI", nullptr}, {"NAME_EDI", nullptr}}, "14", byUniq).get());
}

// Writes the parts of the current value declaration in a fixed order: head, goods lines,
// positions, information rows, then two receiver tables. The DTS must be open and not empty, which
// the caller checks.
void TSequenceRun::dtsParts() const
{
    TDataSet *dts = m.dts;
    const int form = SequenceText(dts, "Form").toInt();
    const auto dtsType = [form] { return GetDtsKindSettingsType(form); };
    // With the isEQ mark and the setting both on, just the goods line with D32 equal to 1 passes,
    // and the positions are left out entirely.
    const bool part1 = UnloadFlag(dts, QStringLiteral("isEQ")) && CfgUnloadDts1Part1();
    // Read once and captured by the filters. When the goods list is closed, IsDTS cannot be read
    // from it, so the filters let the rows through.
    const bool goodsActive = m.Doblist->Active();
    // 23
    TUnloadTableWrite head = write(dts, "SBRHEAD.DBF", DtsFieldValue, DtsHeadRowFields);
    // Replaces the declaration's settings type that `write` put in. Each DTS table below needs the
    // same replacement before it is written.
    head.settingsType = dtsType;
    WriteUnloadTable(head);
    // 24
    TUnloadTableWrite lines = write(m.dts_dob, "SBRSSTC.DBF", DtsGoodsFieldValue, DtsGoodsRowFields);
    lines.settingsType = dtsType;
    lines.driver = m.Doblist;
    lines.walkDriver = true;
    // In the reduced case the line's own number decides and the goods item is not consulted.
    // Otherwise the line goes out if its goods item is marked as belonging to the DTS.
    lines.filter = [part1, goodsActive](TDataSet *source, TDataSet *driver) {
        if (part1)
            return UnloadText(source, QStringLiteral("D32")).toInt() == 1;
        return !goodsActive || UnloadFlag(driver, QStringLiteral("IsDTS"));
    };
    WriteUnloadTable(lines);
    // 25
    if (SequenceText(dts, "Method") != u"32" && !part1) {
        TUnloadTableWrite positions = write(m.DTS_GG, "SBRSSCV.DBF", DtsPositionFieldValue, {});
        positions.settingsType = dtsType;
        positions.driver = m.Doblist;
        positions.walkDriver = true;
        positions.allRecords = true;
        positions.filter = [goodsActive](TDataSet *, TDataSet *driver) {
            return !goodsActive || UnloadFlag(driver, QStringLiteral("IsDTS"));
        };
        WriteUnloadTable(positions);
    }
    // 26: the information rows with something in them, renumbered
    {
        // The sort order matters, because the new numbers are given out in it.
        std::unique_ptr<TcdsQuery> rows = SequenceRows(m.DtsDInfo, nd, QStringLiteral("ND;G32;NPOZ;NUMREC"));
        auto info = SequenceMemLike(SequenceShape(m.DtsDInfo, rows.get()));
        // Runs on over all goods items and does not restart per item. If the second of three rows
        // is empty, the first and third are sent as 1 and 2.
        int number = 0;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            bool filled = false;
            // One filled field out of the four is enough to keep the row.
            for (const char *name : {"DINF01", "DINF02", "DINF03", "TEXT1"})
                filled = filled || !SequenceText(rows.get(), name).isEmpty();
            if (!filled)
                continue;
            SequenceCopyRow(rows.get(), info.get());
            if (TField *n = info->FindField(QStringLiteral("NUMREC"))) {
                info->Edit();
                n->SetAsVariant(++number);
                info->Post();
            }
        }
        info->First();
        // After the move `info` is null, so positioning and filling must be finished before this
        // line.
        TUnloadTableWrite w = owned(std::move(info), "SBRDINFO.DBF", DtsFieldValue, DtsInfoRowFields);
        w.settingsType = dtsType;
        WriteUnloadTable(w);
    }
    // 27
    sendIfRows(QStringLiteral("SBRDDTC"), SequenceRows(m.DtsGInfo, nd, QStringLiteral("ND;G32")).get());
    // 28
    dtsaddr();
}

} // namespace

// The hooks are created on the first call and returned by reference, so another module can set or
// replace one. Such a change holds for the rest of the process.
TUnloadNeighbours &UnloadNeighbours()
{
    static TUnloadNeighbours s_neighbours = SequenceDefaultNeighbours();
    return s_neighbours;
}

// Sends the rows to the receivers alone, with column names in upper case. A null or closed dataset
// still produces a started and ended table without records.
void SendUnloadReceiverTable(const QString &name, TDataSet *rows, bool onlyTagged)
{
    UnloadStartTable(name);
    if (rows && rows->Active()) {
        for (rows->First(); !rows->Eof(); rows->Next()) {
            UnloadStartRecord(name);
            for (int i = 0; i < rows->FieldCount(); ++i) {
                TField *f = rows->Fields(i);
                // The tags must have been set on this same dataset beforehand, as
                // MarkExportedFields does. On an untagged dataset each record would be sent
                // without fields.
                if (onlyTagged && f->Tag() != UnloadOutputTag)
                    continue;
                // A null field is sent as an empty variant and not skipped, so the records of a
                // table have the same set of names.
                UnloadSetField(name, f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
            }
            UnloadEndRecord(name);
        }
    }
    UnloadEndTable(name);
}

// The setting forces a yes without looking at the data. Otherwise amount and unit are compared as
// text, so 10 and 10.0 count as different.
bool DtsBox24Differs(TDataSet *dataSet)
{
    if (CfgUnloadDts2_2_17())
        return true;
    return UnloadText(dataSet, QStringLiteral("D24A")) != UnloadText(dataSet, QStringLiteral("D24B")) ||
           UnloadText(dataSet, QStringLiteral("D24A_EI")) != UnloadText(dataSet, QStringLiteral("D24B_EI"));
}

// Gives a result only while the stored tables are registered and open, as UnloadSavedDts arranges.
// Otherwise it returns -1, and a negative type makes the row functions send without the output
// check.
int GetSavedDtsSettingsType()
{
    const TUnloadDtsTables &stored = StoredUnloadDts();
    if (!stored.head || !stored.head->Active() || !stored.goods || !stored.goods->Active())
        return -1;
    return DtsSettingsTypeFor(UnloadText(stored.head, QStringLiteral("Form")).toInt(),
                              CheckDTSMethod(stored.head, stored.goods, QStringLiteral("?")), -1);
}

// Writes an archived DTS next to the current one. Its tables are registered as the stored DTS for
// the duration of the writes and sent to the receivers under names ending in _1. Nothing happens
// when no archived head exists or the answer is no.
void UnloadSavedDts(const TUnloadSequenceParams &p)
{
    if (!dm || !TArchiveTable::ArchiveTable())
        return;
    const QString nd = UnloadText(dm->Decl, QStringLiteral("ND"));
    // A question may be shown unless the run is silent, and for an electronic copy even then.
    const bool asked = p.electronicCopy || !p.silent;
    TArchiveTable head(nd, 1, 1001);
    if (!head.LocateAndOpen(false)) {
        return;
    }
    // The setting is the answer when no question is asked. When one is asked, the user's reply
    // replaces it completely.
    bool answer = CfgUnloadDts1AndArchive();
    if (CfgConfirmUnloadDts1AndArchive() && asked)
        answer = AskYesNo(QStringLiteral("Вместе с ДТС-%1 выгружать ранее сохраненную ДТС")
                              .arg(UnloadText(dm->dts, QStringLiteral("Form"))));
    if (!answer)
        return;
    std::unique_ptr<TArchiveTable> parts[5];
    // The order of the numbers fixes the index used below: 0 goods lines, 1 positions, 2
    // information rows, 3 the SBRDDTC rows, 4 the goods list. Changing it would send tables under
    // the wrong names.
    const int ids[5] = {1002, 1003, 1004, 1005, 1007};
    for (int i = 0; i < 5; ++i) {
        parts[i] = std::make_unique<TArchiveTable>(nd, 1, ids[i]);
        // A part that was not found is not an error. It is closed, and the Active checks below
        // then pass over it.
        if (!parts[i]->LocateAndOpen(false))
            parts[i]->CloseTable();
    }
    TUnloadDtsTables &stored = StoredUnloadDts();
    const TUnloadDtsTables kept = stored;
    // Runs on every way out. It puts the former registration back, so no pointer to the archive
    // tables remains once they are destroyed. As it is declared after `head` and `parts`, it is
    // destroyed before them and can still close them.
    const auto restore = qScopeGuard([&] {
        stored = kept;
        head.CloseTable();
        for (auto &part : parts)
            part->CloseTable();
    });
    TDataSet *archivedHead = head.Table();
    TDataSet *goodsList = parts[4]->Table();
    TDataSet *lines = parts[0]->Table();
    TDataSet *positions = parts[1]->Table();
    // Must be set before the first write, because GetSavedDtsSettingsType reads the form and the
    // method from this registration.
    stored = {archivedHead, lines, goodsList};
    // The sheet layout is computed from the goods list, so it is refreshed for the archived DTS
    // only if that list is open.
    if (goodsList && goodsList->Active() && DtsHasMethodFlag40(archivedHead))
        UnloadNeighbours().refreshDtsMethodData(archivedHead, goodsList);
    const auto type = [] { return GetSavedDtsSettingsType(); };
    // The file name stays that of the ordinary table while the receivers get the second name. That
    // lets them tell the stored DTS from the current one.
    const auto writeAs = [&](TDataSet *source, const char *file, const char *receiver,
                             const TUnloadFieldValueFunc &values, const TUnloadRowFunc &row) {
        TUnloadTableWrite w;
        w.source = source;
        w.fileName = QLatin1String(file);
        w.receiverName = QLatin1String(receiver);
        w.folder = p.folder;
        w.mode = p.mode;
        w.version = CfgArmTiUnloadFormat();
        w.fieldValue = values;
        w.rowFunc = row;
        w.settingsType = type;
        w.allRecords = true;
        return w;
    };
    archivedHead->First();
    TUnloadTableWrite h =
        writeAs(archivedHead, "SBRHEAD.DBF", "SBRHEAD_1.DBF", StoredDtsFieldValue, DtsHeadRowFields);
    h.allRecords = false;
    WriteUnloadTable(h);
    const bool part1 = UnloadFlag(archivedHead, QStringLiteral("IsEQ")) && CfgUnloadDts1Part1();
    const bool listActive = goodsList && goodsList->Active();
    // Tells whether a row's goods item belongs to the archived DTS. The item number comes from D32
    // or, if that is empty, from G32. Locate moves the goods list to that item so that IsDTS is
    // read from the right row. An unknown item does not pass, and without a goods list every row
    // does.
    const auto itemPasses = [goodsList, listActive](TDataSet *row) {
        if (!listActive)
            return true;
        QString item = UnloadText(row, QStringLiteral("D32"));
        if (item.isEmpty())
            item = UnloadText(row, QStringLiteral("G32"));
        return goodsList->Locate(QStringLiteral("G32"), item.toInt()) &&
               UnloadFlag(goodsList, QStringLiteral("IsDTS"));
    };
    if (lines && lines->Active()) {
        TUnloadTableWrite w =
            writeAs(lines, "SBRSSTC.DBF", "SBRSSTC_1.DBF", StoredDtsGoodsFieldValue, DtsGoodsRowFields);
        w.allRecords = false;
        w.walkDriver = true;
        w.filter = [part1, itemPasses](TDataSet *source, TDataSet *) {
            if (part1)
                return UnloadText(source, QStringLiteral("D32")).toInt() == 1;
            return itemPasses(source);
        };
        WriteUnloadTable(w);
    }
    if (!part1 && positions && positions->Active()) {
        // The positions are scanned first, so that the table is not written when none of them
        // passes. The scan moves the cursor, hence the return to the first row before writing.
        bool any = false;
        for (positions->First(); !positions->Eof() && !any; positions->Next())
            any = itemPasses(positions);
        if (any) {
            positions->First();
            WriteUnloadTable(
                writeAs(positions, "SBRSSCV.DBF", "SBRSSCV_1.DBF", StoredDtsPositionFieldValue, {}));
        }
    }
    for (const auto &[index, file, receiver] :
         {std::tuple{2, "SBRDINFO.DBF", "SBRDINFO_1.DBF"}, std::tuple{3, "SBRDDTC.DBF", "SBRDDTC_1.DBF"}}) {
        TDataSet *rows = parts[index]->Table();
        if (!rows || !rows->Active())
            continue;
        rows->First();
        // Index 2, the information rows, has a row function and index 3 has none. Both branches
        // are wrapped in TUnloadRowFunc because a conditional expression needs a common type.
        WriteUnloadTable(writeAs(rows, file, receiver, StoredDtsFieldValue,
                                 index == 2 ? TUnloadRowFunc(DtsInfoRowFields) : TUnloadRowFunc()));
    }
}

// Runs the whole unload of the current declaration in numbered steps. A selective run skips the
// files not asked for and ends after step 21, so the DTS, the archived DTS, the vehicle cards, the
// passport, the inventory and the adjustment belong to a full run. Without a data module it does
// nothing.
void UnloadDeclarationSequence(const TUnloadSequenceParams &p)
{
    if (!dm)
        return;
    Tdm &m = *dm;
    const TSequenceRun run{p, m, UnloadText(m.Decl, QStringLiteral("ND")), GetDeclType()};
    const QString &nd = run.nd;
    // 1
    if (!p.selective && CurDtsHasMethodFlag40())
        UnloadNeighbours().refreshDtsMethodData(m.dts, m.Doblist);
    // 2, 33
    UnloadDeclCounts() = {};
    // Clears the counts on each way out, including the early return of a selective run, so none
    // carry over to later work.
    const auto freeCounts = qScopeGuard([] { UnloadDeclCounts() = {}; });
    // Refers to the shared counts themselves, so the addresses handed to the writers below remain
    // valid for the whole run.
    TUnloadDeclCounts &counts = UnloadDeclCounts();
    // 3, 4
    run.config();
    // Several later steps use the goods list as source or driver, so it is brought to its first
    // row before any of them.
    m.Doblist->First();
    // 5
    if (run.asks(QStringLiteral("DBRTRANS.DBF")))
        WriteUnloadTable(
            run.owned(run.transport(), "DBRTRANS.DBF", CommonUnloadFieldValue, TransportRowFields));
    // 6
    if (run.asks(QStringLiteral("DBRUSLT.DBF"))) {
        // The goods documents with code 10013 have a table and a count of their own, apart from
        // the general document count of the next step.
        TUnloadTableWrite w = run.owned(SequenceRows(m.Decl_G44, nd, QStringLiteral("ND;G32;GR_DOC;G441"),
                                                     QStringLiteral("\"G441\" = '10013'")),
                                        "DBRUSLT.DBF", CommonUnloadFieldValue, {});
        w.counts = &counts.doc10013;
        WriteUnloadTable(w);
    }
    // 7
    if (run.asks(QStringLiteral("DBRTECHD.DBF"))) {
        TUnloadTableWrite w =
            run.owned(run.g44Documents(), "DBRTECHD.DBF", G44DocFieldValue, G44DocRowFields);
        w.counts = &counts.g44Docs;
        WriteUnloadTable(w);
    }
    // 8
    if (run.asks(QStringLiteral("DBRPREDD.DBF")))
        run.send(QStringLiteral("DBRPREDD"), SequenceRows(m.Decl_g40, nd, QStringLiteral("ND;UNIQ")).get());
    // 9
    if (run.asks(QStringLiteral("DBRTOVG.DBF")))
        run.descriptionQueries();
    // 10
    if (run.asks(QStringLiteral("DBRPLATR.DBF")))
        WriteUnloadTable(run.owned(SequenceRows(m.decl_G47, nd, QStringLiteral("ND;G32;UNIQ")),
                                   "DBRPLATR.DBF", CommonUnloadFieldValue, PaymentRowFields));
    // 11
    if (run.asks(QStringLiteral("DBRAVTMB.DBF")))
        WriteUnloadTable(run.owned(SequenceRows(m.Decl_avt, nd, QStringLiteral("ND;G32;UNIQ")),
                                   "DBRAVTMB.DBF", CommonUnloadFieldValue, GoodsVehicleRowFields));
    // 12
    WriteUnloadTable(run.write(m.Decl, "DBRHEAD.DBF", DeclHeadFieldValue, DeclHeadRowFields));
    // 13
    if (TypeHasCond(run.kind, 7)) {
        // These three queries are kept in variables because each is used twice: first its fields
        // are tagged, then it is sent.
        std::unique_ptr<TcdsQuery> g50 = SequenceRows(m.DECL_G50, nd, QStringLiteral("ND;UNIQ"));
        std::unique_ptr<TcdsQuery> addr =
            SequenceRows(m.DeclAddr, nd, QStringLiteral("ND;NGR;UNIQ"), QStringLiteral("\"NGR\" = 'G50'"));
        std::unique_ptr<TcdsQuery> g52 = SequenceRows(m.DECL_G52, nd, QStringLiteral("ND;UNIQ"));
        // The tagging must come before the sends below, which pass `true` and so let tagged fields
        // through alone.
        MarkExportedFields(run.kind, g50.get(), QStringLiteral("ct"));
        // The prefix is put before the column name to find the control, so a column CITY is
        // checked as ctG50CITY.
        MarkExportedFields(run.kind, addr.get(), QStringLiteral("ctG50"));
        MarkExportedFieldsByOutType(run.kind, 90, g52.get());
        run.sendIfRows(QStringLiteral("DECL_G50"), g50.get(), true);
        run.sendIfRows(QStringLiteral("G50_ADDR"), addr.get(), true);
        run.sendIfRows(QStringLiteral("DECL_G52"), g52.get(), true);
        run.trdocs();
    }
    // 14
    run.dcladdr();
    // 15
    if (run.asks(QStringLiteral("DBRPK.DBF")))
        run.send(QStringLiteral("DBRPK"), SequenceRows(m.PK, nd, QStringLiteral("ND;UNIQ")).get());
    // 16, 17
    run.detailQueries();
    // 18
    const auto details = [&](const char *name, TcdsTable *table, const char *order,
                             const QString &where = {}) {
        if (run.asks(QLatin1String(name)))
            run.sendIfRows(QLatin1String(name), SequenceRows(table, nd, QLatin1String(order), where).get());
    };
    details("DBRCID", m.DCL_CID, "ND;ID");
    details("DBRCIM", m.DCL_CIM, "ND;UNIQ");
    details("DBRG3116", m.DCLDINFO, "ND;NGR;TYP_NGR;G32;UNIQ",
            QStringLiteral("\"NGR\" = '31' AND \"TYP_NGR\" = '16'"));
    details("DBRLABELS", m.DCLLabels, "ND;G32;UNIQ");
    // 19: every format version the setting yields is above 45
    if (dd && dd->KMP) {
        if (run.asks(QStringLiteral("DBRKMP.DBF"))) {
            // The rows here are the groups with their counts. The single components follow in
            // DBRKMPK.DBF, limited to KMPK above 0, the same condition under which componentGroups
            // counts them.
            TUnloadTableWrite w = run.owned(run.componentGroups(), "DBRKMP.DBF", DeclHeadFieldValue, {});
            w.counts = &counts.kmpRows;
            WriteUnloadTable(w);
        }
        if (run.asks(QStringLiteral("DBRKMPK.DBF")))
            WriteUnloadTable(run.owned(SequenceRows(dd->KMP, nd, QStringLiteral("ND;G32;KMPFB;KMPK"),
                                                    QStringLiteral("\"KMPK\" > 0")),
                                       "DBRKMPK.DBF", DeclHeadFieldValue, ComponentRowFields));
    }
    // 20
    if (run.asks(QStringLiteral("DBRTOVAR.DBF"))) {
        // The live goods list is the source here, not a copy, so `write` is used and the writer
        // must not free it.
        TUnloadTableWrite w = run.write(m.Doblist, "DBRTOVAR.DBF", GoodsFieldValue, GoodsRowFields);
        w.allRecords = true;
        WriteUnloadTable(w);
    }
    // 21
    if (run.asks(QStringLiteral("DBRPLATV.DBF")))
        run.sendIfRows(QStringLiteral("DBRPLATV.DBF"),
                       SequenceRows(m.Decl_PP, nd, QStringLiteral("ND;UNIQ")).get());
    // 22
    if (p.selective)
        return;
    // 23 .. 28
    if (m.dts && m.dts->Active() && !m.dts->IsEmpty())
        run.dtsParts();
    // 29
    UnloadSavedDts(p);
    // 30
    if (dd && dd->CardTs) {
        // Three files are drawn from the same card table. Only the first uses the card's own
        // settings type, while the other two keep that of the declaration.
        for (const char *file : {"DBRCRDTS.DBF", "AVTOMOVE.DBF", "PSM.DBF"}) {
            TUnloadTableWrite w = run.write(dd->CardTs, file, VehicleCardFieldValue, VehicleCardRowFields);
            if (qstrcmp(file, "DBRCRDTS.DBF") == 0)
                w.settingsType = [] { return GetCardTsSettingsType(); };
            w.driver = m.Doblist;
            w.walkDriver = true;
            w.allRecords = true;
            WriteUnloadTable(w);
        }
    }
    // 31
    if (dd && dd->Pasport) {
        // The empty order means no ORDER BY, and just the first row is unloaded.
        std::unique_ptr<TcdsQuery> passport = SequenceRows(dd->Pasport, nd, QString());
        if (!passport->IsEmpty()) {
            passport->First();
            UnloadPassportRecord(passport.get());
        }
    }
    // The hook is unset unless some module supplied it, so it is tested before the query is made.
    // The query merely finds out whether the declaration has an inventory.
    if (m.opis_h && UnloadNeighbours().unloadInventory && !SequenceRows(m.opis_h, nd, QString())->IsEmpty())
        UnloadNeighbours().unloadInventory();
    // 32
    if (m.kdt && !SequenceRows(m.kdt, nd, QString())->IsEmpty())
        UnloadNeighbours().unloadAdjustment(p.silent, p.electronicCopy, p.kdt);
}
