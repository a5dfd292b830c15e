// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/declarchive.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

// The stored columns of a schema table, in schema order.
QStringList ArchColumns(const TSchemaTable &st, bool withAutoInc)
{
    // Columns that the schema does not mark as stored are skipped, so every name returned can
    // stand in a select or insert. With withAutoInc false, counter columns are left out too.
    QStringList names;
    for (const TSchemaColumn &c : st.columns)
        if (c.Stored() && (withAutoInc || c.type != ftAutoInc))
            names << c.name;
    return names;
}

// The fields of the first index, for the order of the rows.
QStringList ArchOrder(const TSchemaTable &st)
{
    if (st.indexes.isEmpty())
        return {};
    // The index is a list split at semicolons, so "ND;NPP" gives ND and NPP. Names that the schema
    // does not know or does not store are dropped, and the spelling returned is the schema's own.
    // The result can be empty, so callers must be ready to read without an order.
    QStringList fields;
    for (const QString &f : st.indexes.first().split(u';', Qt::SkipEmptyParts))
        if (const TSchemaColumn *c = st.FindColumn(f.trimmed()); c && c->Stored())
            fields << c->name;
    return fields;
}

// The script procedures, looked up once per write or load.
class TArchImportProcs
{
public:
    bool Run(const QVariantList &arguments)
    {
        // The probe's answer, good or bad, is kept for the life of the object. A long run over
        // many tables and declarations therefore imports the module for the probe once, and
        // without procedures each later call costs only two flag tests.
        if (!m_looked) {
            m_looked = true;
            m_present = PythonAvailable() && m_probe();
        }
        return m_present && RunDataImportProcs(arguments);
    }

private:
    // Any exception while importing or reading the list counts as having no procedures, so a
    // missing module leaves the built-in copying in charge.
    static bool m_probe()
    {
        try {
            const TPyObject db = TPyObject::import(QStringLiteral("gtd.db"));
            return db.hasAttr(QStringLiteral("DATA_IMPORT_PROC_LIST")) &&
                   db.attr(QStringLiteral("DATA_IMPORT_PROC_LIST")).size() > 0;
        } catch (const std::exception &) {
            return false;
        }
    }
    bool m_looked = false;
    bool m_present = false;
};

// Each hook is optional. An empty one is passed over here and in the two helpers below, so callers
// can report progress without testing for it.
void ArchBegin(const TDeclArchiveHooks &hooks, const QString &text, int maximum)
{
    if (hooks.BeginProgress)
        hooks.BeginProgress(text, maximum);
}

void ArchStep(const TDeclArchiveHooks &hooks)
{
    if (hooks.Step)
        hooks.Step();
}

void ArchEnd(const TDeclArchiveHooks &hooks)
{
    if (hooks.EndProgress)
        hooks.EndProgress();
}

} // namespace

// --- the tables ----------------------------------------------------------------------

QList<TDeclArchiveTable> DeclArchiveTables()
{
    // Without the data module there is nothing to pair the schema with, and the list is empty.
    QList<TDeclArchiveTable> result;
    if (!dm)
        return result;
    QList<QPair<QString, TcdsTable *>> list;
    dm->ListTables(list);
    // Names are compared in upper case. When several client tables share one database table name,
    // the first one listed is kept.
    QHash<QString, TcdsTable *> byName;
    for (const auto &entry : std::as_const(list))
        if (entry.second && !entry.second->TableName.isEmpty() &&
            !byName.contains(entry.second->TableName.toUpper()))
            byName.insert(entry.second->TableName.toUpper(), entry.second);
    QSet<QString> taken;
    // A schema table gets in only if it has a stored ND column, has not been taken already, and
    // has a client table with a database behind it. ND is required because both writing and
    // loading pick out the rows of one declaration by it.
    for (const TSchemaTable &st : TSchema::Declaration().Tables()) {
        const TSchemaColumn *nd = st.FindColumn(QStringLiteral("ND"));
        const QString key = st.name.toUpper();
        if (!nd || !nd->Stored() || taken.contains(key))
            continue;
        TcdsTable *t = byName.value(key);
        if (!t || !dmsql::HasDatabase(t))
            continue;
        taken.insert(key);
        // The entry holds plain pointers to the schema table and the client table and owns
        // neither, so it must not outlive them.
        TDeclArchiveTable entry{st.name, &st, t};
        // DECL goes to the front whatever its place in the schema, so the main record is written
        // before the rows that belong to it. The others keep the schema's order.
        if (key == u"DECL")
            result.prepend(entry);
        else
            result.append(entry);
    }
    return result;
}

