// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/services/doblists.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/field.h"

namespace {

// Builds a local goods summary of one declaration and walks datasets by a list of search hits.
// Open copies field definitions from the registered module tables and creates the summary table,
// then Fill loads it with queries over those same tables, so SetGoodsListTables must have run
// before. The search half shares nothing with it but the module: SearchDeclarations gets the hits
// through the host's dialog, and FindNextFound tests record after record against such a list.
QPointer<TcdsTable> s_doblist;
QPointer<TcdsTable> s_tovg;
TSearchDialogCall s_searchDialog;

// One list serves the copied definitions, the SELECT and the typed query fields, so a column added
// here reaches all three.
const QStringList &doblistColumns()
{
    static const QStringList names{QStringLiteral("G33"), QStringLiteral("G312C"), QStringLiteral("G3161"),
                                   QStringLiteral("G45"), QStringLiteral("G38")};
    return names;
}

const QStringList &tovgColumns()
{
    static const QStringList names{QStringLiteral("G31_11"), QStringLiteral("G31_12")};
    return names;
}

// A QPointer turns null when its table is destroyed, so this raises both when no table was set and
// when the table has gone since.
TcdsTable *doblistSource(const QPointer<TcdsTable> &table, const char *name)
{
    if (!table)
        throw EZRNError(QStringLiteral("Не подключена таблица %1").arg(QString::fromLatin1(name)));
    return table;
}

// The definition of a field of a module table: its field when it has one,
// else its field definition.
std::optional<TFieldDef> doblistFieldDef(TDataSet *source, const QString &name)
{
    if (const TField *f = source->FindField(name)) {
        TFieldDef def;
        def.name = f->FieldName();
        def.dataType = f->DataType();
        def.size = f->Size();
        def.required = f->Required();
        return def;
    }
    if (const TFieldDef *d = source->FieldDefs().Find(name))
        return *d;
    return std::nullopt;
}

// Names the target already has are skipped, so G32, asked for from both tables, is defined once,
// as Doblist has it. A name the source does not know is left out without an error.
void doblistCopyDefs(TDataSet *target, TDataSet *source, const QStringList &names)
{
    for (const QString &name : names) {
        if (target->FieldDefs().IndexOf(name) >= 0)
            continue;
        if (const std::optional<TFieldDef> def = doblistFieldDef(source, name))
            target->FieldDefs().Add(def->name, def->dataType, def->size, def->required);
    }
}

// A query over the table's alias whose persistent fields (the summary's
// definitions of its columns) type the result.
std::unique_ptr<TcdsQuery> doblistQuery(TcdsTable *over, TDataSet *summary, const QStringList &columns,
                                        const QStringList &lines, const QString &nd)
{
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(over);
    // avoid: the PostgreSQL driver would turn the quotes of names into string quotes
    query->ConvertQuotes = false;
    // Typing the result by the summary's definitions keeps its fields in line with the columns
    // they are copied into. The fields have to be added before Open.
    for (const QString &name : columns)
        if (const TFieldDef *d = summary->FieldDefs().Find(name))
            query->AddField(d->name, d->dataType, d->size, fkData);
    query->SetSQL(lines);
    query->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    query->Open();
    return query;
}

} // namespace

void SetGoodsListTables(TcdsTable *doblist, TcdsTable *tovg)
{
    s_doblist = doblist;
    s_tovg = tovg;
}

// --- the summary table -----------------------------------------------------------

TDoblists::TDoblists(bool withTovg) : m_withTovg(withTovg) {}

TDoblists::~TDoblists() = default;

bool TDoblists::Open(const QString &nd)
{
    // Both fields belong to the table freed on the next line, so they must not outlive it here.
    m_g38 = m_g45 = nullptr;
    m_table.reset();
    TcdsTable *doblist = doblistSource(s_doblist, "Doblist");
    // Built in a local variable first: if a module table is missing or the creation throws,
    // m_table stays empty and IsActive answers false.
    auto table = std::make_unique<TcdsTable>();
    doblistCopyDefs(table.get(), doblist,
                    QStringList{QStringLiteral("ND"), QStringLiteral("G32")} + doblistColumns());
    if (m_withTovg)
        doblistCopyDefs(table.get(), doblistSource(s_tovg, "TOVG"),
                        QStringList{QStringLiteral("G32")} + tovgColumns());
    table->SetCachedUpdates(true);
    table->CreateDataSet();
    m_table = std::move(table);
    // These may be null although the table is open, when Doblist had no definition for the column.
    m_g38 = m_table->FindField(QStringLiteral("G38"));
    m_g45 = m_table->FindField(QStringLiteral("G45"));
    // Fill answers false for a declaration without goods items. The empty table stays open all the
    // same, which is why the result comes from IsActive and not from Fill.
    if (Fill(nd))
        m_table->First();
    return IsActive();
}

