// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsgoodsrules.h"

#include "calc/dts/dtscalc.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Keeps the goods items and their DTS sheets in step with the declaration's DTS choices: it clears
// amounts, restates prices in the contract currency and sets base methods. The bulk operations
// take one of two paths, chosen by this test. With a server behind the table, bound statements run
// on the stored rows in one transaction, and the tables they changed are then reloaded. Without
// one, the rows exist only in the loaded tables, so the goods are walked and each record is edited
// in place. All of it works on the shared tables of dm, whose current rows decide the declaration,
// the form and the goods item.
bool DtsRulesHasDatabase(TcdsTable *table)
{
    // a table of a data module without a server behind it keeps its rows in memory
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && table->GetDBManager() &&
           (!alias->ServerName().isEmpty() || !alias->ServerGUID().isEmpty());
}

// Gives empty text for a missing, closed or empty table and for an unknown field, so callers can
// chain trimmed() or toInt() without checks; an absent Form then counts as 0.
QString DtsRulesText(TDataSet *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    const TField *field = table->FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

// Runs the work in one transaction on the tables' database, the tables' posts
// sent as one batch each; on failure the tables are reloaded.
void DtsRulesInTransaction(const QList<TcdsTable *> &tables, const std::function<void()> &work,
                           bool batch = true)
{
    // The first table decides for the whole list whether there is a transaction, so the tables
    // passed together must share one database. Without a database the work still runs, but neither
    // batched nor undone as a whole.
    std::optional<TcdsTransaction> transaction;
    const bool database = !tables.isEmpty() && DtsRulesHasDatabase(tables.first());
    batch = batch && database;
    if (database)
        transaction.emplace(tables.first());
    if (batch)
        for (TcdsTable *t : tables)
            t->BeginBatchPost();
    try {
        work();
        // The batches end before the commit, so the collected posts are sent inside the
        // transaction and are rolled back with it if one fails.
        if (batch)
            for (TcdsTable *t : tables)
                t->EndBatchPost();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        for (TcdsTable *t : tables) {
            // The failure can come from the ending of the batches itself, when some tables have
            // already left batch mode, hence the test for each table.
            if (t->BatchMode())
                t->CancelBatchPost();
            // An edit left open by the interrupted work is dropped first, so it can't be posted
            // later on top of the restored rows.
            if (t->Active() && IsEditState(t->State()))
                t->Cancel();
        }
        if (transaction) {
            // The rollback comes before the reloads: the tables then read the rows as they were
            // before the work, not its half-done state.
            transaction->Rollback();
            for (TcdsTable *t : tables)
                if (t->Active())
                    t->Reload();
        }
        // The exception goes on to the caller, so a return from this function means that the work
        // was completed.
        throw;
    }
}

// Deletes the rows of the declaration and goods item that a table without a
// database shows (its rows follow the current goods item).
void DtsRulesDeleteShown(TcdsTable *table, const QString &nd, int g)
{
    if (!table || !table->Active())
        return;
    table->DisableControls();
    // The controls come back on also when a deletion throws.
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    // The loop has no step of its own: after a deletion the following row becomes current, and a
    // Next there would skip it.
    for (table->First(); !table->Eof();) {
        if (table->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
            table->FieldByName(QStringLiteral("G32"))->AsInteger() == g)
            table->Delete();
        else
            table->Next();
    }
}

// A statement on the database of `table` with its field names quoted as the
// table spells them; the values are bound.
std::unique_ptr<TcdsQuery> DtsRulesQuery(TcdsTable *table, const QString &sql)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false; // the names are quoted here, as the table spells them
    q->SetSQLText(sql);
    return q;
}

// A field the table doesn't have keeps the spelling passed in; the result is quoted either way and
// can go straight into the SQL text.
QString DtsRulesName(TcdsTable *table, const QString &field)
{
    const TField *f = table->FindField(field);
    return QuotedSqlName(f ? f->FieldName() : field);
}