// Offers the work to the script procedures in list order and stops at the first that returns a
// true value. False means that nobody took it and the caller must do the work itself. An exception
// is logged and also gives false, so the procedures after the failing one are not tried.
bool RunDataImportProcs(const QVariantList &arguments)
{
    if (!PythonAvailable())
        return false;
    try {
        const TPyObject db = TPyObject::import(QStringLiteral("gtd.db"));
        if (!db.hasAttr(QStringLiteral("DATA_IMPORT_PROC_LIST")))
            return false;
        if (arguments.isEmpty())
            return false;
        const TPyObject procs = db.attr(QStringLiteral("DATA_IMPORT_PROC_LIST"));
        // The whole argument list is handed over as one parameter, not spread over several.
        for (qsizetype i = 0; i < procs.size(); ++i)
            if (procs.item(i).call({QVariant(arguments)}).isTrue())
                return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("gtd.db.DATA_IMPORT_PROC_LIST: %1").arg(dmsql::ErrorText(e)), 0);
    }
    return false;
}

// --- the ODoc identifiers ---------------------------------------------------------------

TODocIdMap::TODocIdMap(int first)
{
    // The placeholder line holds the first free identifier until an old one claims it.
    m_lines.append({QStringLiteral("First"), first});
}

// Gives each old identifier a new one, the same on every call. Starting from 500, Map(12) renames
// the placeholder and returns 500, Map(15) appends 501, and a second Map(12) finds its line and
// returns 500 again.
int TODocIdMap::Map(int oldId)
{
    const QString name = QString::number(oldId);
    for (const auto &line : std::as_const(m_lines))
        if (line.first == name)
            return line.second;
    if (m_lines.size() == 1 && m_lines.first().first == u"First") {
        m_lines.first().first = name;
        return m_lines.first().second;
    }
    // Lines are only ever appended with the next number, so the last line holds the highest one
    // given out.
    const int next = m_lines.last().second + 1;
    m_lines.append({name, next});
    return next;
}

// One text line for each pair, such as "12=500". Before the first Map call the only line is the
// placeholder, "First=500".
QStringList TODocIdMap::Lines() const
{
    QStringList lines;
    for (const auto &line : m_lines)
        lines << QStringLiteral("%1=%2").arg(line.first).arg(line.second);
    return lines;
}

// --- the decisions ----------------------------------------------------------------------

namespace {

// A choice among command buttons (the decision codes) and cancel (7).
quint8 ArchChoose(const QString &text, const QList<QPair<QString, quint8>> &choices)
{
    // Custom buttons answer with 100 plus their decision code, which keeps them apart from the
    // standard button results: the button for code 3 answers 103, and 3 is returned. An answer
    // outside 100 to 108, such as the cancel button or a closed dialog, becomes adCancel.
    TTaskMessage m;
    m.text = text;
    m.windowTitle = QStringLiteral("Внимание!");
    m.type = mtConfirmation;
    m.buttons = tdbCancel;
    for (const auto &c : choices)
        m.customButtons.append({c.first, 100 + c.second});
    const int answer = RunTaskMessage(m);
    return answer >= 100 && answer <= 108 ? quint8(answer - 100) : quint8(adCancel);
}

} // namespace

// Decides what to do with one declaration of the archive. The checks run in a fixed order: not in
// the database, blocked, marked as deleted, and only then the general choice by mode or by
// question. LocateDecl comes first because the later checks read the record it has moved to.
quint8 TNDActLoadArch::Decide(const QString &nd, bool eds)
{
    if (!dm->LocateDecl(nd))
        return adNew;
    if (dm->IsDeclBlocked()) {
        // Only the answers meant for all are reused for the next blocked declaration; a single
        // skip or add is asked again. The mode is not consulted here, and replacing is not among
        // the choices offered for a blocked declaration.
        if (Blocked != adSkipAll && Blocked != adReplaceAll && Blocked != adAddAll) {
            const QString text = QStringLiteral("Декларация %1 заблокирована.").arg(nd);
            if (Several)
                Blocked = ArchChoose(text, {{QStringLiteral("Пропустить"), adSkip},
                                            {QStringLiteral("Пропустить все"), adSkipAll},
                                            {QStringLiteral("Добавить"), adAdd},
                                            {QStringLiteral("Добавить все"), adAddAll}});
            else
                Blocked = AskYesNo(text + QStringLiteral(" Добавить новую?")) ? adAdd : adCancel;
        }
        return Blocked;
    }
    // A declaration that is only marked as deleted is replaced without asking. The field is looked
    // up leniently because the table may not have it.
    TField *deleted = dm->Decl->FindField(QStringLiteral("DELETED"));
    if (deleted && deleted->AsBoolean())
        return adDeletedOnly;
    // As with blocked declarations, only an answer for all carries over. The two memories are
    // separate, so "skip all" for the blocked ones does not skip the others.
    if (Existing == adSkipAll || Existing == adReplaceAll || Existing == adAddAll)
        return Existing;
    const QString text =
        QStringLiteral("Декларация %1 уже имеется в базе.\r\n\r\nЗагрузить ДТ ВМЕСТО существующей?").arg(nd);
    quint8 decision = adSkip;
    // With several declarations, modes 0, 1 and 2 give the "all" form of replace, add and skip, so
    // the check above settles the following ones. Any other mode asks the user.
    if (Several) {
        if (Mode == 0)
            decision = adReplaceAll;
        else if (Mode == 1)
            decision = adAddAll;
        else if (Mode == 2)
            decision = adSkipAll;
        else {
            QList<QPair<QString, quint8>> choices = {{QStringLiteral("Пропустить"), adSkip},
                                                     {QStringLiteral("Пропустить все"), adSkipAll},
                                                     {QStringLiteral("Заменить"), adReplace},
                                                     {QStringLiteral("Заменить все"), adReplaceAll}};
            // When the archive has rows in EDS_IDS, the dialog does not offer adding a copy under
            // a new number, only skipping or replacing.
            if (!eds)
                choices += {{QStringLiteral("Добавить"), adAdd}, {QStringLiteral("Добавить все"), adAddAll}};
            decision = ArchChoose(text, choices);
        }
    } else if (Mode == 0) {
        decision = adReplace;
    } else if (Mode == 1) {
        decision = adAdd;
    } else if (Mode == 2) {
        decision = adSkip;
    } else if (eds) {
        decision = AskYesNo(text) ? adReplace : adSkip;
    } else {
        // The answer counts the links from 1: the first replaces, the second adds, and anything
        // else, including no choice, skips.
        const int chosen = ChooseCommandLink(text, {QStringLiteral("Заменить"), QStringLiteral("Добавить")});
        decision = chosen == 1 ? adReplace : chosen == 2 ? adAdd : adSkip;
    }
    Existing = decision;
    return decision;
}

