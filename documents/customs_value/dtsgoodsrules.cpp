// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsgoodsrules.h"

#include "calc/dts/dtscalc.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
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

#include <cmath>
#include <optional>

namespace {

bool DtsRulesHasDatabase(TcdsTable *table)
{
    // a table of a data module without a server behind it keeps its rows in memory
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && table->GetDBManager() &&
           (!alias->ServerName().isEmpty() || !alias->ServerGUID().isEmpty());
}

QString DtsRulesText(TDataSet *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    const TField *field = table->FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

// Runs the work in one transaction on the tables' database, the tables' posts
// sent as one batch each; on failure the tables are reloaded.
void DtsRulesInTransaction(const QList<TcdsTable *> &tables, const std::function<void()> &work)
{
    std::optional<TcdsTransaction> transaction;
    const bool database = !tables.isEmpty() && DtsRulesHasDatabase(tables.first());
    if (database) {
        transaction.emplace(tables.first());
        for (TcdsTable *t : tables)
            t->BeginBatchPost();
    }
    try {
        work();
        if (database)
            for (TcdsTable *t : tables)
                t->EndBatchPost();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        for (TcdsTable *t : tables) {
            if (t->BatchMode())
                t->CancelBatchPost();
            if (t->Active() && IsEditState(t->State()))
                t->Cancel();
        }
        if (transaction) {
            transaction->Rollback();
            for (TcdsTable *t : tables)
                if (t->Active())
                    t->Reload();
        }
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
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    for (table->First(); !table->Eof();) {
        if (table->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
            table->FieldByName(QStringLiteral("G32"))->AsInteger() == g)
            table->Delete();
        else
            table->Next();
    }
}

// The goods walk of dm.Doblist with its position kept.
void DtsRulesForEachGoods(const std::function<void()> &visit)
{
    // the goods' controls stay on: the tables that follow the goods item move with them
    TcdsTable *goods = dm->Doblist;
    dm->PushGoodsPosition();
    dm->dts_dob->DisableControls();
    const auto restore = qScopeGuard([] {
        dm->dts_dob->EnableControls();
        dm->PopGoodsPosition();
    });
    for (goods->First(); !goods->Eof(); goods->Next())
        visit();
}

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
    if (!sheets->IsEmpty() && sheets->FieldByName(QStringLiteral("D32"))->AsInteger() == g &&
        sheets->FieldByName(QStringLiteral("ND"))->AsString() == nd)
        return true;
    return sheets->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g});
}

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
    QString currency = DtsRulesText(dm->Decl, "G221").trimmed();
    if (currency.isEmpty())
        currency = GetFieldDefaultText(GetDtsSettingsType(), QStringLiteral("ctD113KV")).trimmed();
    if (currency.isEmpty() || currency == u"643" || currency == u"RUB")
        return {currency, 1.0};
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), GetDeclCalcDate());
    return {currency, rate && *rate > 0 ? *rate : 1.0};
}

} // namespace

void ClearDtsAmounts(const QString &nd, int g)
{
    if (!dm || nd.isEmpty())
        return;
    QStringList fields;
    for (const int kind : DtsFormGraphKinds(DtsRulesText(dm->dts, "Form").toInt()))
        TDTSGraphList(kind).CollectFieldNames(fields);
    fields.removeDuplicates();
    TcdsTable *sheets = dm->dts_dob;
    const bool database = DtsRulesHasDatabase(dm->DTS_GG);
    // the amounts of one goods item: its sheet's box fields, and its
    // breakdowns when they are not deleted for the whole declaration at once
    const auto clearItem = [&](int item) {
        if (!database)
            for (TcdsTable *t : {dm->DTS_GG, dm->DTSGDets})
                DtsRulesDeleteShown(t, nd, item);
        if (fields.isEmpty() || !DtsRulesLocateSheet(nd, item))
            return;
        bool edited = false;
        for (const QString &name : std::as_const(fields)) {
            TField *field = sheets->FindField(name);
            if (!field || field->IsNull())
                continue;
            if (!edited)
                sheets->Edit();
            edited = true;
            field->Clear();
        }
        if (edited)
            sheets->Post();
    };
    DtsRulesInTransaction({sheets}, [&] {
        if (database) {
            QStringList keys{QStringLiteral("ND")};
            QVariantList values{nd};
            if (g > 0) {
                keys.append(QStringLiteral("G32"));
                values.append(g);
            }
            DtsDeleteRows(dm->DTS_GG, keys, values);
            DtsDeleteRows(dm->DTSGDets, keys, values);
        }
        if (g > 0) {
            clearItem(g);
            return;
        }
        DtsRulesForEachGoods(
            [&] { clearItem(dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger()); });
    });
    if (database)
        for (TcdsTable *t : {dm->DTS_GG, dm->DTSGDets})
            if (t->Active())
                t->Reload();
}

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
    const auto [currency, rate] = DtsRulesContractCurrency();
    const QString nd = DtsRulesText(dm->Decl, "ND");
    DtsRulesInTransaction({dm->dts_dob},
                          [&] { DtsRulesForEachGoods([&] { DtsRulesResetCurrent(nd, currency, rate); }); });
}

void SetAllGoodsBaseMethod(int oldBits)
{
    if (!dm || !dm->Doblist->Active())
        return;
    bool any = false;
    for (int bit = 0; bit < 5; ++bit)
        any = any || (oldBits & (1 << bit));
    if (!any)
        return;
    DtsRulesInTransaction({dm->Doblist},
                          [&] { DtsRulesForEachGoods([&] { SetG452FromMethodFlags(oldBits); }); });
}

void UpdateDtsFieldSettings()
{
    if (!dm || !dm->dts || !dm->dts->Active() || dm->dts->IsEmpty() || dm->IsDeclBlocked())
        return;
    const int type = GetDtsKindSettingsType(DtsRulesText(dm->dts, "Form").toInt());
    if (type == 0)
        return;
    ApplyFieldDefaults(type, {dm->dts}, true, false);
    if (IsEditState(dm->dts->State()))
        dm->dts->Post();
}
