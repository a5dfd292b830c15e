// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/invtemplates.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

namespace {

// The settings key that both MarkedTemplateName and SetMarkedTemplateName use. It is stored text,
// so changing it here would leave a mark saved earlier unread.
const QString s_invMarkSetting = QStringLiteral("ШаблонОписи");

struct TInvLine
{
    int section = 0;
    int rec = 0;
};

// Finds the stored structure of opis_d, which the copy, export and import routines use for their
// column lists. The reference points into the declaration schema itself, so callers must not keep
// a changed version of it. A missing dataset raises an error, so the callers need no null check.
const TSchemaTable &InvLinesSchema()
{
    const TSchemaTable *t =
        TSchema::Declaration().FindDataset(QStringLiteral("opis_d"), QStringLiteral("dd"));
    if (!t)
        throw EZRNError(QStringLiteral("The structure of the template lines is missing"));
    return *t;
}

// Columns that are not stored are left out, because they cannot be named in an INSERT or SELECT.
// The names keep schema order, and UnloadTemplates relies on one fixed order for its select, its
// insert and its row values.
QStringList InvStoredColumns()
{
    QStringList names;
    for (const TSchemaColumn &c : InvLinesSchema().columns)
        if (c.Stored())
            names.append(c.name);
    return names;
}

// The routines below change rows through SQL, past the open datasets, so an open table has to be
// read again to show them. A closed table stays closed.
void InvRefresh(TcdsTable *table)
{
    if (table->Active())
        table->Refresh();
}

// The lines of a section of the template in key order.
QList<int> InvSectionLines(int ex, const QString &name, int section)
{
    // The ascending order matters to the callers: they derive new numbers from a line's position
    // in this list. A line parked at -1 comes back too, ahead of the positive numbers.
    TcdsTable *t = dd->opis_d;
    QList<int> recs;
    std::unique_ptr<TcdsQuery> q = dmsql::Open(
        t,
        dmsql::Text(
            t, QStringLiteral("SELECT %4 FROM %0 WHERE %1 = :EX AND %2 = :NAME AND %3 = :RAZDEL ORDER BY %4"),
            {"Ex", "Name", "LRazdel", "LRec"}),
        {{QStringLiteral("EX"), ex}, {QStringLiteral("NAME"), name}, {QStringLiteral("RAZDEL"), section}});
    for (; !q->Eof(); q->Next())
        recs.append(q->Fields(0)->AsInteger());
    return recs;
}

// Gives the lines of one section their new numbers (old -> new) in one
// transaction: first parked below zero, then set, so that the unique key
// never sees two lines on one number.
void InvApplyNumbers(int ex, const QString &name, int section, const QList<QPair<int, int>> &moves)
{
    // Lines that keep their number are dropped, so a section already in order costs no transaction
    // and no update.
    QList<QPair<int, int>> changed;
    for (const auto &m : moves)
        if (m.first != m.second)
            changed.append(m);
    if (changed.isEmpty())
        return;
    TcdsTable *t = dd->opis_d;
    TcdsTransaction transaction(t);
    // The first pass works line by line. A line going from 3 to 4 is parked at -10004, which frees
    // 3 while 4 may still be held by a line not yet parked. Setting 4 directly could collide with
    // that line on the unique key.
    const QString park = dmsql::Text(
        t,
        QStringLiteral(
            "UPDATE %0 SET %4 = :PARKED WHERE %1 = :EX AND %2 = :NAME AND %3 = :RAZDEL AND %4 = :OLD"),
        {"Ex", "Name", "LRazdel", "LRec"});
    const dmsql::TValues key{
        {QStringLiteral("EX"), ex}, {QStringLiteral("NAME"), name}, {QStringLiteral("RAZDEL"), section}};
    // parked numbers lie below every number a line may stand on (-1 included)
    for (const auto &m : std::as_const(changed))
        dmsql::Exec(t, park,
                    key + dmsql::TValues{{QStringLiteral("PARKED"), -10000 - m.second},
                                         {QStringLiteral("OLD"), m.first}});
    // One statement brings back all the parked lines, since -10000 - (-10004) = 4 undoes the
    // parking formula. The condition <= -10000 keeps it off the lines that were not parked. By now
    // every old number in the move list is free, so the new ones collide only if the list itself
    // gives a number held by a line outside it.
    dmsql::Exec(t,
                dmsql::Text(t,
                            QStringLiteral("UPDATE %0 SET %4 = -10000 - %4 WHERE %1 = :EX AND %2 = :NAME AND "
                                           "%3 = :RAZDEL AND %4 <= -10000"),
                            {"Ex", "Name", "LRazdel", "LRec"}),
                key);
    transaction.Commit();
}

// The quoted names of the table's columns, joined by commas.
QString InvColumnList(const TcdsTable *table, const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(dmsql::Column(table, c));
    return quoted.join(QStringLiteral(", "));
}

// "INSERT INTO table (columns) VALUES (:P0, :P1, ...)".
QString InvInsertText(const TcdsTable *table, const QStringList &columns)
{
    // Parameters are named by position, so the value for columns[i] must be bound as P followed by
    // i. For Ex, Name, LRec the marks are :P0, :P1, :P2. Callers have to build their value lists
    // in the same order as the columns they pass.
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral(":P%1").arg(i));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(dmsql::Table(table), InvColumnList(table, columns), marks.join(QStringLiteral(", ")));
}