// --- writing ----------------------------------------------------------------------------

bool WriteDeclArchive(const QString &file, const QStringList &numbers, const TDeclArchiveHooks &hooks)
{
    // An old file must be gone first, since the tables are created from nothing. If it still
    // exists after the removal, the call throws instead of returning false.
    if (QFileInfo::exists(file)) {
        QFile::remove(file);
        if (QFileInfo::exists(file))
            throw EZRNError(QStringLiteral("Не могу удалить файл %1").arg(file));
    }
    QList<TDeclArchiveTable> tables;
    ArchBegin(hooks, QStringLiteral(" Создание временных файлов: "), int(DeclArchiveTables().size()));
    for (const TDeclArchiveTable &t : DeclArchiveTables()) {
        // Tables that do not exist in the database get no place in the archive. The loader in turn
        // passes over tables the archive does not have.
        if (dmsql::TableStands(t.table))
            tables << t;
        ArchStep(hooks);
    }
    ArchEnd(hooks);
    std::unique_ptr<TSqliteConnection> db;
    try {
        TSqliteOpenOptions options;
        options.create = true;
        db = std::make_unique<TSqliteConnection>(file, options);
        // The tables are made in a transaction of their own and committed before any row is
        // written. A failure here is logged and returned as false, while a failure during the rows
        // further down is thrown to the caller.
        db->Begin();
        for (const TDeclArchiveTable &t : std::as_const(tables))
            for (const QString &statement : SchemaCreateStatements(*t.schema, db->Dialect()))
                db->Execute(statement);
        db->Commit();
    } catch (const std::exception &e) {
        qWarning().noquote() << "the archive" << file << "could not be made:" << dmsql::ErrorText(e);
        // The connection is closed before the file is removed, because an open file cannot be
        // deleted on every platform.
        db.reset();
        QFile::remove(file);
        return false;
    }
    TArchImportProcs procs;
    // Describes the archive to the script procedures, which are given the file by name and not the
    // open connection.
    const QVariantMap target{{QStringLiteral("type"), QStringLiteral("SQLITE")},
                             {QStringLiteral("sqlite.file"), file}};
    // the statements of each table, made once
    struct TPlan
    {
        QString select, insert;
    };
    // plans[i] belongs to tables[i]; both lists must keep the same order and length because the
    // row loop uses one index for the two.
    QList<TPlan> plans;
    for (const TDeclArchiveTable &t : std::as_const(tables)) {
        const QStringList columns = ArchColumns(*t.schema, true);
        // Inside this loop the name target means the quoted archive columns and hides the map
        // above. Source, target and marks grow together, so the n-th selected value always meets
        // the n-th question mark of the insert.
        QStringList source, target, marks;
        for (const QString &c : columns) {
            source << dmsql::Column(t.table, c);
            target << TDeclArchiveFile::Quote(c);
            marks << QStringLiteral("?");
        }
        QString select =
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND")
                .arg(source.join(u','), dmsql::Table(t.table), dmsql::Column(t.table, QStringLiteral("ND")));
        if (const QStringList order = ArchOrder(*t.schema); !order.isEmpty()) {
            QStringList quoted;
            for (const QString &o : order)
                quoted << dmsql::Column(t.table, o);
            select += QStringLiteral(" ORDER BY ") + quoted.join(QStringLiteral(", "));
        }
        plans.append(
            {select, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(TDeclArchiveFile::Quote(t.name), target.join(u','), marks.join(u','))});
    }
    ArchBegin(hooks, QStringLiteral(" Выгрузка на диск: "), int(numbers.size()));
    // The guard ends the progress display on every way out, also when a row fails and the
    // exception leaves the function.
    const auto end = qScopeGuard([&hooks] { ArchEnd(hooks); });
    try {
        db->Begin();
        for (const QString &nd : numbers) {
            LogInfo(QStringLiteral("Выгружаем декларацию в архив: %1").arg(nd), 0);
            for (qsizetype i = 0; i < tables.size(); ++i) {
                const TDeclArchiveTable &t = tables[i];
                // A procedure that returns true has handled this table for this declaration, and
                // the built-in copy is passed over. The key is given as a list of field names and
                // a matching list of values.
                if (procs.Run({t.name, target, t.name, QStringList{QStringLiteral("ND")}, QVariantList{nd}}))
                    continue;
                const dmsql::TValues values{{QStringLiteral("ND"), nd}};
                const QString &insert = plans[i].insert;
                // The rows go straight from the query into the insert. When QueryRows returns
                // false, the same select is opened as a dataset and walked instead, with null
                // fields passed on as empty variants so that they stay null in the archive.
                if (!dmsql::QueryRows(
                        t.table, plans[i].select, values,
                        [&](const QVariantList &row) { db->Execute(insert, row); }, nullptr)) {
                    const std::unique_ptr<TcdsQuery> q = dmsql::Open(t.table, plans[i].select, values);
                    for (q->First(); !q->Eof(); q->Next()) {
                        QVariantList row;
                        for (int f = 0; f < q->FieldCount(); ++f)
                            row << (q->Fields(f)->IsNull() ? QVariant() : q->Fields(f)->AsVariant());
                        db->Execute(insert, row);
                    }
                }
            }
            ArchStep(hooks);
        }
        // All declarations share this one transaction. If any of them fails, the file is removed
        // and the exception goes on, so no half-filled archive is left behind.
        db->Commit();
    } catch (...) {
        db.reset();
        QFile::remove(file);
        throw;
    }
    return true;
}