// The goods sheets' fields D32 -> D112 of the declaration as the database has them.
QHash<int, QVariant> DtsRulesStoredPrices(const QString &nd)
{
    TcdsTable *sheets = dm->dts_dob;
    const std::unique_ptr<TcdsQuery> q = DtsRulesQuery(
        sheets,
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = :ND")
            .arg(DtsRulesName(sheets, QStringLiteral("D32")), DtsRulesName(sheets, QStringLiteral("D112")),
                 QuotedSqlName(sheets->TableName), DtsRulesName(sheets, QStringLiteral("ND"))));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->OpenRows();
    QHash<int, QVariant> prices;
    // A NULL D112 is kept as an invalid QVariant, so that "no price" stays distinct from a price
    // of 0.
    for (q->First(); !q->Eof(); q->Next())
        prices.insert(q->Fields(0)->AsInteger(),
                      q->Fields(1)->IsNull() ? QVariant() : QVariant(q->Fields(1)->AsFloat()));
    return prices;
}

// The goods items of the declaration (G32 -> the fields asked) as the database has them.
QHash<int, QStringList> DtsRulesStoredGoods(const QString &nd, const QStringList &fields)
{
    TcdsTable *goods = dm->Doblist;
    QStringList names{DtsRulesName(goods, QStringLiteral("G32"))};
    for (const QString &f : fields) {
        // a Boolean column comes as a number: the query rows of every engine read it so
        const TField *field = goods->FindField(f);
        // A NULL flag falls into the ELSE branch and reads as 0, so a caller can test for exactly
        // "1".
        names.append(field && field->DataType() == ftBoolean
                         ? QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(DtsRulesName(goods, f))
                         : DtsRulesName(goods, f));
    }
    const std::unique_ptr<TcdsQuery> q =
        DtsRulesQuery(goods, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND")
                                 .arg(names.join(QStringLiteral(", ")), QuotedSqlName(goods->TableName),
                                      DtsRulesName(goods, QStringLiteral("ND"))));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->OpenRows();
    QHash<int, QStringList> rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList values;
        // Column 0 is the G32 key, so the values start at column 1 and keep the order of the
        // fields asked: the first field asked is value(0).
        for (int i = 1; i < q->FieldCount(); ++i)
            values.append(q->Fields(i)->AsString());
        rows.insert(q->Fields(0)->AsInteger(), values);
    }
    return rows;
}

// The goods walk of dm.Doblist with its position kept.
void DtsRulesForEachGoods(const std::function<void()> &visit)
{
    // the goods' controls stay on: the tables that follow the goods item move with them
    TcdsTable *goods = dm->Doblist;
    dm->PushGoodsPosition();
    dm->dts_dob->DisableControls();
    // The guard restores the controls and the position even if a visit throws. A visit must leave
    // Doblist where it stands, because the loop steps on from the current row.
    const auto restore = qScopeGuard([] {
        dm->dts_dob->EnableControls();
        dm->PopGoodsPosition();
    });
    for (goods->First(); !goods->Eof(); goods->Next())
        visit();
}

// Answers for the current row of Doblist; a table without the field counts as not in the DTS.
bool DtsRulesGoodsInDts()
{
    const TField *isDts = dm->Doblist->FindField(QStringLiteral("IsDts"));
    return isDts && isDts->AsBoolean();
}

// The goods item's Dts_dob record made current; false when there is none.
bool DtsRulesLocateSheet(const QString &nd, int g)
{
    TcdsTable *sheets = dm->dts_dob;
    if (!sheets->Active())
        return false;
    // A sheet that is already current is used as it stands, which spares the search when the sheet
    // has followed the goods item.
    if (!sheets->IsEmpty() && sheets->FieldByName(QStringLiteral("D32"))->AsInteger() == g &&
        sheets->FieldByName(QStringLiteral("ND"))->AsString() == nd)
        return true;
    return sheets->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g});
}