QString InvInstallationError()
{
    return QStringLiteral("Внимание! Ошибка установки программы. Выполниет полное обновление!");
}

// Copies the lines of (ex, name) under the user template `target` in the
// open transaction.
void InvCopyLines(int ex, const QString &name, const QString &target)
{
    // The rows are copied inside the database by one INSERT ... SELECT. Only Ex and Name are
    // replaced; section and line numbers come over unchanged, so the copy keeps the order of its
    // source. The caller commits and refreshes.
    TcdsTable *t = dd->opis_d;
    QStringList columns = InvStoredColumns();
    // The two key columns are supplied as parameters, so they must not be in this list as well, or
    // the INSERT would name them twice. The comparison ignores case so that the schema's spelling
    // does not matter.
    QStringList rest;
    for (const QString &c : std::as_const(columns))
        if (c.compare(QStringLiteral("Ex"), Qt::CaseInsensitive) != 0 &&
            c.compare(QStringLiteral("Name"), Qt::CaseInsensitive) != 0)
            rest.append(c);
    const QString sql =
        QStringLiteral(
            "INSERT INTO %1 (%2, %3) SELECT :NEWEX, :NEWNAME, %3 FROM %1 WHERE %4 = :EX AND %5 = :NAME")
            .arg(dmsql::Table(t), InvColumnList(t, {QStringLiteral("Ex"), QStringLiteral("Name")}),
                 InvColumnList(t, rest), dmsql::Column(t, QStringLiteral("Ex")),
                 dmsql::Column(t, QStringLiteral("Name")));
    dmsql::Exec(t, sql,
                {{QStringLiteral("NEWEX"), InvTemplateUserEx},
                 {QStringLiteral("NEWNAME"), target},
                 {QStringLiteral("EX"), ex},
                 {QStringLiteral("NAME"), name}});
}

} // namespace

QString MarkedTemplateName()
{
    return ListValue(ProgramSettings(), s_invMarkSetting);
}

void SetMarkedTemplateName(const QString &name)
{
    SetListValue(ProgramSettings(), s_invMarkSetting, name);
}

QString &ChosenTemplateName()
{
    // Lives as long as the process and starts empty. Callers read and assign it through the
    // reference, and nothing here writes it to the settings, unlike the marked name.
    static QString s_chosen;
    return s_chosen;
}