// --- loading ----------------------------------------------------------------------------

namespace {

struct TArchLoadTable
{
    TDeclArchiveTable table;
    QStringList columns; // the schema's columns the archive also has (no auto-increment)
    QStringList order;   // the archive rows' order
    QString insert;      // the insert into the declaration database
    // Positions in columns, used on each row while loading; -1 means that the table has no such
    // column.
    int guidColumn = -1;
    int mainIdColumn = -1;  // ODoc.ID, ODoc_d.MainID
    bool keepsGuid = false; // DECL_G50, DCL_CID: new GUIDs remembered
    bool mapsGuid = false;  // DECLADDR, DCL_CIM: GUIDs mapped
};

// Loads one archive. Run calls Plan first, because everything after it relies on m_decl and
// m_tables, and creates m_ids before the first LoadOne. The identifier and GUID maps live as long
// as the loader, so they are shared by all declarations of one load.
class TArchLoader
{
public:
    TArchLoader(const QString &file, int mode, const TDeclArchiveHooks &hooks)
        : m_mode(mode), m_hooks(hooks), m_file(file)
    {}

    TDeclArchiveLoad Run();

private:
    void Plan();
    bool Eds();
    void LoadOne(const QVariantMap &decl, const QString &nd, const QString &newNd, quint8 decision);
    void LoadTable(const TArchLoadTable &t, const QString &nd, const QString &newNd);
    void ConvertMarks(const QString &nd);
    void Warn(const QString &text) const
    {
        if (m_hooks.Warn)
            m_hooks.Warn(text);
        else
            ShowWarningMsg(text);
    }