// Works on the current goods item and leaves it alone when it isn't in the DTS or has no sheet.
// D111 is derived from D112: 1000 at a rate of 92.5 gives 10.8108, rounded to 10.81. A NULL D112
// gives an empty D111 instead of 0.
void DtsRulesResetCurrent(const QString &nd, const QString &currency, double rate)
{
    if (!DtsRulesGoodsInDts())
        return;
    const int g = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
    if (!DtsRulesLocateSheet(nd, g))
        return;
    TcdsTable *sheet = dm->dts_dob;
    TField *kv = sheet->FindField(QStringLiteral("D113KV"));
    TField *d111 = sheet->FindField(QStringLiteral("D111"));
    const TField *d112 = sheet->FindField(QStringLiteral("D112"));
    if (!kv || !d111 || !d112)
        return;
    const QString price = d112->IsNull() || rate == 0.0
                              ? QString()
                              : DtsFormatUpTo(DtsRoundTo2(d112->AsFloat() / rate), 2, false);
    // Comparing first keeps an unchanged sheet out of edit state, so a walk over all goods posts
    // only the sheets that differ.
    if (kv->AsString() != currency || d111->AsString() != price) {
        sheet->Edit();
        UpdateFieldString(kv, currency);
        UpdateFieldString(d111, price);
        sheet->Post();
    }
}

// The contract currency and its rate in roubles at the declaration's date.
std::pair<QString, double> DtsRulesContractCurrency()
{
    // The declaration's own currency comes first; the default from the DTS settings is used only
    // when that is blank.
    QString currency = DtsRulesText(dm->Decl, "G221").trimmed();
    if (currency.isEmpty())
        currency = GetFieldDefaultText(GetDtsSettingsType(), QStringLiteral("ctD113KV")).trimmed();
    if (currency.isEmpty() || currency == u"643" || currency == u"RUB")
        return {currency, 1.0};
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), GetDeclCalcDate());
    // The rate returned is always above zero, so dividing by it is defined.
    return {currency, rate && *rate > 0 ? *rate : 1.0};
}

} // namespace

// A g above 0 clears one goods item; otherwise the whole declaration nd is cleared. The amounts to
// clear follow from the Form of the current dts record, so that record must already be the right
// one.
void ClearDtsAmounts(const QString &nd, int g, bool reloadSheets)
{
    if (!dm || nd.isEmpty())
        return;
    QStringList fields;
    TcdsTable *sheets = dm->dts_dob;
    for (const int kind : DtsFormGraphKinds(DtsRulesText(dm->dts, "Form").toInt()))
        TDTSGraphList(kind).CollectFieldNames(fields);
    // Several kinds may name the same field, and an UPDATE must not set one column twice.
    fields.removeDuplicates();
    // Names the sheets table lacks are dropped: they would break the statement, and the walk below
    // uses the found field without a check.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [sheets](const QString &f) { return !sheets->FindField(f); }),
                 fields.end());
    if (DtsRulesHasDatabase(sheets)) {
        // the declaration's rows at once: three bound statements in one transaction
        QStringList keys{QStringLiteral("ND")};
        QVariantList values{nd};
        if (g > 0) {
            // The breakdown tables hold the goods number in G32, while the sheets hold it in D32,
            // so the UPDATE below builds its own condition.
            keys.append(QStringLiteral("G32"));
            values.append(g);
        }
        DtsRulesInTransaction({sheets}, [&] {
            DtsDeleteRows(dm->DTS_GG, keys, values);
            DtsDeleteRows(dm->DTSGDets, keys, values);
            // This leaves only the lambda: the deletions above are still committed when the form
            // has no amounts to clear.
            if (fields.isEmpty())
                return;
            QStringList cleared;
            for (const QString &f : std::as_const(fields))
                cleared.append(DtsRulesName(sheets, f) + QStringLiteral(" = NULL"));
            const std::unique_ptr<TcdsQuery> q = DtsRulesQuery(
                sheets,
                QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :ND%4")
                    .arg(QuotedSqlName(sheets->TableName), cleared.join(QStringLiteral(", ")),
                         DtsRulesName(sheets, QStringLiteral("ND")),
                         g > 0
                             ? QStringLiteral(" AND %1 = :G").arg(DtsRulesName(sheets, QStringLiteral("D32")))
                             : QString()));
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            // The :G parameter exists in the text only when one goods item is cleared, so it is
            // bound under the same condition.
            if (g > 0)
                q->ParamByName(QStringLiteral("G"))->SetValue(g);
            q->ExecSQL();
        });
        // the breakdowns' tables were read again by their deletion
        if (reloadSheets && sheets->Active())
            sheets->Reload();
        return;
    }
    // rows kept in memory follow the current goods item: the goods are walked
    const auto clearItem = [&](int item) {
        for (TcdsTable *t : {dm->DTS_GG, dm->DTSGDets})
            DtsRulesDeleteShown(t, nd, item);
        if (fields.isEmpty() || !DtsRulesLocateSheet(nd, item))
            return;
        // The sheet is put into edit state at the first field that holds a value, so a sheet that
        // is already empty is neither edited nor posted.
        bool edited = false;
        for (const QString &name : std::as_const(fields)) {
            TField *field = sheets->FindField(name);
            if (field->IsNull())
                continue;
            if (!edited)
                sheets->Edit();
            edited = true;
            field->Clear();
        }
        if (edited)
            sheets->Post();
    };
    // A single item is cleared without moving Doblist, so it should be the current goods item for
    // its breakdown rows to be among those shown.
    if (g > 0)
        clearItem(g);
    else
        DtsRulesForEachGoods(
            [&] { clearItem(dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger()); });
}