bool TemplateExists(int ex, const QString &name)
{
    TcdsTable *t = dd->opis_s;
    // Looks in the header table only, so a template counts as existing even when it has no lines.
    return dmsql::Scalar(t,
                         dmsql::Text(t,
                                     QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :EX AND %2 = :NAME"),
                                     {"Ex", "Name"}),
                         {{QStringLiteral("EX"), ex}, {QStringLiteral("NAME"), name}})
               .toInt() > 0;
}

QStringList TemplateNames(int ex)
{
    TcdsTable *t = dd->opis_s;
    QStringList names;
    std::unique_ptr<TcdsQuery> q = dmsql::Open(
        t, dmsql::Text(t, QStringLiteral("SELECT %2 FROM %0 WHERE %1 = :EX ORDER BY %2"), {"Ex", "Name"}),
        {{QStringLiteral("EX"), ex}});
    for (; !q->Eof(); q->Next())
        names.append(q->Fields(0)->AsString());
    return names;
}

QString NewTemplateName()
{
    QString name;
    // Counting starts at 1 each time, so gaps are filled: with numbers 1 and 3 taken, the new
    // template gets 2. Only user templates are checked.
    for (int n = 1;; ++n) {
        name = QStringLiteral("%1 - %2").arg(QStringLiteral("Новый шаблон")).arg(n);
        if (!TemplateExists(InvTemplateUserEx, name))
            break;
    }
    // The header row goes in through the dataset, which is opened if needed and stays open,
    // standing on the new row. The callers add the lines afterwards under the returned name.
    TcdsTable *s = dd->opis_s;
    if (!s->Active())
        s->Open();
    s->Append();
    s->FieldByName(QStringLiteral("Ex"))->SetAsInteger(InvTemplateUserEx);
    s->FieldByName(QStringLiteral("Name"))->SetAsString(name);
    s->Post();
    return name;
}

QString CopyTemplate(const QString &name, int ex)
{
    // Checked before NewTemplateName, so that a missing source does not leave a new, empty
    // template behind.
    if (!TemplateExists(ex, name))
        throw EZRNError(InvInstallationError());
    // This posts the header row before the transaction opens; the transaction below covers the
    // lines.
    const QString target = NewTemplateName();
    {
        TcdsTransaction transaction(dd->opis_d);
        InvCopyLines(ex, name, target);
        transaction.Commit();
    }
    InvRefresh(dd->opis_d);
    return target;
}

QString CreateTemplateFromInventory()
{
    TcdsTable *opis = dm->Opis;
    if (!opis->Active())
        opis->Open();
    // Tested before a name is taken, because NewTemplateName already stores a row.
    if (opis->IsEmpty())
        return QString();
    const QString target = NewTemplateName();
    TcdsTable *t = dd->opis_d;
    // the inventory's own columns go under the same names, typ, Npp and Docs under their own
    static const char *const s_same[] = {"G40",   "G441",   "G442",  "G443",     "LSTATDOC",  "LKOL",
                                         "LPRIM", "DGoods", "DOCID", "LFRMPRED", "DOCIDTYPE", "Nums"};
    QList<QPair<QString, QString>> pairs{{QStringLiteral("typ"), QStringLiteral("LRazdel")},
                                         {QStringLiteral("Npp"), QStringLiteral("LRec")},
                                         {QStringLiteral("Docs"), QStringLiteral("G444")}};
    for (const char *c : s_same)
        pairs.append({QLatin1String(c), QLatin1String(c)});
    QStringList columns{QStringLiteral("Ex"), QStringLiteral("Name")};
    QList<QPair<QString, QString>> used;
    // A pair is used only when the inventory has the source field and opis_d has the target
    // column. `used` and `columns` grow together, with columns two entries ahead because of Ex and
    // Name.
    for (const auto &p : std::as_const(pairs))
        if (opis->FindField(p.first) && dmsql::HasColumn(t, p.second)) {
            used.append(p);
            columns.append(p.second);
        }
    const QString sql = InvInsertText(t, columns);
    opis->DisableControls();
    const TBookmark at = opis->GetBookmark();
    // Puts the inventory back on the user's row and turns its controls on again, also when an
    // insert throws. The controls are off during the scan so that bound windows do not follow each
    // row.
    const auto back = qScopeGuard([&] {
        opis->GotoBookmark(at);
        opis->EnableControls();
    });
    {
        TcdsTransaction transaction(t);
        for (opis->First(); !opis->Eof(); opis->Next()) {
            dmsql::TValues values{{QStringLiteral("P0"), InvTemplateUserEx}, {QStringLiteral("P1"), target}};
            for (int i = 0; i < used.size(); ++i) {
                TField *f = opis->FieldByName(used[i].first);
                // The offset of 2 skips P0 and P1, which hold Ex and Name: used[0] is bound as P2,
                // matching columns[2]. A null field is passed as an empty variant, so it does not
                // depend on how the field converts null.
                values.append({QStringLiteral("P%1").arg(i + 2), f->IsNull() ? QVariant() : f->AsVariant()});
            }
            dmsql::Exec(t, sql, values);
        }
        transaction.Commit();
    }
    InvRefresh(t);
    return target;
}