bool TDoblists::Fill(const QString &nd)
{
    // The declaration's goods tables by the schema's names, whatever the
    // client tables given are called.
    const TSchemaSqlNames doblist(QStringLiteral("Doblist")), tovg(QStringLiteral("TOVG"));
    QStringList lines{QStringLiteral("SELECT %1, %2")
                          .arg(doblist.Column(QStringLiteral("ND")), doblist.Column(QStringLiteral("G32")))};
    for (const QString &name : doblistColumns())
        lines << QStringLiteral(", %1").arg(doblist.Column(name));
    lines << QStringLiteral("FROM %1").arg(doblist.Table())
          << QStringLiteral("WHERE %1 = :ND").arg(doblist.Column(QStringLiteral("ND")))
          << QStringLiteral("ORDER BY %1").arg(doblist.Column(QStringLiteral("G32")));
    const auto goods =
        doblistQuery(s_doblist, m_table.get(),
                     QStringList{QStringLiteral("ND"), QStringLiteral("G32")} + doblistColumns(), lines, nd);
    // No goods rows copied means there is nothing to describe, so TOVG is not queried.
    if (CopyRecordsFrom(m_table.get(), goods.get(), 0) == 0)
        return false;
    if (!m_withTovg)
        return true;

    // The distinct drops rows that agree in all the selected columns. Goods numbers whose texts
    // differ still give several rows, of which the Locate below uses one.
    lines = QStringList{QStringLiteral("SELECT distinct %1").arg(tovg.Column(QStringLiteral("G32")))};
    for (const QString &name : tovgColumns())
        lines << QStringLiteral(", %1").arg(tovg.Column(name));
    lines << QStringLiteral("FROM %1").arg(tovg.Table())
          << QStringLiteral("WHERE %1 = :ND").arg(tovg.Column(QStringLiteral("ND")));
    const auto descriptions = doblistQuery(doblistSource(s_tovg, "TOVG"), m_table.get(),
                                           QStringList{QStringLiteral("G32")} + tovgColumns(), lines, nd);
    if (descriptions->IsEmpty())
        return true;
    TField *g32 = m_table->FieldByName(QStringLiteral("G32"));
    for (m_table->First(); !m_table->Eof(); m_table->Next()) {
        // Goods items without a description row are passed over and keep the values they have.
        if (!descriptions->Locate(QStringLiteral("G32"), g32->AsInteger()))
            continue;
        m_table->Edit();
        for (const QString &name : tovgColumns())
            if (TField *f = m_table->FindField(name))
                f->SetAsString(descriptions->FieldByName(name)->AsString());
        m_table->Post();
    }
    return true;
}

// --- search results ----------------------------------------------------------------

TSearchDialogCall SetSearchDialogCall(TSearchDialogCall call)
{
    // The swap leaves the former call in the parameter, so the host gets it back and can restore
    // it later.
    std::swap(s_searchDialog, call);
    return call;
}

int SearchDeclarations(TFoundList &list, int mode, bool flag)
{
    if (!s_searchDialog)
        throw EZRNError(QStringLiteral("Диалог поиска недоступен"));
    // The filter dialog is given false whatever the caller passed; the flag counts only for modes
    // up to 1.
    const std::optional<TFoundList> found = mode > 1
                                                ? s_searchDialog(QStringLiteral("Фильтр"), false)
                                                : s_searchDialog(QStringLiteral("Поиск информации"), flag);
    if (!found)
        return 2;
    // Assigned only after the cancel check, so a cancelled dialog leaves the caller's former hits
    // in place. An empty answer does replace them.
    list = *found;
    return list.isEmpty() ? 7 : 1;
}

// Finds the declaration's first entry, then searches on from there for the goods number. With the
// entries (A, 0) and (A, 2), asking for A and 2 gives 0 when whole declarations are accepted, and
// 1 when they are not.
int IndexOfFound(const QString &nd, int g32, const TFoundList *list, bool acceptWholeDeclaration)
{
    if (nd.isEmpty() || !list)
        return -1;
    int first = -1;
    for (int i = 0; i < list->size() && first < 0; ++i)
        if ((*list)[i].nd == nd)
            first = i;
    // Without a goods number the first entry of the declaration will do, even one made for a
    // single goods item.
    if (first < 0 || g32 <= 0)
        return first;
    for (int i = first; i < list->size(); ++i) {
        const TFoundItem &item = (*list)[i];
        if (item.nd == nd && (item.g32 == g32 || (item.g32 == 0 && acceptWholeDeclaration)))
            return i;
    }
    return -1;
}

bool IsFound(const QString &nd, int g32, const TFoundList *list)
{
    return IndexOfFound(nd, g32, list, true) != -1;
}

bool FindNextFound(TDataSet *dataSet, const TFoundList *list, int direction, int kind)
{
    // Controls stay disabled during the walk, and both ways out enable them again, the one through
    // the catch included.
    dataSet->DisableControls();
    bool found = false;
    try {
        const TBookmark kept = dataSet->Bof() ? NullBookmark : dataSet->GetBookmark();
        // Moving by one tells whether the cursor got anywhere, at either end.
        const int step = direction == 2 ? -1 : 1;
        bool moved;
        // First reports no distance, so a dataset with records counts as moved. MoveBy answers 0
        // at either end, which ends the loop.
        if (direction == 0) {
            dataSet->First();
            moved = !dataSet->IsEmpty();
        } else {
            moved = dataSet->MoveBy(step) != 0;
        }
        // For the other kinds the field stays null and the goods number goes out as 0, so any hit
        // on the declaration matches.
        TField *g32 = kind == 1 || kind == 3 ? dataSet->FindField(QStringLiteral("G32")) : nullptr;
        TField *nd = dataSet->FindField(QStringLiteral("ND"));
        while (moved) {
            // A dataset without an ND field passes an empty number, which IndexOfFound refuses, so
            // nothing is found in it.
            if (IsFound(nd ? nd->AsString() : QString(), g32 ? g32->AsInteger() : 0, list)) {
                found = true;
                break;
            }
            moved = dataSet->MoveBy(step) != 0;
        }
        // Reached without a match, when the cursor has run to an end. The bookmark is checked
        // first, since the record may no longer be there.
        if (!found && kept != NullBookmark && dataSet->BookmarkValid(kept))
            dataSet->GotoBookmark(kept);
    } catch (...) {
        dataSet->EnableControls();
        throw;
    }
    dataSet->EnableControls();
    return found;
}