// Restates only the current goods item through its loaded sheet, so the goods position doesn't
// change.
void ResetGoodsDtsCurrency()
{
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    const auto [currency, rate] = DtsRulesContractCurrency();
    DtsRulesResetCurrent(DtsRulesText(dm->Decl, "ND"), currency, rate);
}

void ResetAllGoodsDtsCurrency()
{
    if (!dm || !dm->Doblist->Active() || !dm->dts_dob->Active())
        return;
    // Currency and rate are the same for the whole declaration, so they are looked up once, before
    // the goods are gone through.
    const auto [currency, rate] = DtsRulesContractCurrency();
    const QString nd = DtsRulesText(dm->Decl, "ND");
    TcdsTable *sheets = dm->dts_dob;
    if (!DtsRulesHasDatabase(sheets)) {
        DtsRulesForEachGoods([&] { DtsRulesResetCurrent(nd, currency, rate); });
        return;
    }
    // the stored prices read once, each sheet written by one bound statement
    const QHash<int, QStringList> goods = DtsRulesStoredGoods(nd, {QStringLiteral("IsDts")});
    const QHash<int, QVariant> prices = DtsRulesStoredPrices(nd);
    const std::unique_ptr<TcdsQuery> q = DtsRulesQuery(
        sheets,
        QStringLiteral("UPDATE %1 SET %2 = :KV, %3 = :PRICE WHERE %4 = :ND AND %5 = :G")
            .arg(QuotedSqlName(sheets->TableName), DtsRulesName(sheets, QStringLiteral("D113KV")),
                 DtsRulesName(sheets, QStringLiteral("D111")), DtsRulesName(sheets, QStringLiteral("ND")),
                 DtsRulesName(sheets, QStringLiteral("D32"))));
    DtsRulesInTransaction({sheets}, [&] {
        for (auto it = prices.constBegin(); it != prices.constEnd(); ++it) {
            // A sheet without a goods item gets an empty list here, whose value(0) is empty text,
            // so it is skipped like one outside the DTS.
            if (goods.value(it.key()).value(0) != u"1")
                continue;
            const QVariant price =
                it.value().isNull() || rate == 0.0
                    ? QVariant()
                    : QVariant(DtsFormatUpTo(DtsRoundTo2(it.value().toDouble() / rate), 2, false));
            // An empty currency is stored as NULL, not as empty text.
            q->ParamByName(QStringLiteral("KV"))
                ->SetValue(currency.isEmpty() ? QVariant() : QVariant(currency));
            q->ParamByName(QStringLiteral("PRICE"))->SetValue(price);
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            q->ParamByName(QStringLiteral("G"))->SetValue(it.key());
            q->ExecSQL();
        }
    });
    // The statements went past the loaded table, so it is read again once they are committed.
    sheets->Reload();
}