    int m_mode;
    // Held by reference: the hooks must outlive the loader.
    const TDeclArchiveHooks &m_hooks;
    TDeclArchiveFile m_file;
    // The main table is kept apart from the others: its rows are read once by Run and inserted by
    // LoadOne, while the rest go through LoadTable.
    TArchLoadTable m_decl;
    QList<TArchLoadTable> m_tables;
    std::unique_ptr<TODocIdMap> m_ids;
    QHash<QString, QString> m_guids;
};

// Matches the archive with the database and prepares one insert for each table present in both.
// Only columns known to both sides are taken, so an archive with fewer or additional columns still
// loads.
void TArchLoader::Plan()
{
    for (const TDeclArchiveTable &t : DeclArchiveTables()) {
        const QString key = t.name.toUpper();
        if (!m_file.Has(key) || !dmsql::TableStands(t.table))
            continue;
        QSet<QString> archiveColumns;
        for (const QString &c : m_file.Columns(t.name))
            archiveColumns.insert(c.toUpper());
        TArchLoadTable plan;
        plan.table = t;
        // ODoc's identifier is written as mapped (its documents' rows follow
        // it); other counters are the database's own
        for (const QString &c : ArchColumns(*t.schema, true)) {
            const TSchemaColumn *column = t.schema->FindColumn(c);
            const bool odocId = key == u"ODOC" && c.compare(u"ID", Qt::CaseInsensitive) == 0;
            if (archiveColumns.contains(c.toUpper()) && (column->type != ftAutoInc || odocId))
                plan.columns << c;
        }
        if (!plan.columns.contains(QStringLiteral("ND"), Qt::CaseInsensitive))
            continue; // an archive table without its key holds nothing to load
        QStringList target, marks;
        for (const QString &c : std::as_const(plan.columns)) {
            target << dmsql::Column(t.table, c);
            // The mark is numbered before it is appended, so the columns get :P0, :P1 and so on.
            // LoadTable and LoadOne bind their values under the same names in the same order.
            marks << QStringLiteral(":P%1").arg(marks.size());
            if (c.compare(u"GUID", Qt::CaseInsensitive) == 0)
                plan.guidColumn = int(target.size()) - 1;
            if ((key == u"ODOC" && c.compare(u"ID", Qt::CaseInsensitive) == 0) ||
                (key == u"ODOC_D" && c.compare(u"MainID", Qt::CaseInsensitive) == 0))
                plan.mainIdColumn = int(target.size()) - 1;
        }
        plan.keepsGuid = key == u"DECL_G50" || key == u"DCL_CID";
        plan.mapsGuid = key == u"DECLADDR" || key == u"DCL_CIM";
        plan.order = ArchOrder(*t.schema);
        plan.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(dmsql::Table(t.table), target.join(u','), marks.join(u','));
        if (key == u"DECL")
            m_decl = plan;
        else
            m_tables.append(plan);
    }
    // Without a usable main table no declaration can be loaded, so the load stops here before
    // anything is changed.
    if (!m_decl.table.table)
        throw EZRNError(QStringLiteral("Таблица деклараций архива не подходит к базе данных."));
}

bool TArchLoader::Eds()
{
    return m_file.Any(QStringLiteral("EDS_IDS"));
}

// Copies the rows of one table for one declaration, rewriting the number, GUIDs and document
// identifiers on the way. GUIDs are changed only for a copy under a new number; document
// identifiers are mapped in every case, since the old ones may already be in use in this database.
void TArchLoader::LoadTable(const TArchLoadTable &t, const QString &nd, const QString &newNd)
{
    const bool renumbered = nd != newNd;
    dmsql::TValues bound;
    m_file.Read(t.table.name, t.columns, nd, t.order, [&](const QVariantList &row) {
        QVariantList values = row;
        const int ndColumn = int(t.columns.indexOf(QStringLiteral("ND")));
        if (ndColumn >= 0)
            values[ndColumn] = newNd;
        if (t.guidColumn >= 0) {
            const QString old = values[t.guidColumn].toString();
            if (t.keepsGuid && renumbered && !old.isEmpty()) {
                // the copy under a new number gets its own GUID, the old one remembered
                const QString fresh = NewGUIDString();
                m_guids.insert(old, fresh);
                values[t.guidColumn] = fresh;
            } else if (t.mapsGuid && m_guids.contains(old)) {
                values[t.guidColumn] = m_guids.value(old);
            }
        }
        // Both the documents and their detail rows go through the same map. Whichever mentions an
        // old identifier first gets the new number, and the other then finds it, so the link
        // between them holds. A null stays null.
        if (t.mainIdColumn >= 0 && !values[t.mainIdColumn].isNull())
            values[t.mainIdColumn] = m_ids->Map(values[t.mainIdColumn].toInt());
        bound.clear();
        for (int i = 0; i < values.size(); ++i)
            bound.append({QStringLiteral("P%1").arg(i), values[i]});
        try {
            dmsql::Exec(t.table.table, t.insert, bound);
        } catch (const std::exception &e) {
            // a row the database refuses is left out; the next one follows
            qWarning().noquote() << "archive row of" << t.table.name << "refused:" << dmsql::ErrorText(e);
        }
    });
}

// Moves marking rows from the old information tables to the marking tables for a declaration just
// loaded, then deletes them from the old place. It takes the number under which the declaration
// was stored, because its rows already carry that one.
void TArchLoader::ConvertMarks(const QString &nd)
{
    const struct
    {
        TcdsTable *info, *marks;
        bool npp;
    } pairs[] = {{dm->DCLDINFO, dm->DCLMarks, false}, {dm->kdtdinfo, dm->KDTMarks, true}};
    for (const auto &p : pairs) {
        if (!p.info || !p.marks || !dmsql::TableStands(p.info) || !dmsql::TableStands(p.marks))
            continue;
        const dmsql::TValues key{{QStringLiteral("ND"), nd},
                                 {QStringLiteral("NGR"), QStringLiteral("31")},
                                 {QStringLiteral("TYP"), QStringLiteral("13")}};
        const QString where = dmsql::Text(
            p.info, QStringLiteral(" WHERE %1 = :ND AND %2 = :NGR AND %3 = :TYP"), {"ND", "NGR", "TYP_NGR"});
        // the old marking's fields, in the order of the new one's
        QStringList from = {"G32", "TEXT1", "IND_TEXT", "TYP_IZM", "KOLVO"};
        QStringList to = {"G32", "ID", "CODE", "LEVEL", "AMOUNT"};
        QStringList order = {"G32", "UNIQ"};
        // The second pair of tables has one more key field. It is put in front of both lists,
        // which keeps the positions aligned.
        if (p.npp) {
            from.prepend(QStringLiteral("NPP"));
            to.prepend(QStringLiteral("NPP"));
            order.prepend(QStringLiteral("NPP"));
        }
        QStringList selected, ordered, inserted, marks;
        for (const QString &f : std::as_const(from))
            selected << dmsql::Column(p.info, f);
        for (const QString &f : std::as_const(order))
            ordered << dmsql::Column(p.info, f);
        inserted << dmsql::Column(p.marks, QStringLiteral("ND"));
        marks << QStringLiteral(":ND");
        for (const QString &f : std::as_const(to)) {
            inserted << dmsql::Column(p.marks, f);
            marks << u':' + f;
        }
        const QString select = QStringLiteral("SELECT %1 FROM %2")
                                   .arg(selected.join(QStringLiteral(", ")), dmsql::Table(p.info)) +
                               where + QStringLiteral(" ORDER BY ") + ordered.join(QStringLiteral(", "));
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(p.info, select, key);
        if (q->IsEmpty())
            continue;
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(dmsql::Table(p.marks), inserted.join(QStringLiteral(", ")),
                                        marks.join(QStringLiteral(", ")));
        for (q->First(); !q->Eof(); q->Next()) {
            // ND is bound separately because it is not among the selected fields; the others are
            // bound under the new column names, which are also the names of the marks in the
            // insert.
            dmsql::TValues v{{QStringLiteral("ND"), nd}};
            for (int f = 0; f < to.size(); ++f) {
                TField *field = q->Fields(f);
                v.append({to[f], field->IsNull() ? QVariant() : field->AsVariant()});
            }
            dmsql::Exec(p.marks, insert, v);
        }
        // Uses the same condition as the select, so the rows deleted are those just copied. It
        // comes after all inserts, and a failed insert throws before it is reached.
        dmsql::Exec(p.info, QStringLiteral("DELETE FROM ") + dmsql::Table(p.info) + where, key);
    }
}

// Loads one declaration as a unit: delete the old one if it is to be replaced, insert the main
// record, then the dependent tables, then convert the marks. An exception at any step leaves
// before Commit. A refused main record therefore fails the whole declaration, whereas a refused
// row of another table is only logged by LoadTable.
void TArchLoader::LoadOne(const QVariantMap &decl, const QString &nd, const QString &newNd, quint8 decision)
{
    dmsql::TWriteTransactions transaction;
    // Every planned table is announced before the first write, the main one included.
    transaction.Touch(m_decl.table.table);
    for (const TArchLoadTable &t : std::as_const(m_tables))
        transaction.Touch(t.table.table);
    if (decision == adReplace || decision == adReplaceAll || decision == adDeletedOnly) {
        if (!dm->LocateDecl(nd))
            throw EZRNError(QStringLiteral("Декларация %1 не найдена").arg(nd));
        dm->Decl->Delete(); // every row of it goes inside this transaction
    }
    // the main record
    dmsql::TValues values;
    for (int i = 0; i < m_decl.columns.size(); ++i) {
        const QString name = m_decl.columns[i].toUpper();
        // The map from Run has upper-case keys, hence the upper-case name.
        QVariant v = decl.value(name);
        // A copy under a new number cannot keep the fields derived from the old one. For a number
        // like 10/150324/A000123 the year is what follows the first four characters of the middle
        // part, "24". If the tail is "A000123" and the workplace is "A", VALNUM becomes 123. BLOCK
        // is emptied.
        if (newNd != nd) {
            const QString place = ListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"));
            if (name == u"ND")
                v = newNd;
            else if (name == u"PLACE")
                v = place;
            else if (name == u"YEAR")
                v = newNd.section(u'/', 1, 1).mid(4);
            else if (name == u"VALNUM")
                v = DocNumberTail(newNd, false).mid(place.size()).toInt();
            else if (name == u"BLOCK")
                v = QVariant();
        }
        values.append({QStringLiteral("P%1").arg(i), v});
    }
    dmsql::Exec(m_decl.table.table, m_decl.insert, values);
    for (const TArchLoadTable &t : std::as_const(m_tables)) {
        try {
            LoadTable(t, nd, newNd);
        } catch (const std::exception &e) {
            // The error is thrown again with the table's name added, so that the warning shown to
            // the user tells where the load stopped.
            throw EZRNError(dmsql::ErrorText(e) + u' ' + t.table.name);
        }
    }
    ConvertMarks(newNd);
    transaction.Commit();
}

// Reads the main records, lets the caller pick among them, then decides and loads one by one. Each
// declaration has its own transaction, so a failure or a later cancel leaves those already loaded
// in place.
TDeclArchiveLoad TArchLoader::Run()
{
    TDeclArchiveLoad result;
    Plan();
    // the archive's declarations, in its order
    QList<QVariantMap> decls;
    const QStringList all = ArchColumns(*m_decl.table.schema, true);
    QStringList readable;
    QSet<QString> archiveColumns;
    for (const QString &c : m_file.Columns(QStringLiteral("DECL")))
        archiveColumns.insert(c.toUpper());
    // Read with every stored column the archive has, counters included, unlike the insert plan;
    // LoadOne takes from the map only what it needs.
    for (const QString &c : all)
        if (archiveColumns.contains(c.toUpper()))
            readable << c;
    m_file.Read(QStringLiteral("DECL"), readable, QVariant(), {}, [&](const QVariantList &row) {
        QVariantMap map;
        for (int i = 0; i < readable.size(); ++i)
            map.insert(readable[i].toUpper(), row.value(i));
        // Records without a number are dropped, since nothing else could be found by it.
        if (!map.value(QStringLiteral("ND")).toString().isEmpty())
            decls.append(map);
    });
    // Without a selection hook, every declaration of the archive is taken.
    QStringList taken;
    for (const QVariantMap &d : std::as_const(decls))
        taken << d.value(QStringLiteral("ND")).toString();
    if (m_hooks.SelectDecls) {
        // A dataset in memory for the selection, limited to those of the listed columns that the
        // archive has. All are text fields, so any archived type can be shown, and nulls are left
        // unset.
        TDataSet pick;
        const char *shown[] = {"ND", "ABBR", "G011", "G012", "G05", "G542", "G07", "G022", "G082"};
        QStringList fields;
        for (const char *f : shown)
            if (archiveColumns.contains(QLatin1String(f))) {
                pick.FieldDefs().Add(QLatin1String(f), ftString, 255);
                fields << QLatin1String(f);
            }
        pick.CreateDataSet();
        for (const QVariantMap &d : std::as_const(decls)) {
            pick.Append();
            for (const QString &f : std::as_const(fields))
                if (!d.value(f).isNull())
                    pick.FieldByName(f)->SetAsString(d.value(f).toString());
            pick.Post();
        }
        pick.First();
        taken = m_hooks.SelectDecls(&pick);
    }
    // Nothing chosen means nothing done: the result goes back as it was constructed.
    if (taken.isEmpty())
        return result;
    const bool eds = Eds();
    TNDActLoadArch act(m_mode, taken.size() > 1);
    // One map serves the whole load. Starting a new one for each declaration would give out the
    // same identifiers again.
    m_ids = std::make_unique<TODocIdMap>(dm->GetNextODocId());
    // The maximum counts all declarations of the archive, and the loop steps for the unselected
    // ones too, so the two agree.
    ArchBegin(m_hooks, QStringLiteral("Загрузка из архива:"), int(decls.size()));
    const auto end = qScopeGuard([this] { ArchEnd(m_hooks); });
    result.visited = 0;
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    for (const QVariantMap &d : std::as_const(decls)) {
        ++result.visited;
        ArchStep(m_hooks);
        const QString nd = d.value(QStringLiteral("ND")).toString();
        if (!taken.contains(nd))
            continue;
        const quint8 decision = act.Decide(nd, eds);
        // Cancel ends the whole load, not just this declaration, and it is not counted in added or
        // other.
        if (decision == adCancel)
            break;
        // Counted before the attempt: other covers replaced, copied and skipped declarations. The
        // handlers below take the count back when the load fails.
        if (decision == adNew || decision == adDeletedOnly)
            ++result.added;
        else
            ++result.other;
        if (decision == adSkip || decision == adSkipAll)
            continue;
        QString newNd = nd;
        if (decision == adAdd || decision == adAddAll) {
            // The outer lock is overridden only while the next number is generated, and the guard
            // restores it at the end of this block, before LoadOne runs.
            dm->PushChangeLock(false);
            const auto back = qScopeGuard([] { dm->PopChangeLock(); });
            newNd = GenerateNextND();
        }
        try {
            LoadOne(d, nd, newNd, decision);
            // The number remembered is the one stored in the database, so for a copy it is the new
            // one.
            result.loaded << newNd;
        } catch (const EAbort &) {
            // the deletion has shown its message; nothing of this declaration changed
            --(decision == adNew || decision == adDeletedOnly ? result.added : result.other);
        } catch (const std::exception &e) {
            --(decision == adNew || decision == adDeletedOnly ? result.added : result.other);
            Warn(QStringLiteral("Декларация %1 не загружена: %2").arg(nd, dmsql::ErrorText(e)));
        }
        // the client tables follow what the database holds now
        if (dm->Decl->Active())
            dm->Decl->Reload();
    }
    // Leaves the user on the first declaration loaded.
    if (!result.loaded.isEmpty())
        dm->LocateDecl(result.loaded.first());
    return result;
}

} // namespace

