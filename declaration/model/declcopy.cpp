// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/declcopy.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QVariantMap>

namespace {

using TCopyRow = QHash<QString, QVariant>; // upper-case column name -> value

// Answers null both for a null dataset and for a column it lacks, which lets the helpers below
// pass over a table or layout without that field.
TField *DeclCopyField(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

QString DeclCopyText(TDataSet *table, const char *name)
{
    // A missing table, a missing field and a null value give the same empty text, so a caller
    // cannot tell them apart.
    TField *f = DeclCopyField(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

void DeclCopyClear(TDataSet *table, const char *name)
{
    TField *f = DeclCopyField(table, name);
    // A field that is null already is left before EditIfBrowsing, so the record does not enter the
    // edit state for nothing.
    if (!f || f->IsNull())
        return;
    EditIfBrowsing(table);
    f->Clear();
}

void DeclCopySetText(TDataSet *table, const char *name, const QString &text)
{
    if (TField *f = DeclCopyField(table, name))
        SetFieldValueIfChanged(f, text);
}

// The data values of the current record (auto-increment fields left out).
QVariantMap DeclCopyRecord(TDataSet *table)
{
    QVariantMap values;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        // Nulls stay out of the map, and so do fields that are not stored data. A later
        // DeclCopyAssign therefore leaves such fields as the new record has them and does not
        // overwrite them with null.
        if (f->FieldKind() == fkData && !IsAutoIncField(f) && !f->IsNull())
            values.insert(f->FieldName(), f->AsVariant());
    }
    return values;
}

// Works on a record already in insert or edit state. A name the table does not have is skipped, so
// the map may come from a wider record.
void DeclCopyAssign(TDataSet *table, const QVariantMap &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (TField *f = table->FindField(it.key()); f && f->FieldKind() == fkData)
            f->SetAsVariant(it.value());
}

// Raises for a table the schema does not describe, so the callers can use the reference without a
// check.
const TSchemaTable &DeclCopySchema(const TcdsTable *table)
{
    const TSchemaTable *st = TSchema::Declaration().FindTable(table->TableName);
    if (!st)
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" не описана в структуре базы данных").arg(table->TableName));
    return *st;
}

// A one-record scratch dataset with the table's fields, for the rules that
// work on a record (field defaults, clearing) over rows copied by statements.
class TDeclCopyScratch
{
public:
    // Load and Store work as a pair on an in-memory dataset: Load appends a record and leaves it
    // open for changes, Store takes the values back and drops the record. Nothing reaches the
    // database through it.
    explicit TDeclCopyScratch(const TSchemaTable &st) : Keys(st.KeyFields())
    {
        m_set.FieldDefs() = SchemaFieldDefs(st);
        m_set.CreateDataSet();
    }
    TDataSet *Load(const TCopyRow &row)
    {
        m_set.Append();
        for (int i = 0; i < m_set.FieldCount(); ++i) {
            TField *f = m_set.Fields(i);
            const QVariant v = row.value(f->FieldName().toUpper());
            // A null is not set, so the field stays as Append left it. The dataset handed out
            // belongs to the scratch object and must not outlive it.
            if (!v.isNull())
                f->SetAsVariant(v);
        }
        return &m_set;
    }
    void Store(TCopyRow &row)
    {
        for (int i = 0; i < m_set.FieldCount(); ++i) {
            TField *f = m_set.Fields(i);
            const QString name = f->FieldName().toUpper();
            // Writes back just the columns the row came with, so a field known to the scratch
            // dataset alone adds nothing to the row. A caller that wants a column back has to put
            // it into the row first, with a null value if need be, as OneGoodsItem does.
            if (row.contains(name))
                row.insert(name, f->IsNull() ? QVariant() : f->AsVariant());
        }
        // Dropping the record leaves the dataset empty for the next Load; Store must therefore run
        // even when the row is refused.
        m_set.Cancel();
    }

    const QStringList Keys; // the table's keys, which the copy's rules leave alone

private:
    TDataSet m_set;
};

// The "no" of a flag column: false for a Boolean one, "False" for a text.
QVariant DeclCopyFalse(const TcdsTable *table, const QString &column)
{
    // A column the schema does not know is treated like a text one.
    const TSchemaColumn *c = DeclCopySchema(table).FindColumn(column);
    return c && c->type == ftBoolean ? QVariant(false) : QVariant(QStringLiteral("False"));
}

// After a rollback: the table read again, its refused changes dropped.
void DeclCopyReopen(TcdsTable *t)
{
    if (!t || !t->Active())
        return;
    // This runs while an earlier failure is being handled, so an error here is logged and goes no
    // further: otherwise it would replace the error that TDeclCopy::Run is about to report.
    try {
        t->Close();
        t->Open();
    } catch (const std::exception &e) {
        qWarning().noquote() << "reopening" << t->TableName << "after a failed copy:" << dmsql::ErrorText(e);
    }
}

} // namespace

// --- the routines the copy is made of ------------------------------------------------

void ClearUnkeptFields(int type, const QList<TDataSet *> &dataSets, const QStringList &keep)
{
    // A field ends in one of three ways. It is left alone when it is a key, a kept name, an
    // auto-increment or not stored data; it takes the type's default when its setting says so; or
    // it is cleared when its setting says that. A field with neither setting keeps the copied
    // value.
    for (TDataSet *ds : dataSets) {
        if (!ds)
            continue;
        // the keys of the copy stay (its number, its goods item)
        auto *table = qobject_cast<TcdsTable *>(ds);
        // A scratch dataset is no TcdsTable and cannot tell its keys, so ND alone stands in for
        // them. The caller has to pass further keys in keep, as CopyCleanedGoods does with the
        // scratch object's Keys.
        const QStringList keys = (table ? table->KeyFields() : QStringList{QStringLiteral("ND")}) + keep;
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TField *f = ds->Fields(i);
            if (f->FieldKind() != fkData || IsAutoIncField(f) ||
                keys.contains(f->FieldName(), Qt::CaseInsensitive) ||
                f->FieldName().compare(u"ND", Qt::CaseInsensitive) == 0)
                continue;
            const QString name = f->FieldName();
            if (IsFieldCopyDefaultByName(type, name)) {
                const QString text = GetFieldDefaultTextByName(type, name);
                // The default text has two special values: "*" leaves the copied value as it is,
                // and an empty text clears the field. Other texts are written as the value.
                if (text == u"*")
                    continue;
                if (text.isEmpty()) {
                    if (!f->IsNull()) {
                        EditIfBrowsing(ds);
                        f->Clear();
                    }
                } else {
                    SetFieldValueIfChanged(f, text);
                }
            } else if (IsFieldCopyClearByName(type, name) && !f->IsNull()) {
                EditIfBrowsing(ds);
                f->Clear();
            }
        }
    }
}

// Gives G07 of the current copy its new value. It reads the old one from the same field, so it has
// to run while the source's G07 is still there or has been cleared on purpose.
void UpdateBox7OnCopy(bool asIs, const std::function<void()> &fillBox7Prefix)
{
    TcdsTable *decl = dm->Decl;
    const int type = GetDeclType();
    const bool fill = IsFieldAutoFill(type, QStringLiteral("ctG07"));
    const bool byDefault = IsFieldCopyDefault(type, QStringLiteral("ctG07"));
    const QString defaultText = byDefault ? GetFieldDefaultText(type, QStringLiteral("ctG07")) : QString();
    const QString old = DeclCopyText(decl, "G07");
    QString g07;
    // An as-is copy keeps the customs code of the old number, unless the field is filled
    // automatically and has a copy default other than "*". Then, and for a copy that is not as-is,
    // the last branch decides: auto-fill without a copy default gives "*", a copy default gives
    // its text, and neither gives an empty text, which empties the field.
    if (asIs && !(fill && byDefault && defaultText != u"*")) {
        if (!old.isEmpty()) {
            // With auto-fill on, the number takes the declaration's calculation date; without it,
            // the date is read out of the old number and so stays the same.
            const QDate date = fill ? GetDeclCalcDate() : DocNumberDate(old);
            g07 = FormatDocNumberNoPrefix(DocNumberCustomsCode(old), QString(), 0, date);
        }
    } else {
        g07 = (fill && !byDefault && !asIs) ? QStringLiteral("*") : defaultText;
    }
    DeclCopySetText(decl, "G07", g07);
    // The hook comes after G07 is written, so it works on the new value.
    if (fillBox7Prefix)
        fillBox7Prefix();
}