// Takes the base method from the lowest set bit of oldBits, bits 0 to 4 standing for methods 1 to
// 5: 12 has bits 2 and 3 set and gives 3. Goods items whose G451 is 6 get that number in G452, and
// on the database path the others have G452 cleared.
void SetAllGoodsBaseMethod(int oldBits)
{
    if (!dm || !dm->Doblist->Active())
        return;
    int number = 0;
    for (int bit = 0; bit < 5 && number == 0; ++bit)
        if (oldBits & (1 << bit))
            number = bit + 1;
    // With none of the five bits set there is no base method to pass on, and the goods items stay
    // as they are.
    if (number == 0)
        return;
    TcdsTable *goods = dm->Doblist;
    if (!DtsRulesHasDatabase(goods)) {
        DtsRulesInTransaction({goods},
                              [&] { DtsRulesForEachGoods([&] { SetG452FromMethodFlags(oldBits); }); });
        return;
    }
    const QString nd = DtsRulesText(dm->Decl, "ND");
    const QHash<int, QStringList> rows =
        DtsRulesStoredGoods(nd, {QStringLiteral("G451"), QStringLiteral("G452")});
    const std::unique_ptr<TcdsQuery> q = DtsRulesQuery(
        goods,
        QStringLiteral("UPDATE %1 SET %2 = :BASE WHERE %3 = :ND AND %4 = :G")
            .arg(QuotedSqlName(goods->TableName), DtsRulesName(goods, QStringLiteral("G452")),
                 DtsRulesName(goods, QStringLiteral("ND")), DtsRulesName(goods, QStringLiteral("G32"))));
    bool changed = false;
    DtsRulesInTransaction({goods}, [&] {
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            const QString base =
                it.value().value(0).trimmed().toInt() == 6 ? QString::number(number) : QString();
            // Goods items that already hold the right base are not written; if that is true of
            // them all, the reload below is left out too.
            if (it.value().value(1) == base)
                continue;
            q->ParamByName(QStringLiteral("BASE"))->SetValue(base.isEmpty() ? QVariant() : QVariant(base));
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            q->ParamByName(QStringLiteral("G"))->SetValue(it.key());
            q->ExecSQL();
            changed = true;
        }
    });
    if (changed) {
        // The position is saved before the reload and put back after it, so the user stays on the
        // same goods item.
        dm->PushGoodsPosition();
        const auto restore = qScopeGuard([] { dm->PopGoodsPosition(); });
        goods->Reload();
    }
}

// Batching is off here, so each post made by the work is sent at once instead of being held until
// the end. If the work throws, open edits in all five tables are cancelled, and with a database
// the tables are also rolled back and reloaded.
void InDtsTransaction(const std::function<void()> &work)
{
    if (!dm)
        return;
    DtsRulesInTransaction({dm->dts, dm->dts_dob, dm->Doblist, dm->DTS_GG, dm->DTSGDets}, work, false);
}

void StoreDtsMethod(int bits)
{
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return;
    TField *method = dm->dts->FieldByName(QStringLiteral("Method"));
    // Storing the same method again would only set off its rules and rewrite the goods items for
    // nothing.
    if (method->AsString() == QString::number(bits))
        return;
    // the method's rules write every goods item: their posts go as one batch in one transaction
    DtsRulesInTransaction({dm->Doblist}, [method, bits] {
        UpdateFieldString(method, QString::number(bits));
        // Whichever of the two records is still being edited is posted here, inside the
        // transaction, so that it is committed together with the goods items.
        for (TcdsTable *t : {dm->dts, dm->dts_dob})
            if (t->Active() && IsEditState(t->State()))
                t->Post();
    });
}

// Does nothing for a blocked declaration, nor for a form whose settings type is 0.
void UpdateDtsFieldSettings()
{
    if (!dm || !dm->dts || !dm->dts->Active() || dm->dts->IsEmpty() || dm->IsDeclBlocked())
        return;
    const int type = GetDtsKindSettingsType(DtsRulesText(dm->dts, "Form").toInt());
    if (type == 0)
        return;
    ApplyFieldDefaults(type, {dm->dts}, true, false);
    // The record is posted only if it is in edit state after the defaults were applied; otherwise
    // there is nothing to write.
    if (IsEditState(dm->dts->State()))
        dm->dts->Post();
}