bool RenameTemplate(const QString &oldName, const QString &newName)
{
    // The unchanged name has to be caught here, since the check below would find the template
    // itself and warn that the name is taken.
    if (newName.isEmpty() || newName == oldName)
        return false;
    if (TemplateExists(InvTemplateUserEx, newName)) {
        ShowWarningMsg(QStringLiteral("Такое наименование уже имеется в базе!"));
        return false;
    }
    const dmsql::TValues values{{QStringLiteral("NEWNAME"), newName},
                                {QStringLiteral("EX"), InvTemplateUserEx},
                                {QStringLiteral("OLDNAME"), oldName}};
    {
        TcdsTransaction transaction(dd->opis_s);
        // Lines belong to their template only through Ex and Name, so both tables must change in
        // the same transaction. Otherwise a failure between the two updates would part the lines
        // from their header.
        for (TcdsTable *t : {dd->opis_s, dd->opis_d})
            dmsql::Exec(
                t,
                dmsql::Text(t, QStringLiteral("UPDATE %0 SET %2 = :NEWNAME WHERE %1 = :EX AND %2 = :OLDNAME"),
                            {"Ex", "Name"}),
                values);
        transaction.Commit();
    }
    // The setting holds the template's name, so it would point at nothing after the rename unless
    // it is moved along.
    if (MarkedTemplateName() == oldName)
        SetMarkedTemplateName(newName);
    InvRefresh(dd->opis_s);
    dd->opis_s->Locate(QStringLiteral("Ex;Name"), QVariantList{InvTemplateUserEx, newName}, {});
    InvRefresh(dd->opis_d);
    return true;
}