namespace {

// Tells whether the subfield of box 36 must take its "none" code whatever code was copied.
// ResetGoodsPayments asks this first, and true there ends the choice.
bool DeclCopyForcesNone(int subfield, TDataSet *goods, int type)
{
    // A missing field, a null and an empty text count as no payment; an amount of zero has a text
    // and counts as one.
    const auto isNull = [goods](const char *name) {
        TField *f = DeclCopyField(goods, name);
        return !f || f->IsNull() || f->AsString().isEmpty();
    };
    switch (subfield) {
    case 1:
        return !IsPayRuleCond25();
    case 2:
        // Either missing payment is enough: a type with condition 1 needs IMP and a type with
        // condition 2 needs EXP. A type with neither depends on IsPayRuleCond20 alone.
        if (!IsPayRuleCond20() || (TypeHasCond(type, 1) && isNull("IMP")))
            return true;
        return TypeHasCond(type, 2) && isNull("EXP");
    case 3:
        // Condition 2 of the type forces "none" whatever AKC holds. With IsPayRuleCond21 true and
        // a type with condition 1 but not 2, a filled AKC gives false and an empty AKC gives true.
        // Subfield 4 below follows the same pattern with NDS.
        if (IsPayRuleCond21() && (!TypeHasCond(type, 1) || !isNull("AKC")))
            return TypeHasCond(type, 2);
        return true;
    default:
        if (IsPayRuleCond22() && (!TypeHasCond(type, 1) || !isNull("NDS")))
            return TypeHasCond(type, 2);
        return true;
    }
}

bool DeclCopyIsModePref(int subfield, const QString &code)
{
    // Without the hook the lack is logged and the answer is false, so the copied code is kept
    // instead of being replaced on a guess.
    if (const auto &isModePref = G36CodesHook().IsModePrefCode)
        return isModePref(subfield, code);
    LogMissingReference(QStringLiteral("IsModePrefCode (преференции таможенной процедуры графы 36)"));
    return false;
}

// The payment of the copied goods record that the subfield's default looks at.
TField *DeclCopyPaymentField(TDataSet *goods, int subfield, int type)
{
    switch (subfield) {
    case 1:
        return goods->FindField(QStringLiteral("FEES"));
    case 2:
        // A type with condition 2 looks at EXP even if it has condition 1 as well.
        return goods->FindField(TypeHasCond(type, 2) ? QStringLiteral("EXP") : QStringLiteral("IMP"));
    case 3:
        return goods->FindField(QStringLiteral("AKC"));
    case 4:
        return goods->FindField(QStringLiteral("NDS"));
    default:
        return nullptr;
    }
}

} // namespace

// Works on the current record of goods and skips fields it does not have. CopyCleanedGoods passes
// a record of the whole table, ResetCopiedGoodsPayments one with a few columns; both rely on that
// tolerance.
void ResetGoodsPayments(TDataSet *goods, int type)
{
    for (const char *name : {"GC_EDS", "NBLANK", "G47_DATE", "G43"})
        DeclCopyClear(goods, name);
    // A code of fewer than four characters is dropped: "123" is cleared and "1234" stays.
    for (const char *name : {"EXPCODE", "AKCCODE"})
        if (DeclCopyText(goods, name).size() < 4)
            DeclCopyClear(goods, name);
    for (int sub = 1; sub <= 4; ++sub) {
        const QString name = QStringLiteral("G36%1").arg(sub);
        TField *f = goods->FindField(name);
        // Without auto-fill for the subfield the copied code stays as it is, even one of the wrong
        // length.
        if (!f || !IsFieldAutoFill(type, QStringLiteral("ct") + name))
            continue;
        QString text = f->IsNull() ? QString() : f->AsString();
        // The length is settled first, so the tests below see a code of the right width: one
        // character for subfield 3, two for the others. An empty or odd-sized code starts from the
        // ordinary one.
        if (text.size() != (sub == 3 ? 1 : 2))
            text = G36OrdinaryCode(sub);
        // The order of the branches matters. A forced "none" beats everything else, a preference
        // of the customs mode comes next, and the E prefix of subfield 2 is chosen anew by date
        // only when neither applied.
        if (DeclCopyForcesNone(sub, goods, type)) {
            if (text != G36NoneCode(sub))
                text = G36NoneCode(sub);
        } else if (TypeHasCond(type, 43) && DeclCopyIsModePref(sub, text)) {
            // a preference of the source's customs mode gives way to the type's default
            text = GetG36Default(type, sub, 0, DeclCopyPaymentField(goods, sub, type), QString());
        } else if (sub == 2 && IsEPrefix(text)) {
            text = SelectEPrefixByDate();
        }
        SetFieldValueIfChanged(f, text);
    }
}

// Appends and posts one inventory header through the client table, filled from the current records
// of Decl and decl_reg; the caller must have the wanted declaration current there. It starts no
// transaction itself, so Inventory touches the table beforehand.
void CreateOpisHeader(const QString &nd, const QString &tlist, const QDate &date)
{
    TcdsTable *h = dm->opis_h;
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    if (!h->Active())
        h->Open();
    h->Append();
    // A column the table lacks is skipped, and a value that is already there is not written again.
    const auto put = [h](const char *name, const QVariant &value) {
        TField *f = DeclCopyField(h, name);
        if (!f || f->AsVariant() == value)
            return;
        if (value.isNull())
            f->Clear();
        else
            f->SetAsVariant(value);
    };
    const auto of = [](TDataSet *t, const char *name) {
        TField *f = DeclCopyField(t, name);
        return f && !f->IsNull() ? f->AsVariant() : QVariant();
    };
    put("ND", nd);
    put("TLIST", tlist);
    put("DLIST", date);
    put("L41", of(decl, "G541FIO"));
    put("L5441NM", of(reg, "G5441NM"));
    put("L5441MDNM", of(reg, "G5441MDNM"));
    put("L43", of(decl, "G5443"));
    put("L44", of(decl, "G5444"));
    put("L45", of(decl, "G5445"));
    put("L46", of(decl, "G5446"));
    put("L51", of(decl, "G5451"));
    put("L51A", of(decl, "G5451NAME"));
    put("L521", of(reg, "G54521"));
    put("L52", of(decl, "G5452"));
    put("L523", of(reg, "G54523"));
    put("L53", of(decl, "G5453"));
    put("G142", of(decl, "G142"));
    put("G142A", of(decl, "G142A"));
    put("G141", of(decl, "G144C"));
    put("G140", of(reg, "G140"));
    put("G143", of(decl, "G143"));
    put("G143A", of(decl, "G143A"));
    // The source field depends on G142A: when that is empty the value comes from G147, otherwise
    // from G1471.
    put("G147", DeclCopyText(decl, "G142A").isEmpty() ? of(decl, "G147") : of(decl, "G1471"));
    h->Post();
}

// --- the copy -----------------------------------------------------------------------

class TDeclCopy::TImpl
{
public:
    using TEdit = std::function<bool(TCopyRow &row)>;