TDeclArchiveLoad LoadDeclArchive(const QString &file, int mode, const TDeclArchiveHooks &hooks)
{
    // The type is judged by the file's extension alone, in any letter case, and before the data
    // module is looked at.
    if (QFileInfo(file).suffix().compare(u"ZRNZ", Qt::CaseInsensitive) == 0)
        throw ENotImplemented(QStringLiteral("Загрузка из данного типа архивов пока не реализована."));
    if (!dm)
        return {};
    TArchLoader loader(file, mode, hooks);
    return loader.Run();
}

// --- the journals' copies -------------------------------------------------------------

namespace {

// The values of the source's record into the target's fields of the same names.
void ArchCopyRecord(TDataSet *source, TDataSet *target)
{
    // Driven by the target's fields: those without a counterpart in the source are left as they
    // are, and source fields unknown to the target are ignored. Read-only fields and counters are
    // skipped, so the target sets its own counter values.
    for (int i = 0; i < target->FieldCount(); ++i) {
        TField *to = target->Fields(i);
        if (to->ReadOnly() || to->DataType() == ftAutoInc)
            continue;
        TField *from = source->FindField(to->FieldName());
        if (from)
            to->SetAsVariant(from->IsNull() ? QVariant() : from->AsVariant());
    }
}

} // namespace