int UnloadTemplates(const QString &fileName, const QStringList &names)
{
    if (QFile::exists(fileName) && !QFile::remove(fileName))
        throw EZRNError(QStringLiteral("Невозможно удалить файл:\r\n%1").arg(fileName));
    // The file gets the lines table alone, created from the program's own schema. The header rows
    // are not written; LoadTemplates makes them again from the Ex and Name of the lines.
    const TSchemaTable &schema = InvLinesSchema();
    const QStringList columns = InvStoredColumns();
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection file(fileName, options);
    for (const QString &statement : SchemaCreateStatements(schema, file.Dialect()))
        file.Execute(statement);
    QStringList quoted, marks;
    for (const QString &c : columns) {
        quoted.append(file.Dialect().QuoteIdentifier(c));
        marks.append(QStringLiteral("?"));
    }
    const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                               .arg(file.Dialect().QuoteIdentifier(schema.name),
                                    quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    TcdsTable *t = dd->opis_d;
    // The column list is joined on outside dmsql::Text, so the %1 to %4 of the tail count only the
    // four names given there. Field i of the result is columns[i], as the insert expects.
    const QString select =
        QStringLiteral("SELECT ") + InvColumnList(t, columns) +
        dmsql::Text(t, QStringLiteral(" FROM %0 WHERE %1 = :EX AND %2 = :NAME ORDER BY %3, %4"),
                    {"Ex", "Name", "LRazdel", "LRec"});
    file.Begin();
    // Any failure takes back all the lines written so far and goes on to the caller. The file and
    // its empty table remain, as they were created before Begin.
    try {
        for (const QString &name : names) {
            std::unique_ptr<TcdsQuery> q = dmsql::Open(
                t, select, {{QStringLiteral("EX"), InvTemplateUserEx}, {QStringLiteral("NAME"), name}});
            for (; !q->Eof(); q->Next()) {
                QVariantList row;
                for (int i = 0; i < columns.size(); ++i) {
                    TField *f = q->Fields(i);
                    row.append(f->IsNull() ? QVariant() : f->AsVariant());
                }
                file.Execute(insert, row);
            }
        }
        file.Commit();
    } catch (...) {
        file.Rollback();
        throw;
    }
    return int(names.size());
}

QStringList LoadTemplates(const QString &fileName)
{
    if (!QFile::exists(fileName))
        throw EZRNError(QStringLiteral("Файл не найден:\r\n%1").arg(fileName));
    const TSchemaTable &schema = InvLinesSchema();
    TSqliteOpenOptions options;
    options.readOnly = true;
    TSqliteConnection file(fileName, options);
    const QStringList present = file.TableColumns(schema.name);
    if (present.isEmpty())
        throw EZRNError(QStringLiteral("В файле %1 нет шаблонов описи").arg(fileName));
    // the columns both sides know, Ex and Name first
    QStringList columns{QStringLiteral("Ex"), QStringLiteral("Name")};
    // Runs parallel to `columns`: the schema entry of each column, needed later for its type. Ex
    // and Name get null because they need no date conversion.
    QList<const TSchemaColumn *> kinds{nullptr, nullptr};
    // Taking only columns known to both sides lets a file with a different set of columns load:
    // its extra columns are ignored, and those it lacks are not named in the insert.
    for (const TSchemaColumn &c : schema.columns) {
        if (!c.Stored() || columns.contains(c.name, Qt::CaseInsensitive) ||
            !present.contains(c.name, Qt::CaseInsensitive))
            continue;
        columns.append(c.name);
        kinds.append(&c);
    }
    QStringList quoted;
    for (const QString &c : std::as_const(columns))
        quoted.append(file.Dialect().QuoteIdentifier(c));
    QList<QVariantList> rows;
    // The order by Ex and Name brings the lines of one template together, which the loop below
    // depends on to see where a template begins. All rows are held in memory before the first
    // write.
    file.Query(QStringLiteral("select %1 from %2 order by %3, %4, %5, %6")
                   .arg(quoted.join(QStringLiteral(", ")), file.Dialect().QuoteIdentifier(schema.name),
                        quoted[0], quoted[1], file.Dialect().QuoteIdentifier(QStringLiteral("LRazdel")),
                        file.Dialect().QuoteIdentifier(QStringLiteral("LRec"))),
               {}, [&rows](const QVariantList &row) { rows.append(row); });

    TcdsTable *t = dd->opis_d;
    const QString insert = InvInsertText(t, columns);
    TcdsTable *s = dd->opis_s;
    const QString insertTemplate =
        dmsql::Text(s, QStringLiteral("INSERT INTO %0 (%1, %2) VALUES (:EX, :NAME)"), {"Ex", "Name"});
    QStringList loaded;
    bool haveCurrent = false, skipping = false;
    QString current;
    TcdsTransaction transaction(t);
    for (const QVariantList &row : std::as_const(rows)) {
        const QString name = row.value(1).toString();
        // The first row of a template decides for the whole group: the header is inserted or the
        // template is reported once. The later rows then follow `skipping`. haveCurrent makes the
        // first row start a group even if its name is empty.
        if (!haveCurrent || name != current) {
            haveCurrent = true;
            current = name;
            skipping = TemplateExists(row.value(0).toInt(), name);
            if (!skipping) {
                // A header that cannot be inserted is treated like a taken name, so the remaining
                // templates still load.
                try {
                    dmsql::Exec(s, insertTemplate,
                                {{QStringLiteral("EX"), row.value(0)}, {QStringLiteral("NAME"), name}});
                } catch (const std::exception &) {
                    skipping = true;
                }
            }
            if (skipping) {
                ShowErrorMsg(
                    QStringLiteral("Ошибка загрузки шаблона <%1>.\r\nВозможно шаблон с эти именем уже есть "
                                   "в списке!")
                        .arg(name));
                continue;
            }
            loaded.append(name);
        } else if (skipping) {
            continue;
        }
        dmsql::TValues values;
        for (int i = 0; i < columns.size(); ++i) {
            QVariant v = row.value(i);
            const TSchemaColumn *c = kinds.value(i);
            // The exchange file may give dates as text, which is turned into a date value before
            // it goes into the declaration database. Values of other types pass as they are.
            if (c && (c->type == ftDate || c->type == ftDateTime) && v.typeId() == QMetaType::QString)
                v = file.Dialect().DateFromText(v.toString());
            values.append({QStringLiteral("P%1").arg(i), v});
        }
        dmsql::Exec(t, insert, values);
    }
    transaction.Commit();
    InvRefresh(s);
    InvRefresh(t);
    return loaded;
}

void RenumberTemplateSections(int ex, const QString &name)
{
    // Each section is renumbered in a transaction of its own. Lines standing at 2, 5 and 9 become
    // 1, 2 and 3.
    for (int section = 1; section <= 3; ++section) {
        const QList<int> recs = InvSectionLines(ex, name, section);
        QList<QPair<int, int>> moves;
        for (int i = 0; i < recs.size(); ++i)
            moves.append({recs[i], i + 1});
        InvApplyNumbers(ex, name, section, moves);
    }
}

void MoveTemplateLine(int ex, const QString &name, int section, int from, int to)
{
    QList<int> others = InvSectionLines(ex, name, section);
    // The moving line is parked at -1, so it is taken out here and gets its number last.
    others.removeAll(-1);
    QList<QPair<int, int>> moves;
    // Moving down: the others are counted up, skipping `to`. With five lines, from 2 to 4, the
    // others 1, 3, 4, 5 become 1, 2, 3, 5, and the parked line takes 4.
    if (from < to) {
        int n = 0;
        for (int rec : std::as_const(others)) {
            if (++n == to)
                ++n;
            moves.append({rec, n});
        }
    } else {
        int n = int(others.size()) + 1;
        for (auto it = others.crbegin(); it != others.crend(); ++it) {
            if (n == to)
                --n;
            moves.append({*it, n--});
        }
    }
    // `to` is used as given, without a range check, so the caller must keep it between 1 and the
    // line count.
    moves.append({-1, to});
    InvApplyNumbers(ex, name, section, moves);
}

int MakeRoomForTemplateLine(int ex, const QString &name, int section, int at)
{
    const QList<int> recs = InvSectionLines(ex, name, section);
    if (recs.isEmpty())
        return 1;
    QList<QPair<int, int>> moves;
    for (int rec : recs)
        if (rec >= at)
            moves.append({rec, rec + 1});
    InvApplyNumbers(ex, name, section, moves);
    // With three lines, `at` 9 moves nothing and answers 4, the next number at the end; `at` 0
    // moves all of them and answers 1. This presumes lines numbered from 1 without gaps, as
    // RenumberTemplateSections leaves them.
    return qBound(1, at, int(recs.size()) + 1);
}