    TDeclCopyHooks hooks;
    // src and dst are the numbers of the source and the copy; dst is empty until MainSheet has
    // posted the new record, and the later stages bind it in their statements. step names the
    // stage at work and ends up in the error text of TDeclCopy::Run, so a stage sets it before its
    // first write.
    QString src, dst, step;
    int type = 0;
    bool allGoods = false, asIs = false, archived = false;
    // Set while the documents of box 44 and the inventory are copied, and read afterwards by
    // Warning.
    bool warnG44 = false, warnOpis = false;
    // Shared by the Copy calls of the whole run: a GUID met in one table and again in another is
    // replaced by the same new one, which keeps references between copied rows intact.
    QHash<QString, QString> guids; // the copied rows' GUIDs, old to new
    // Set just for the time of an edit callback that works with a scratch object, and null
    // otherwise.
    TDataSet *record = nullptr;    // the scratch record of the row being copied

    // With no IsSelected hook nothing counts as chosen.
    bool Sel(const char *id) const { return hooks.IsSelected && hooks.IsSelected(QLatin1String(id)); }

    // --- the transaction: one write transaction per database touched ---
    dmsql::TWriteTransactions writes;
    // Must come before a write to the table, so that the write belongs to the transaction that
    // Commit or Rollback ends.
    void Touch(TcdsTable *t) { writes.Touch(t); }
    void Commit() { writes.Commit(); }
    void Rollback() { writes.Rollback(); }

    // Appends a copy of every row "WHERE <where>" under the new ND; `edit`
    // may change a row or refuse it (false). GUID columns get new GUIDs,
    // remembered for the rows that refer to them.
    int Copy(TcdsTable *t, const QString &where, const QStringList &columns, const dmsql::TValues &values,
             const TEdit &edit = {}, TDeclCopyScratch *scratch = nullptr)
    {
        if (!t || !dmsql::TableStands(t))
            return 0;
        Touch(t);
        const TSchemaTable &st = DeclCopySchema(t);
        QStringList names, spelled, guidColumns, quoted, marks;
        for (const TSchemaColumn &c : st.columns) {
            // An auto-increment column is left out of the statement, so the database numbers the
            // new row itself.
            if (!c.Stored() || c.type == ftAutoInc)
                continue;
            names << c.name.toUpper();
            spelled << c.name;
            quoted << dmsql::Column(t, c.name);
            // names, spelled, quoted and marks grow together: index i is the same column in each
            // of them, and its value is bound as P followed by i.
            marks << QStringLiteral(":P%1").arg(marks.size());
            if (c.type == ftGuid)
                guidColumns << c.name.toUpper();
        }
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(
            t, dmsql::Text(t, QStringLiteral("SELECT * FROM %0 WHERE ") + where, columns), values);
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(dmsql::Table(t), quoted.join(u','), marks.join(u','));
        QList<TField *> fields;
        for (const QString &n : std::as_const(spelled))
            fields << q->FindField(n);
        int copied = 0;
        dmsql::TValues bound;
        bound.reserve(names.size());
        for (q->First(); !q->Eof(); q->Next()) {
            TCopyRow row;
            row.reserve(names.size());
            for (int i = 0; i < names.size(); ++i)
                row.insert(names[i], fields[i] && !fields[i]->IsNull() ? fields[i]->AsVariant() : QVariant());
            // Set before the edit sees the row. In a table without an ND column the entry does no
            // harm, because just the columns in names are bound.
            row.insert(QStringLiteral("ND"), dst);
            for (const QString &g : std::as_const(guidColumns)) {
                const QString old = row.value(g).toString();
                // Rows with the old GUIDs A, A and none get X, X and Y: the first A makes X and
                // stores the pair, the second finds it, and the empty one gets a GUID of its own
                // that is not remembered.
                QString fresh = old.isEmpty() ? QString() : guids.value(old);
                if (fresh.isEmpty()) {
                    fresh = NewGUIDString();
                    if (!old.isEmpty())
                        guids.insert(old, fresh);
                }
                row.insert(g, fresh);
            }
            // With a scratch object the edit has to change the record, not the row: Store then
            // writes the record's fields over the row's values. Store also runs for a refused row,
            // since it is what removes the scratch record.
            if (scratch && edit) {
                record = scratch->Load(row);
                const bool keep = edit(row);
                record = nullptr;
                scratch->Store(row);
                if (!keep)
                    continue;
            } else if (edit && !edit(row)) {
                continue;
            }
            bound.clear();
            for (int i = 0; i < names.size(); ++i)
                bound.append({QStringLiteral("P%1").arg(i), row.value(names[i])});
            dmsql::Exec(t, insert, bound);
            // Refused rows are not counted; CopyXmlParts passes this number on, and its callers
            // decide by it whether further tables are copied.
            ++copied;
        }
        return copied;
    }
    int CopyAll(TcdsTable *t, const TEdit &edit = {})
    {
        // The one-statement route is taken when no edit is given and falls back to row by row when
        // the table has GUID columns. It answers 1 without knowing how many rows there were, so
        // the result is a true count just on the other route.
        if (!edit && t && CopyBySelect(t))
            return 1;
        return Copy(t, QStringLiteral("%1 = :ND"), {QStringLiteral("ND")}, {{QStringLiteral("ND"), src}},
                    edit);
    }
    // A table copied unchanged but for its number, in one statement; false
    // (nothing done) for a table with GUID columns, whose rows get new ones.
    bool CopyBySelect(TcdsTable *t, const QString &extraWhere = QString())
    {
        // True here means that nothing is left to do, which keeps the caller from trying again row
        // by row.
        if (!dmsql::TableStands(t))
            return true;
        const TSchemaTable &st = DeclCopySchema(t);
        QStringList into, from;
        for (const TSchemaColumn &c : st.columns) {
            if (!c.Stored() || c.type == ftAutoInc)
                continue;
            // Returns before Touch and before any statement, so the caller can start afresh with
            // Copy.
            if (c.type == ftGuid)
                return false;
            const QString column = dmsql::Column(t, c.name);
            into << column;
            // The number is the one column not taken from the source row: for ND and G32 the
            // statement selects :NEWND and G32 where ND is :ND.
            from << (c.name.compare(u"ND", Qt::CaseInsensitive) == 0 ? QStringLiteral(":NEWND") : column);
        }
        Touch(t);
        // extraWhere is added behind the finished condition, so it has to begin with its own AND.
        dmsql::Exec(t,
                    QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE %4 = :ND")
                            .arg(dmsql::Table(t), into.join(u','), from.join(u','),
                                 dmsql::Column(t, QStringLiteral("ND"))) +
                        extraWhere,
                    {{QStringLiteral("NEWND"), dst}, {QStringLiteral("ND"), src}});
        return true;
    }
    // The columns (those the table has) set to NULL in the copy's rows.
    void ClearColumns(TcdsTable *t, const QStringList &names)
    {
        QStringList sets;
        for (const QString &n : names)
            if (dmsql::HasColumn(t, n))
                sets << dmsql::Column(t, n) + QStringLiteral(" = NULL");
        // An UPDATE with an empty SET list would be no valid SQL. The condition below names dst,
        // so the source's rows stay untouched.
        if (sets.isEmpty())
            return;
        Touch(t);
        dmsql::Exec(t,
                    QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :ND")
                        .arg(dmsql::Table(t), sets.join(u','), dmsql::Column(t, QStringLiteral("ND"))),
                    {{QStringLiteral("ND"), dst}});
    }
    // The payment codes and box 36 of the copied goods rows: each row read
    // into a record of those columns, reset, and written back where it changed.
    void ResetCopiedGoodsPayments()
    {
        TcdsTable *goods = dm->Doblist;
        // A schema of just the columns that the reset reads or writes, which makes the scratch
        // record small. G43 and the other columns that ResetGoodsPayments clears outright are
        // absent: Goods has nulled them with ClearColumns before.
        TSchemaTable part;
        for (const char *name :
             {"G32", "G361", "G362", "G363", "G364", "IMP", "EXP", "AKC", "NDS", "ExpCode", "AKCCODE"})
            if (const TSchemaColumn *c = DeclCopySchema(goods).FindColumn(QLatin1String(name)))
                part.columns << *c;
        TDeclCopyScratch codes(part);
        QStringList names;
        for (const TSchemaColumn &c : part.columns)
            names << c.name;
        const std::unique_ptr<TcdsQuery> q =
            dmsql::Open(goods,
                        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND")
                            .arg(
                                [&] {
                                    QStringList quoted;
                                    for (const QString &n : std::as_const(names))
                                        quoted << dmsql::Column(goods, n);
                                    return quoted.join(u',');
                                }(),
                                dmsql::Table(goods), dmsql::Column(goods, QStringLiteral("ND"))),
                        {{QStringLiteral("ND"), dst}});
        for (q->First(); !q->Eof(); q->Next()) {
            TCopyRow row;
            for (const QString &n : std::as_const(names)) {
                TField *f = q->FindField(n);
                row.insert(n.toUpper(), f && !f->IsNull() ? f->AsVariant() : QVariant());
            }
            // Kept to find out what the reset changed. It also gives the G32 that leads the UPDATE
            // to its row.
            const TCopyRow before = row;
            ResetGoodsPayments(codes.Load(row), type);
            codes.Store(row);
            QStringList sets;
            dmsql::TValues values{{QStringLiteral("ND"), dst},
                                  {QStringLiteral("G32"), before.value(QStringLiteral("G32"))}};
            for (const QString &n : std::as_const(names)) {
                const QString key = n.toUpper();
                // Unchanged columns stay out of the statement. If G361 and G363 changed, the SET
                // list has two entries bound as V0 and V1; if nothing changed, no statement is
                // sent.
                if (row.value(key) == before.value(key))
                    continue;
                const QString param = QStringLiteral("V%1").arg(sets.size());
                sets << dmsql::Column(goods, n) + QStringLiteral(" = :") + param;
                values.append({param, row.value(key)});
            }
            if (!sets.isEmpty())
                dmsql::Exec(goods,
                            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :ND AND %4 = :G32")
                                .arg(dmsql::Table(goods), sets.join(u','),
                                     dmsql::Column(goods, QStringLiteral("ND")),
                                     dmsql::Column(goods, QStringLiteral("G32"))),
                            values);
        }
    }
    // In the text %0 is the table and %1, %2 and so on are the entries of columns in their order:
    // with IsDts and ND, "SET %1 = :NO WHERE %2 = :ND" sets IsDts by the number. A null table or
    // one without a database gives 0.
    int Exec(TcdsTable *t, const QString &sql, const QStringList &columns, const dmsql::TValues &values)
    {
        if (!t || !dmsql::TableStands(t))
            return 0;
        Touch(t);
        return dmsql::Exec(t, dmsql::Text(t, sql, columns), values);
    }