// Creates a copy of the table in the exchange database and fills it with the chosen rows. The
// source table is borrowed for this: its master link, range, index and position are changed during
// the walk and put back afterwards.
void CopyTableToExchange(TZRNAlias *exchange, TcdsTable *table, bool createOnly,
                         const QVariantList &rangeValues, const QString &indexFields)
{
    if (!table->Active())
        table->Open();
    const std::unique_ptr<TcdsTable> copy = table->CloneToAlias(exchange, true);
    if (!copy)
        throw EZRNError(QStringLiteral("Таблица %1 не создана в базе обмена").arg(table->TableName));
    if (createOnly)
        return;
    copy->Open();
    const auto closeCopy = qScopeGuard([&copy] { copy->Close(); });
    // For tables with this tag the copy is created and opened but gets no rows.
    if (table->Tag() == 10001)
        return;
    // The state must be read before anything below changes it, because the guard restores from
    // these values, also when a row fails.
    const QString masterFields = table->MasterFields();
    TDataSource *master = table->MasterSource();
    const TBookmark bookmark = table->GetBookmark();
    const QString index = table->IndexFieldNames();
    table->DisableControls();
    const auto back = qScopeGuard([&] {
        table->CancelRange();
        table->SetIndexFieldNames(index);
        table->SetMasterSource(master);
        table->SetMasterFields(masterFields);
        table->EnableControls();
        try {
            table->GotoBookmark(bookmark);
        } catch (const std::exception &) {
            // the row it stood on may be gone: the position stays where it is
        }
    });
    // Detached from its master, the table is no longer limited to the rows of the current master
    // record.
    table->SetMasterSource(nullptr);
    table->CancelRange();
    // The index is set before the range because the range values apply to its fields in order. The
    // same values serve as start and end, so only rows equal to them are walked; with no values
    // the whole table is copied.
    table->SetIndexFieldNames(indexFields);
    if (!rangeValues.isEmpty())
        table->SetRange(rangeValues, rangeValues);
    for (table->First(); !table->Eof(); table->Next()) {
        copy->Append();
        ArchCopyRecord(table, copy.get());
        copy->Post();
    }
}