    void Run();
    void MainSheet();
    void Goods();
    void CopyCleanedGoods();
    void CopyGoodsTables();
    void OneGoodsItem();
    int CopyXmlParts(int npp, int g32);
    int OutsideTexts(int g32);
    void Transport();
    void DtsSheets();
    void OtherDocuments();
    void ODocs(int kind);
    void Inventory();
};

// Makes the main record and its registration record through the client tables, with the data
// module's own rules for a new declaration. It has to run first, because it finds the number dst
// under which the other stages insert their rows.
void TDeclCopy::TImpl::MainSheet()
{
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    step = QStringLiteral("основной лист");
    // Both records are read out before Append, which moves the cursor away from the source.
    const QVariantMap source = DeclCopyRecord(decl);
    const QVariantMap regSource = reg->Active() && !reg->IsEmpty() ? DeclCopyRecord(reg) : QVariantMap();
    const QString pk121 = reg->Active() && !reg->IsEmpty() ? DeclCopyText(reg, "pk121") : QString();
    const QVariant version = DeclCopyField(decl, "Version")->AsVariant();
    // TDeclCopy::Run holds a change lock for the whole copy; the rules for a new record are called
    // with the lock lifted. The guard restores it even when the rule raises.
    const auto withRules = [](const std::function<void()> &call) {
        dm->PushChangeLock(false);
        const auto back = qScopeGuard([] { dm->PopChangeLock(); });
        call();
    };
    // the numbering looks at the database before the copy's transaction
    // begins (it may set up its index, which a transaction would not keep)
    withRules([decl] { dm->DeclBeforeInsert(decl); });
    Touch(decl);
    Touch(reg);
    decl->Append();
    // The source's values go in before DeclNewRecord runs, so that rule meets a filled record,
    // with G542 and NDUID already emptied.
    DeclCopyAssign(decl, source);
    for (const char *name : {"G542", "NDUID"})
        DeclCopyClear(decl, name);
    withRules([decl] { dm->DeclNewRecord(decl); });
    DeclCopyClear(decl, "BLOCK");
    decl->Post();
    // Read after Post, when the number is settled. The record is opened again at once because the
    // fields below are still to be set.
    dst = DeclCopyText(decl, "ND");
    decl->Edit();

    step = QStringLiteral("регистрационные данные");
    if (!reg->Active())
        reg->Open();
    // A registration record for the new number may be there already once the main one is posted; a
    // second one is appended just when the current record belongs to another number or there is
    // none.
    if (!reg->IsEmpty() && DeclCopyText(reg, "ND") == dst) {
        reg->Edit();
    } else {
        reg->Append();
        DeclCopyField(reg, "ND")->SetAsString(dst);
    }
    // Fills what is still null, so values that the new registration record got on its own win over
    // the source's. pk121 below is the exception and takes the source's text in either case, even
    // an empty one.
    for (auto it = regSource.begin(); it != regSource.end(); ++it)
        if (TField *f = reg->FindField(it.key());
            f && f->FieldKind() == fkData && f->IsNull() && it.key().compare(u"ND", Qt::CaseInsensitive) != 0)
            f->SetAsVariant(it.value());
    DeclCopySetText(reg, "pk121", pk121);

    step = QStringLiteral("адреса");
    // Addresses with a GUID belong to the carriers of box 50; OtherDocuments copies them, and just
    // when those are chosen.
    Copy(dm->DeclAddr, QStringLiteral("%1 = :ND AND %2 IS NULL"),
         {QStringLiteral("ND"), QStringLiteral("GUID")}, {{QStringLiteral("ND"), src}});

    step = QStringLiteral("основные данные");
    // Pads a short code with zeros on the left: "40" becomes "040". An empty value stays empty.
    // G240 below gets two places in the same way, "1" becoming "01".
    if (const QString g24 = DeclCopyText(decl, "G24"); !g24.isEmpty() && g24.size() < 3)
        DeclCopySetText(decl, "G24", g24.rightJustified(3, u'0'));
    if (const QString g240 = DeclCopyText(reg, "G240"); !g240.isEmpty() && g240.size() < 2)
        DeclCopySetText(reg, "G240", g240.rightJustified(2, u'0'));
    for (const char *name : {"G07_DATE", "FEESDATE", "GC_EDS", "GC_ADD_EDS", "GD_EDS", "GC_DTS_EDS",
                             "correctionmode", "KDT_NPP"})
        DeclCopyClear(reg, name);
    DeclCopySetText(decl, "_47rub", QString());
    for (const char *name : {"AKCKOEF", "Status"})
        DeclCopyClear(decl, name);
    if (!Sel(DeclCopyIds::Values))
        for (const char *name : {"G12", "G222"})
            DeclCopyClear(decl, name);
    // A flag already answered, yes or no, is kept; just a null gets the value.
    const auto trueWhenNull = [reg](const char *name, bool value) {
        TField *f = DeclCopyField(reg, name);
        if (f && f->IsNull())
            f->SetAsBoolean(value);
    };
    if (TypeHasCond(type, 1)) {
        trueWhenNull("isPerevozka", true);
        trueWhenNull("isVTT", true);
    } else {
        trueWhenNull("isOutside", false);
    }
    // Puts the source's value back if the steps in between have changed it.
    if (TField *v = DeclCopyField(decl, "Version"); v && v->AsVariant() != version)
        v->SetAsVariant(version);

    if (!asIs) {
        step = QStringLiteral("значения по умолчанию");
        decl->Post();
        decl->Edit();
        // the number of the copy is no field default
        QVariantMap numbering;
        // Saved before the defaults and restored after ClearUnkeptFields, since either step could
        // overwrite or empty these fields. The later rows are filed under this ND, so losing it
        // would cut them off from the main record.
        for (const char *name : {"ND", "Year", "Place", "Valnum", "NDUID"})
            numbering.insert(QLatin1String(name), DeclCopyField(decl, name)->AsVariant());
        ApplyFieldDefaults(type, {decl, reg}, false, true);
        // The client is chosen between the defaults and the clearing, so the clearing settings
        // also apply to what the choice filled in. The hook may leave the records posted, hence
        // the return to the edit state after it.
        if (hooks.ChooseClient)
            hooks.ChooseClient();
        EditIfBrowsing(decl);
        EditIfBrowsing(reg);
        ClearUnkeptFields(type, {decl, reg});
        for (auto it = numbering.begin(); it != numbering.end(); ++it)
            if (TField *f = decl->FieldByName(it.key()); f->AsVariant() != it.value())
                f->SetAsVariant(it.value());
    }
    if (IsFieldCopyClearByName(type, QStringLiteral("COMMENT")))
        DeclCopySetText(decl, "Comment", QString());
    step = QStringLiteral("графа 7");
    // Comes after the clearing, which would otherwise be able to empty the new number.
    UpdateBox7OnCopy(asIs, hooks.FillBox7Prefix);
    PostIfEditing(reg);
    PostIfEditing(decl);
}

// Copies the goods rows by one of two routes and then their dependent tables. Both routes clear
// the same columns for what was not chosen, so a column added to one list belongs in the other as
// well.
void TDeclCopy::TImpl::Goods()
{
    TcdsTable *goods = dm->Doblist;
    step = QStringLiteral("товары");
    const bool values = Sel(DeclCopyIds::Values), containers = Sel(DeclCopyIds::Containers),
               weights = Sel(DeclCopyIds::Weights), supplements = Sel(DeclCopyIds::Supplements),
               dts = Sel(DeclCopyIds::Dts), box44 = Sel(DeclCopyIds::Box44), box40 = Sel(DeclCopyIds::Box40);
    if (asIs) {
        // an unchanged copy goes in one statement; the clearings and the
        // payment state follow over the copied rows
        CopyBySelect(goods);
        // These four are the fields that ResetGoodsPayments clears without a condition; here a
        // statement does it for the copied rows at once.
        QStringList cleared{QStringLiteral("GC_EDS"), QStringLiteral("NBLANK"), QStringLiteral("G47_DATE"),
                            QStringLiteral("G43")};
        const auto add = [&cleared](bool chosen, std::initializer_list<const char *> names) {
            if (!chosen)
                for (const char *n : names)
                    cleared << QLatin1String(n);
        };
        add(values, {"G42", "G45", "G45D", "G46"});
        add(containers, {"G3160", "G3161"});
        add(weights, {"G35", "G38", "G38_2"});
        add(supplements, {"Outside"});
        add(dts, {"G451"});
        add(box44, {"G44Print"});
        add(box40, {"G40"});
        ClearColumns(goods, cleared);
        // The flag gets an explicit "no" and not a null, in the form its column type asks for.
        if (!dts && dmsql::HasColumn(goods, QStringLiteral("IsDts")))
            Exec(goods, QStringLiteral("UPDATE %0 SET %1 = :NO WHERE %2 = :ND"),
                 {QStringLiteral("IsDts"), QStringLiteral("ND")},
                 {{QStringLiteral("NO"), DeclCopyFalse(goods, QStringLiteral("IsDts"))},
                  {QStringLiteral("ND"), dst}});
        // Runs on the rows already inserted, and so after CopyBySelect.
        ResetCopiedGoodsPayments();
    } else {
        CopyCleanedGoods();
    }
    CopyGoodsTables();
}

void TDeclCopy::TImpl::CopyCleanedGoods()
{
    TcdsTable *goods = dm->Doblist;
    TDeclCopyScratch scratch(DeclCopySchema(goods));
    const bool values = Sel(DeclCopyIds::Values), containers = Sel(DeclCopyIds::Containers),
               weights = Sel(DeclCopyIds::Weights), supplements = Sel(DeclCopyIds::Supplements),
               dts = Sel(DeclCopyIds::Dts), box44 = Sel(DeclCopyIds::Box44), box40 = Sel(DeclCopyIds::Box40);
    const auto clear = [this](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (TField *f = DeclCopyField(record, n))
                f->Clear();
    };
    const int goodsType = type;
    // The edit works on the scratch record and ignores the row it is given. Defaults come first,
    // then the payment codes, then what was not chosen, and the type's clearing settings last, so
    // a default cannot bring back a value that the choice has removed.
    Copy(
        goods, QStringLiteral("%1 = :ND ORDER BY %2"), {QStringLiteral("ND"), QStringLiteral("G32")},
        {{QStringLiteral("ND"), src}},
        [&](TCopyRow &) {
            ApplyFieldDefaults(goodsType, {record}, false, false);
            ResetGoodsPayments(record, goodsType);
            if (!values)
                clear({"G42", "G45", "G45D", "G46"});
            if (!containers)
                clear({"G3160", "G3161"});
            if (!weights)
                clear({"G35", "G38", "G38_2"});
            if (!supplements)
                clear({"Outside"});
            if (!dts) {
                if (TField *f = DeclCopyField(record, "IsDts"))
                    f->SetAsString(QStringLiteral("False"));
                clear({"G451"});
            }
            if (!box44)
                clear({"G44Print"});
            if (!box40)
                clear({"G40"});
            // The scratch record cannot name its keys, so they are passed on; otherwise a clearing
            // setting could empty the goods number of the row.
            ClearUnkeptFields(goodsType, {record}, scratch.Keys);
            return true;
        },
        &scratch);
}