// Appends the exchange copy's rows to the table. Existing rows are not removed first.
void CopyExchangeToTable(TZRNAlias *exchange, TcdsTable *table,
                         const std::function<void(TDataSet *, bool &accept)> &filter,
                         const QString &filterText)
{
    // Decides how the table is left: one that was closed is closed again, and one that was open
    // returns to its former row.
    const bool active = table->Active();
    if (!active)
        table->Open();
    const TBookmark bookmark = table->GetBookmark();
    table->DisableControls();
    // The change lock is held for the whole copy, and the guard releases it even when the copy
    // cannot be found.
    if (dm)
        dm->PushChangeLock(true);
    const auto back = qScopeGuard([&] {
        if (dm)
            dm->PopChangeLock();
        if (!active)
            table->Close();
        table->EnableControls();
        if (active) {
            try {
                table->GotoBookmark(bookmark);
            } catch (const std::exception &) {
                // the position stays where the copy left it
            }
        }
    });
    const std::unique_ptr<TcdsTable> copy = table->CloneToAlias(exchange, false);
    if (!copy)
        throw EZRNError(QStringLiteral("Таблица %1 не найдена в базе обмена").arg(table->TableName));
    copy->Open();
    // The function takes precedence: the filter text is used only when no function is given.
    if (filter) {
        copy->OnFilterRecord = filter;
        copy->SetFiltered(true);
    } else if (!filterText.isEmpty()) {
        copy->SetFilter(filterText);
        copy->SetFiltered(true);
    }
    for (copy->First(); !copy->Eof(); copy->Next()) {
        table->Append();
        ArchCopyRecord(copy.get(), table);
        try {
            table->Post();
        } catch (const std::exception &) {
            // A row that the table refuses is dropped, and Cancel takes the table out of insert
            // mode so that the next Append starts clean. The remaining rows are still copied.
            table->Cancel();
        }
    }
    copy->Close();
}