void TDeclCopy::TImpl::CopyGoodsTables()
{
    TcdsTable *goods = dm->Doblist;
    const bool containers = Sel(DeclCopyIds::Containers), supplements = Sel(DeclCopyIds::Supplements),
               box44 = Sel(DeclCopyIds::Box44);
    const int goodsType = type;

    step = QStringLiteral("товары: дополнительные таблицы");
    CopyAll(dm->DoblistCC);
    // When the marks are not copied, their print columns in the goods rows are emptied too, or the
    // copy would show marks it does not have.
    if (Sel(DeclCopyIds::Markings))
        CopyAll(dm->DCLMarks);
    else
        for (const QString &name : {QStringLiteral("G31_13COUNT"), QStringLiteral("G31_13TEXT")})
            if (dmsql::HasColumn(goods, name)) // the marks' print columns of newer layouts
                Exec(goods, QStringLiteral("UPDATE %0 SET %1 = NULL WHERE %2 = :ND"),
                     {name, QStringLiteral("ND")}, {{QStringLiteral("ND"), dst}});
    // Rows of NGR 31 with TYP_NGR 13 are left out whatever was chosen. The condition stands twice
    // because a table with GUID columns makes CopyBySelect answer false, and the row by row copy
    // then has to leave out the same rows.
    if (!CopyBySelect(dm->DCLDINFO,
                      dmsql::Text(dm->DCLDINFO, QStringLiteral(" AND NOT (%1 = '31' AND %2 = '13')"),
                                  {QStringLiteral("NGR"), QStringLiteral("TYP_NGR")})))
        Copy(dm->DCLDINFO, QStringLiteral("%1 = :ND AND NOT (%2 = '31' AND %3 = '13')"),
             {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR")},
             {{QStringLiteral("ND"), src}});
    for (TcdsTable *t : {dm->PK, dm->TOVG, dm->tovg_sn, dm->TOVG_G44, dm->SecondaryDocs()->KMP})
        CopyAll(t);
    step = QStringLiteral("части XML");
    // The second argument -1 means the parts of any goods item. The outside texts follow just when
    // at least one part was copied and the supplements are chosen.
    if (CopyXmlParts(0, -1) > 0 && supplements)
        OutsideTexts(0);
    step = QStringLiteral("товары: дополнительные таблицы");
    if (Sel(DeclCopyIds::Ipo))
        CopyAll(dm->IPODT);
    // Rows of NGR 31 with TYP_NGR 03 were copied above with the rest and are now removed from the
    // copy; the condition binds dst, so the source keeps its own.
    if (!containers)
        Exec(dm->DCLDINFO, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = '31' AND %3 = '03'"),
             {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR")},
             {{QStringLiteral("ND"), dst}});
    if (box44) {
        step = QStringLiteral("графа 44");
        TDeclCopyScratch docs(DeclCopySchema(dm->Decl_G44));
        bool first = true;
        // After a one-statement copy the first document is looked up in the new rows, in the same
        // order of G32 and UNIQ in which the other branch goes through them. Both branches thus
        // judge by the same row.
        if (asIs && CopyBySelect(dm->Decl_G44)) {
            const std::unique_ptr<TcdsQuery> q = dmsql::Open(
                dm->Decl_G44,
                dmsql::Text(dm->Decl_G44, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND ORDER BY %3, %4"),
                            {QStringLiteral("GR_DOC"), QStringLiteral("ND"), QStringLiteral("G32"),
                             QStringLiteral("UNIQ")}),
                {{QStringLiteral("ND"), dst}});
            q->First();
            warnG44 = !q->Eof() && q->Fields(0)->AsString().isEmpty();
        } else
            Copy(
                dm->Decl_G44, QStringLiteral("%1 = :ND ORDER BY %2, %3"),
                {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("UNIQ")},
                {{QStringLiteral("ND"), src}},
                [&](TCopyRow &) {
                    if (!asIs)
                        ApplyFieldDefaults(goodsType, {record}, false, false);
                    // Just the first row decides about the warning. The test follows the defaults,
                    // so a default for GR_DOC prevents it.
                    if (first && DeclCopyText(record, "GR_DOC").isEmpty())
                        warnG44 = true;
                    first = false;
                    return true;
                },
                &docs);
    }
    // Changes the open main record alone; TImpl::Run posts it at the end.
    if (!supplements)
        DeclCopySetText(dm->Decl, "Outside", QString());
}

// Makes one blank goods item with number 1 when the goods are not copied: no value of the source's
// goods rows goes in, just the type's defaults.
void TDeclCopy::TImpl::OneGoodsItem()
{
    step = QStringLiteral("товар 1");
    TcdsTable *goods = dm->Doblist;
    TDeclCopyScratch scratch(DeclCopySchema(goods));
    TCopyRow row;
    // The columns are entered as nulls because Store returns values just for columns the row
    // already has; without them the defaults would be lost.
    for (const TSchemaColumn &c : DeclCopySchema(goods).columns)
        if (c.Stored() && c.type != ftAutoInc)
            row.insert(c.name.toUpper(), QVariant());
    row.insert(QStringLiteral("ND"), dst);
    row.insert(QStringLiteral("G32"), 1);
    ApplyFieldDefaults(type, {scratch.Load(row)}, false, false);
    scratch.Store(row);
    // Set once more, as a default may have replaced the keys in the scratch record.
    row.insert(QStringLiteral("ND"), dst);
    row.insert(QStringLiteral("G32"), 1);
    Touch(goods);
    QStringList quoted, marks;
    dmsql::TValues bound;
    // The order of the hash is arbitrary, so column, mark and value are added in the same pass;
    // bound.size() before the append gives the mark and the parameter the same number.
    for (auto it = row.begin(); it != row.end(); ++it) {
        quoted << dmsql::Column(goods, it.key());
        marks << QStringLiteral(":P%1").arg(bound.size());
        bound.append({QStringLiteral("P%1").arg(bound.size()), it.value()});
    }
    dmsql::Exec(goods,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(dmsql::Table(goods), quoted.join(u','), marks.join(u',')),
                bound);
    step = QStringLiteral("части XML");
    if (CopyXmlParts(0, 0) > 0 && Sel(DeclCopyIds::Supplements))
        OutsideTexts(1);
}

// Copies the parts with this NPP, for one goods item or, with a negative g32, without regard to
// it, and answers how many rows went in. Zero makes the callers skip the outside texts.
int TDeclCopy::TImpl::CopyXmlParts(int npp, int g32)
{
    TcdsTable *parts = dm->SecondaryDocs()->xml_parts;
    if (!parts)
        return 0;
    int choice = 2;
    const int mapVersion = hooks.XmlMapVersion ? hooks.XmlMapVersion() : 0;
    // The question comes up just for a type with condition 24, a map version of 70 or more and a
    // source that CheckEEC refuses. A missing XmlMapVersion hook gives 0, so nothing is asked.
    // Answer 0 copies no parts and clears the related fields, 1 copies and converts, 2 copies
    // unchanged.
    if (TypeHasCond(type, 24) && mapVersion >= 70 && !CheckEEC(src)) {
        choice = hooks.AskTransitFormat ? hooks.AskTransitFormat() : 2;
        if (choice == 0) {
            for (const char *name : {"G52CODE", "GD501", "G551", "G48"})
                DeclCopyClear(dm->Decl, name);
            for (const char *name : {"G501", "G502", "G52text", "G53text"})
                DeclCopyClear(dm->decl_reg, name);
            PostIfEditing(dm->decl_reg);
            return 0;
        }
    }
    const auto setNpp = [npp](TCopyRow &row) {
        row.insert(QStringLiteral("NPP"), npp);
        return true;
    };
    const int copied =
        g32 < 0
            ? Copy(parts, QStringLiteral("%1 = :ND AND %2 = :NPP"),
                   {QStringLiteral("ND"), QStringLiteral("NPP")},
                   {{QStringLiteral("ND"), src}, {QStringLiteral("NPP"), npp}}, setNpp)
            : Copy(parts, QStringLiteral("%1 = :ND AND %2 = :NPP AND %3 = :G32"),
                   {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")},
                   {{QStringLiteral("ND"), src}, {QStringLiteral("NPP"), npp}, {QStringLiteral("G32"), g32}},
                   setNpp);
    // The conversion gets the number of the copy, so the rows have to be inserted before it.
    if (copied > 0 && choice == 1 && hooks.ConvertTransitToEEC)
        hooks.ConvertTransitToEEC(dst);
    return copied;
}

// For 0 the texts of the whole declaration are copied; for a goods item, its own and those with
// G32 equal to 0, so 1 gives the rows of 0 and 1.
int TDeclCopy::TImpl::OutsideTexts(int g32)
{
    if (g32 == 0)
        return CopyAll(dm->OUTSIDE);
    return Copy(dm->OUTSIDE, QStringLiteral("%1 = :ND AND (%2 = 0 OR %2 = :G32)"),
                {QStringLiteral("ND"), QStringLiteral("G32")},
                {{QStringLiteral("ND"), src}, {QStringLiteral("G32"), g32}});
}

void TDeclCopy::TImpl::Transport()
{
    step = QStringLiteral("транспорт");
    if (Sel(DeclCopyIds::Vehicles))
        CopyAll(dm->Decl_dkd);
    else if (!TypeHasCond(type, 7))
        for (const char *name : {"G180", "G181", "G182", "G210", "G211", "G212", "G29", "G531"})
            DeclCopyClear(dm->Decl, name);
    if (Sel(DeclCopyIds::Cars))
        CopyAll(dm->Decl_avt);
    // These rows also need the goods to be copied in full, not just box 40 to be chosen.
    if (allGoods && Sel(DeclCopyIds::Box40))
        CopyAll(dm->Decl_g40);
}

void TDeclCopy::TImpl::DtsSheets()
{
    step = QStringLiteral("ДТС");
    if (Sel(DeclCopyIds::Dts)) {
        if (archived)
            CopyAll(dm->Archive);
        TcdsTable *dts = dm->dts;
        TDeclCopyScratch sheet(DeclCopySchema(dts));
        Copy(
            dts, QStringLiteral("%1 = :ND"), {QStringLiteral("ND")}, {{QStringLiteral("ND"), src}},
            [&](TCopyRow &) {
                // Cleared even in an as-is copy; the defaults and clearings below are not applied
                // there.
                DeclCopyClear(record, "KDT_NPP");
                if (!asIs) {
                    // The settings depend on the Form of the sheet at hand, so two sheets of one
                    // declaration can get different defaults.
                    const int dtsType = GetDtsKindSettingsType(DeclCopyField(record, "Form")->AsInteger());
                    ApplyFieldDefaults(dtsType, {record}, false, false);
                    ClearUnkeptFields(dtsType, {record});
                }
                return true;
            },
            &sheet);
        for (TcdsTable *t : {dm->DtsAddr, dm->dts_dob, dm->DtsGInfo, dm->DTSGDets, dm->DTS_GG})
            CopyAll(t);
        // A copy that is not as-is leaves out the rows with G32 equal to 0. The test for null is
        // needed because in SQL a null compared with 0 is not true, and such rows would be lost
        // too.
        if (asIs)
            CopyAll(dm->DtsDInfo);
        else
            Copy(dm->DtsDInfo, QStringLiteral("%1 = :ND AND (%2 IS NULL OR %2 <> 0)"),
                 {QStringLiteral("ND"), QStringLiteral("G32")}, {{QStringLiteral("ND"), src}});
    } else {
        // Without the sheets the main record must not name a sheet type.
        DeclCopyClear(dm->Decl, "TYP_DTC");
    }
    DeclCopyClear(dm->Decl, "type_kts");
}

// Copies the documents of one Type with their lines. Copy cannot do this, as it leaves out
// auto-increment columns, while the lines need to know the new identifier of their document.
void TDeclCopy::TImpl::ODocs(int kind)
{
    TcdsTable *odoc = dm->ODoc;
    if (!dmsql::TableStands(odoc))
        return;
    Touch(odoc);
    const std::unique_ptr<TcdsQuery> ids = dmsql::Open(
        odoc,
        dmsql::Text(odoc, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :TYPE ORDER BY %1"),
                    {QStringLiteral("ID"), QStringLiteral("ND"), QStringLiteral("Type")}),
        {{QStringLiteral("ND"), src}, {QStringLiteral("TYPE"), kind}});
    // The identifiers are read out in full before the first insert, so the loop below does not
    // depend on a query over the table it is adding to.
    QList<int> old;
    for (ids->First(); !ids->Eof(); ids->Next())
        old << ids->Fields(0)->AsInteger();
    for (int id : std::as_const(old)) {
        // Asked for anew on each pass, when the row of the previous document is already in the
        // table.
        const int fresh = dm->GetNextODocId();
        // the identifier is an auto-increment column: the new row gets it by
        // an explicit column of its own statement
        TcdsTable *t = odoc;
        const TSchemaTable &st = DeclCopySchema(t);
        QStringList names, quoted, marks;
        for (const TSchemaColumn &c : st.columns)
            if (c.Stored()) {
                // Unlike in Copy, the auto-increment column stays in the list; it is how the
                // chosen identifier gets into the row.
                names << c.name;
                quoted << dmsql::Column(t, c.name);
                marks << QStringLiteral(":P%1").arg(marks.size());
            }
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(
            t, dmsql::Text(t, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ID"), {QStringLiteral("ID")}),
            {{QStringLiteral("ID"), id}});
        dmsql::TValues bound;
        for (int i = 0; i < names.size(); ++i) {
            TField *f = q->FindField(names[i]);
            QVariant v = f && !f->IsNull() ? f->AsVariant() : QVariant();
            if (names[i].compare(u"ID", Qt::CaseInsensitive) == 0)
                v = fresh;
            else if (names[i].compare(u"ND", Qt::CaseInsensitive) == 0)
                v = dst;
            bound.append({QStringLiteral("P%1").arg(i), v});
        }
        dmsql::Exec(t,
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(dmsql::Table(t), quoted.join(u','), marks.join(u',')),
                    bound);
        // The lines follow their document: if document 5 was copied as 12, its lines with MainID 5
        // are inserted with 12. The key is written MAINID because rows are keyed in upper case,
        // and another spelling would not be bound.
        Copy(dm->ODoc_d, QStringLiteral("%1 = :ID"), {QStringLiteral("MainID")}, {{QStringLiteral("ID"), id}},
             [fresh](TCopyRow &row) {
                 row.insert(QStringLiteral("MAINID"), fresh);
                 return true;
             });
    }
}

// Copies the secondary documents, group by group as chosen. A group not chosen is passed over, and
// where the main sheet or a table carries values that belong to it, those are emptied so that they
// do not speak of absent rows.
void TDeclCopy::TImpl::OtherDocuments()
{
    Tdd *dd = dm->SecondaryDocs();
    const auto group = [this](const char *id, const QString &name,
                              std::initializer_list<TcdsTable *> tables) {
        if (!Sel(id))
            return;
        step = name;
        for (TcdsTable *t : tables)
            CopyAll(t);
    };
    group(DeclCopyIds::AlkSpr, QStringLiteral("справка на алкогольные напитки"), {dd->AlkSpr});
    group(DeclCopyIds::Inspection, QStringLiteral("акт досмотра"), {dd->atd_h, dd->atd_avto});
    group(DeclCopyIds::UpMain, QStringLiteral("заявление на упаковку"), {dd->UpMain, dd->UpDobl});
    group(DeclCopyIds::Cmr, QStringLiteral("CMR"), {dd->CMR});
    step = QStringLiteral("средства идентификации");
    if (Sel(DeclCopyIds::IdentMeans)) {
        CopyAll(dm->DCL_CID); // new GUIDs, which the marks below follow
        CopyAll(dm->DCL_CIM);
    } else {
        for (const char *name : {"G20Count", "G20Text"})
            DeclCopyClear(dm->Decl, name);
    }
    group(DeclCopyIds::Box52, QStringLiteral("гарантия (гр. 52)"), {dm->DECL_G52});
    if (Sel(DeclCopyIds::Box50)) {
        step = QStringLiteral("перевозчик (гр. 50)");
        QStringList carriers;
        // Copy has already replaced the GUID when it calls the edit, so the list holds the new
        // ones. Giving an edit also makes CopyAll go row by row.
        CopyAll(dm->DECL_G50, [&carriers](TCopyRow &row) {
            carriers << row.value(QStringLiteral("GUID")).toString();
            return true;
        });
        // Picks the carriers' pairs, old to new, out of the GUIDs of the whole run. They need a
        // hash of their own: Copy may add to guids while the addresses are copied, which would
        // upset a loop over it.
        QHash<QString, QString> back;
        for (auto it = guids.begin(); it != guids.end(); ++it)
            if (carriers.contains(it.value()))
                back.insert(it.key(), it.value());
        for (auto it = back.begin(); it != back.end(); ++it) {
            const QString fresh = it.value();
            // Addresses are found by the old GUID of their carrier and inserted with its new one:
            // carrier A copied as X takes A's address rows along as rows of X.
            Copy(dm->DeclAddr, QStringLiteral("%1 = :GUID ORDER BY %2"),
                 {QStringLiteral("GUID"), QStringLiteral("UNIQ")}, {{QStringLiteral("GUID"), it.key()}},
                 [fresh](TCopyRow &row) {
                     row.insert(QStringLiteral("GUID"), fresh);
                     return true;
                 });
        }
    }
    if (Sel(DeclCopyIds::CardTs)) {
        step = QStringLiteral("карточки транспортных средств");
        const bool fees = Sel(DeclCopyIds::UtilFee);
        CopyAll(dd->CardTs);
        // The cards are copied whole and the fee columns emptied afterwards in the copy, when the
        // fee was not chosen.
        if (!fees)
            ClearColumns(dd->CardTs, {QStringLiteral("FEESCATEG"), QStringLiteral("FEESBASE"),
                                      QStringLiteral("FEESCOEF"), QStringLiteral("FEESSUM")});
    }
    group(DeclCopyIds::RwNakl, QStringLiteral("железнодорожная накладная"), {dd->RWNakl});
    // The numbers are the values of the Type column by which ODocs selects the documents.
    const std::pair<const char *, int> odocs[] = {
        {DeclCopyIds::Spec, 1}, {DeclCopyIds::Invoice, 2}, {DeclCopyIds::LoadAct, 3}};
    for (const auto &[id, kind] : odocs)
        if (Sel(id)) {
            step = QStringLiteral("прочие документы");
            ODocs(kind);
        }
    group(DeclCopyIds::Pasport, QStringLiteral("паспорт сделки"), {dd->Pasport});
    group(DeclCopyIds::Ttn, QStringLiteral("товаро-транспортная накладная"), {dd->TTN, dd->TTN_272});
    group(DeclCopyIds::Smgs, QStringLiteral("ж/д накладная малой скорости"), {dd->SMGS, dd->SMGSAdd});
}

void TDeclCopy::TImpl::Inventory()
{
    if (!Sel(DeclCopyIds::Inventory))
        return;
    step = QStringLiteral("опись документов");
    TcdsTable *opis = dm->Opis;
    CopyAll(opis);
    ClearColumns(opis, {QStringLiteral("InvLineId")});
    // Looks for a filled G441 of fewer than five characters among the copied rows: "1234" raises
    // the warning, "01011" and an empty value do not.
    if (dmsql::HasColumn(opis, QStringLiteral("G441")))
        warnOpis =
            dmsql::Scalar(opis,
                          dmsql::Text(opis,
                                      QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 IS NOT "
                                                     "NULL AND %2 <> '' AND LENGTH(%2) < 5"),
                                      {QStringLiteral("ND"), QStringLiteral("G441")}),
                          {{QStringLiteral("ND"), dst}})
                .toInt() > 0;
    // Taken once, so the headers written below share one date.
    const QDate today = hooks.Today ? hooks.Today() : QDate::currentDate();
    // An as-is copy takes the headers over and changes just their date; otherwise each header is
    // built anew from the main sheet of the copy, and the source gives nothing but the TLIST
    // values.
    if (asIs) {
        CopyAll(dm->opis_h);
        if (dmsql::HasColumn(dm->opis_h, QStringLiteral("DLIST")))
            Exec(dm->opis_h, QStringLiteral("UPDATE %0 SET %1 = :DAY WHERE %2 = :ND"),
                 {QStringLiteral("DLIST"), QStringLiteral("ND")},
                 {{QStringLiteral("DAY"), today}, {QStringLiteral("ND"), dst}});
        return;
    }
    TcdsTable *h = dm->opis_h;
    Touch(h);
    const std::unique_ptr<TcdsQuery> lists =
        dmsql::Open(h,
                    dmsql::Text(h, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"),
                                {QStringLiteral("TLIST"), QStringLiteral("ND")}),
                    {{QStringLiteral("ND"), src}});
    // Read out before the first header is appended, since CreateOpisHeader writes to the table
    // this query reads.
    QStringList kinds;
    for (lists->First(); !lists->Eof(); lists->Next())
        kinds << lists->Fields(0)->AsString();
    for (const QString &kind : std::as_const(kinds))
        CreateOpisHeader(dst, kind, today);
}

// Runs the stages inside the transaction that TDeclCopy::Run ends. MainSheet has to be first for
// the number; the stages after it still clear fields of the main record, which is why both main
// tables are posted once more at the end.
void TDeclCopy::TImpl::Run()
{
    MainSheet();
    if (allGoods)
        Goods();
    else
        OneGoodsItem();
    Transport();
    DtsSheets();
    OtherDocuments();
    Inventory();
    step = QStringLiteral("основной лист");
    PostIfEditing(dm->decl_reg);
    PostIfEditing(dm->Decl);
}

TDeclCopy::TDeclCopy(TDeclCopyHooks hooks) : m(std::make_unique<TImpl>())
{
    m->hooks = std::move(hooks);
}

TDeclCopy::~TDeclCopy() = default;

bool TDeclCopy::Selected(const char *id) const
{
    return m->Sel(id);
}

// Has an answer after Run, which sets the flags. With both set the places are joined as "графе 44
// и описи"; with none the text is empty.
QString TDeclCopy::Warning() const
{
    QStringList where;
    if (m->warnG44)
        where << QStringLiteral("графе 44");
    if (m->warnOpis)
        where << QStringLiteral("описи");
    if (where.isEmpty())
        return QString();
    return QStringLiteral("Внимание!!!\r\n") +
           QStringLiteral("В %1 необходимо поставить новые коды вида документа")
               .arg(where.join(QStringLiteral(" и ")));
}

// Copies the current declaration of Decl and returns the new number, with the cursor on the copy.
// The writes are committed together at the end; a failure on the way rolls them back and leaves as
// an EDeclCopyError that names the stage, with the source made current again where possible.
QString TDeclCopy::Run()
{
    TcdsTable *decl = dm->Decl;
    if (!decl->Active() || decl->IsEmpty())
        throw EDeclCopyError(QStringLiteral("Нет декларации для копирования"));
    m->src = DeclCopyText(decl, "ND");
    m->type = DeclCopyField(decl, "TYP_DCL")->AsInteger();
    m->allGoods = m->Sel(DeclCopyIds::AllGoods);
    m->asIs = m->Sel(DeclCopyIds::CopyAsIs);
    try {
        m->archived = dm->SecondaryDocs()->FindArchiveVersion(1001, 1);
    } catch (const std::exception &) {
        m->archived = false; // no archive of sheets: nothing of it to copy
    }
    // Fires before the lock and outside the try block, so an exception from it reaches the caller
    // unchanged, with no stage named and nothing to roll back.
    if (m->hooks.FireEvent)
        m->hooks.FireEvent(QStringLiteral("BEFORE_DECLCOPY"));
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    try {
        m->Run();
        m->step = QStringLiteral("запись копии");
        m->Commit();
    } catch (const std::exception &e) {
        // The text is taken before the rollback does more work on the databases. step still names
        // the stage that failed, because nothing below changes it.
        const QString text = dmsql::ErrorText(e);
        m->Rollback();
        // Open edits are dropped before the tables are closed and read again, so that no half-made
        // record is left pending.
        for (TcdsTable *t : {dm->Doblist, dm->decl_reg, dm->Decl, dm->opis_h})
            if (t)
                CancelIfEditing(t);
        // the client tables may hold rows the rollback took back
        for (TcdsTable *t : {dm->Decl, dm->opis_h})
            DeclCopyReopen(t);
        try {
            dm->LocateDecl(m->src);
        } catch (const std::exception &) {
            // the source is current again when it can be read; the error below tells the rest
        }
        throw EDeclCopyError(
            QStringLiteral("Декларация не скопирована: ошибка на шаге \"%1\".\r\n%2").arg(m->step, text));
    }
    // the cursor goes to the source and back, so that every detail follows
    for (TcdsTable *t : {dm->Decl, dm->opis_h})
        if (t && t->Active())
            t->Reload();
    dm->LocateDecl(m->src);
    dm->LocateDecl(m->dst);
    return m->dst;
}
