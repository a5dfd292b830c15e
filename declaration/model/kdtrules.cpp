// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the adjustment declarations' tables: kdt, kdt_dob and the
// adjustment sub-tables.
#include "declaration/model/kdtrules.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/corrections.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace {

// Keeps an adjustment of a declaration consistent while it is edited: a changed field fills the
// fields that depend on it, a new row gets its key numbers, and a deletion takes the dependent
// rows along. BindKdtRules attaches the handlers to the tables' fields and events, and from then
// on they work on the current rows of dm. Two pairs of events hand state over through statics, so
// their order matters: kdtBeforeDelete to kdtAfterDelete, and kdt_tovgBeforeInsert to
// kdt_tovgNewRecord. Correction marks are reached through the function slots of KdtServices, which
// may be empty.
constexpr int s_kdtSettingsType = 400;

// Held through TRuleFlag for the length of one handler; a nested call of the same rule, caused by
// its own writes, sees the flag and returns at once.
bool s_kdtG3012 = false;
bool s_kdtG37_2 = false;
bool s_kdtG42 = false;
bool s_kdtG42Date = false;
// Becomes true only after the commit in kdtBeforeDelete, and kdtAfterDelete reads and clears it in
// one step, so a refused delete cannot affect a later one.
bool s_kdtDeletedHeader = false; // the kdt row went with its rows: the client's delete stays local
int s_kdtTovgRow = 0;            // the row number of a new description row, from BeforeInsert

// The setting is looked up under "ct" plus the field name: for "G23" the key is "ctG23".
bool kdtMayFill(const char *name)
{
    return IsFieldAutoFill(s_kdtSettingsType, QStringLiteral("ct") + QLatin1String(name));
}

// Gives null for a null field, a field without a data set and a missing column alike, so the
// handlers can pass the result straight to the helpers or test it once.
TField *kdtSibling(const TField *field, const char *name)
{
    TDataSet *ds = field ? field->DataSet() : nullptr;
    return ds ? ds->FindField(QLatin1String(name)) : nullptr;
}

QString kdtNd()
{
    return CurrentText(CurrentField(dm->kdt, "ND"));
}

int kdtNpp()
{
    return CurrentInt(CurrentField(dm->kdt, "NPP"), 0);
}

// An empty text means that no rate was found. kdtG221Change then keeps the old rate, while the
// goods row handlers pass the empty text on to G42RATE.
QString kdtRateText(const QString &currency, const QDate &date)
{
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), date);
    return rate ? FormatFloat4(*rate, true) : QString();
}

// The statement's values: ND, NPP and (with a goods number) G32.
dmsql::TValues kdtKey(const QString &nd, int npp, std::optional<int> g32 = std::nullopt)
{
    // The names here must match the parameters in kdtDeleteText and in the statements of
    // kdt_dobG37_2Change. G32 is added only when given, because the header's statements have no
    // such parameter.
    dmsql::TValues v{{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}};
    if (g32)
        v.append({QStringLiteral("G32"), *g32});
    return v;
}

// %0 stands for the table and %1, %2 and %3 for the listed columns in their order. With goods set
// the text contains :G32, so the caller has to build the key with a goods number.
QString kdtDeleteText(const TcdsTable *t, bool goods)
{
    return goods
               ? dmsql::Text(t, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32"),
                             {"ND", "NPP", "G32"})
               : dmsql::Text(t, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP"), {"ND", "NPP"});
}

} // namespace

// --- the services of the adjustment subsystem ---------------------------------------------

TKdtServices &KdtServices()
{
    // A local static is constructed on first use, so handlers can be installed early without
    // depending on the initialization order of other source files.
    static TKdtServices s_services;
    return s_services;
}

// The adjustment core (documents/adjustment) installs each of these at start;
// without it (the data model on its own) nothing is marked.
void RefreshKDTCorrectionMarks(TDataSet *dataSet)
{
    if (const auto &handler = KdtServices().RefreshKDTCorrectionMarks)
        handler(dataSet);
}

bool RegisterFieldCorrection(TField *field)
{
    // An empty slot answers false, the same as "no mark was changed".
    const auto &handler = KdtServices().RegisterFieldCorrection;
    return handler && handler(field);
}

bool UpdateDeclarationCorrected(bool store)
{
    const auto &handler = KdtServices().UpdateDeclarationCorrected;
    return handler && handler(store);
}

void UpdateKDTDeclType()
{
    if (const auto &handler = KdtServices().UpdateKDTDeclType)
        handler();
}

bool CheckDTSNumber(int number)
{
    TcdsTable *dts = dm ? dm->dts : nullptr;
    TField *f = CurrentField(dts, "KDT_NPP");
    // Without a DTS field to hold the number there is nothing to take or clear, whatever the sign
    // of the argument.
    if (!f)
        return false;
    if (number > 0) {
        // A number already held is not overwritten; the caller learns of it by the false result,
        // and neither the DTS nor the declaration is touched.
        if (!f->AsString().trimmed().isEmpty())
            return false;
        EditIfBrowsing(dts);
        f->SetAsString(QString::number(number));
        dts->Post();
        TField *corrected = CurrentField(dm->Decl, "Corrected");
        if (corrected && !corrected->AsBoolean()) {
            EditIfBrowsing(dm->Decl);
            corrected->SetAsBoolean(true);
            // A declaration row still being inserted is left open with the sign set, to be posted
            // by whoever inserts it.
            if (dm->Decl->State() == dsEdit)
                dm->Decl->Post();
        }
        return true;
    }
    // For example, -5 clears a held 5 and leaves a held 7 alone. The text test is needed for 0:
    // CurrentInt falls back to 0, so an empty field would otherwise count as a match and be put
    // into edit for nothing.
    if (CurrentInt(f, 0) == -number && !f->AsString().trimmed().isEmpty()) {
        EditIfBrowsing(dts);
        f->Clear();
    }
    PostIfEditing(dts);
    return true;
}

// Reads both maxima in one statement for the current goods item. With rows up to G32G 2 and UNIQ 7
// the result is group 3 and row 8. The two are independent: UNIQ runs on across the groups.
void GetNextTovgNumbers(int npp, int &group, int &row)
{
    TcdsTable *t = npp ? dm->kdt_tovg : dm->TOVG;
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    const int g32 =
        CurrentInt(CurrentField(npp ? static_cast<TDataSet *>(dm->kdt_dob) : dm->Doblist, "G32"), 0);
    // MAX over no rows yields one row of nulls, which toInt turns into 0, so the first description
    // row gets 1 and 1.
    QString sql = QStringLiteral("SELECT MAX(%3), MAX(%4) FROM %0 WHERE %1 = :ND AND %2 = :G32");
    dmsql::TValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}};
    if (npp) {
        sql += QStringLiteral(" AND %5 = :NPP");
        values.append({QStringLiteral("NPP"), npp});
    }
    // NPP is passed as the fifth column even when the text has no %5, which keeps the other
    // positions the same for both tables.
    sql = dmsql::Text(t, sql, {"ND", "G32", "G32G", "UNIQ", "NPP"});
    int maxGroup = 0;
    int maxRow = 0;
    const auto take = [&](const QVariantList &r) {
        maxGroup = r.value(0).toInt();
        maxRow = r.value(1).toInt();
    };
    // A false result means the direct read was not done; the same statement then runs through a
    // query object.
    if (!dmsql::QueryRows(t, sql, values, take, nullptr)) {
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(t, sql, values);
        if (!q->IsEmpty())
            take({q->Fields(0)->AsVariant(), q->Fields(1)->AsVariant()});
    }
    group = maxGroup + 1;
    row = maxRow + 1;
}

// --- K1: the adjustment's main sheet ----------------------------------------------------------

void Tdm::kdtAfterOpen(TDataSet *)
{
    // kdt_reg holds further columns of the same adjustment, so it is opened along with kdt,
    // provided linked opening is asked for and the table has a database behind it.
    if (RuleFlagsClear() && kdt->OpenLinkedOnOpen && !kdt_reg->Active() && dmsql::HasDatabase(kdt_reg))
        kdt_reg->Open();
}

void Tdm::kdtBeforePost(TDataSet *)
{
    // A pending edit of kdt_reg is posted first; otherwise saving the main sheet would leave the
    // other half of the adjustment unsaved.
    if (RuleFlagsClear() && IsEditState(kdt_reg->State()))
        kdt_reg->Post();
}

void Tdm::kdtAfterScroll(TDataSet *dataSet)
{
    ::RefreshKDTCorrectionMarks(dataSet);
}

void Tdm::kdtG05Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    const int goods = sender->AsInteger();
    // The first sheet holds one goods item and each further sheet three: 1 item gives 1 sheet, 2
    // to 4 items give 2, and 5 items give ceil(4 / 3) + 1 = 3. Dividing by 3.0 matters, since an
    // integer division would lose the started sheet.
    const int sheets = int(std::ceil((goods - 1) / 3.0)) + 1;
    UpdateFieldStringEdit(kdtSibling(sender, "G031"), QStringLiteral("1"));
    UpdateFieldStringEdit(kdtSibling(sender, "G032"), QString::number(sheets));
}

void Tdm::kdtG0231Change(TField *sender)
{
    FillCountryName(sender, kdtSibling(sender, "G0231N"));
}

void Tdm::kdtG0231AChange(TField *sender)
{
    FillCountryName(sender, kdtSibling(sender, "G0231AN"));
}

void Tdm::kdtG0831Change(TField *sender)
{
    FillCountryName(sender, kdtSibling(sender, "G0831N"));
}

void Tdm::kdtG0831AChange(TField *sender)
{
    FillCountryName(sender, kdtSibling(sender, "G0831AN"));
}

void Tdm::kdtG30CNTRYChange(TField *sender)
{
    FillCountryName(sender, kdtSibling(sender, "G30CNTRYN"));
}

void Tdm::kdtG0281Change(TField *sender)
{
    FillDocKindName(sender, kdtSibling(sender, "G0281A"));
}

namespace {

// The country rates of the adjustment's current goods row.
void kdtRefreshRates()
{
    // The rates depend on both the goods row (G33, G34) and the main sheet (G15A, G11). They are
    // read afresh here, so the caller must have its new value in the field already.
    RefreshCountryRates(dm->GetRateDate(), CurrentText(CurrentField(dm->kdt_dob, "G33")),
                        CurrentText(CurrentField(dm->kdt_dob, "G34")),
                        CurrentText(CurrentField(dm->kdt, "G15A")),
                        CurrentText(CurrentField(dm->kdt, "G11")));
}

// A country code field of kdt: checked, its name into `nameField` when that may be filled.
bool kdtCountryCode(TField *sender, const char *nameField)
{
    // False covers both a nested call and a code that failed its check; kdtG15AChange refreshes
    // the rates only on true.
    if (!RuleGuard(sender))
        return false;
    TRuleTag tag(sender);
    QString name;
    if (!CheckCountryCode(sender, name))
        return false;
    if (nameField && kdtMayFill(nameField))
        UpdateFieldStringEdit(kdtSibling(sender, nameField), name);
    return true;
}

} // namespace

void Tdm::kdtG15AChange(TField *sender)
{
    if (kdtCountryCode(sender, "G15"))
        kdtRefreshRates();
}

void Tdm::kdtG11Change(TField *sender)
{
    // The code is neither checked nor named here; a change matters only because kdtRefreshRates
    // reads G11.
    if (RuleGuard(sender))
        kdtRefreshRates();
}

void Tdm::kdtG15Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    // G15 and G15A fill each other: the name writes the code, and the code's rule writes the name.
    // The tag on the sender is there to stop that exchange from coming back to where it began.
    TRuleTag tag(sender);
    QString code;
    if (CheckCountryName(sender, code) && kdtMayFill("G15A"))
        UpdateFieldStringEdit(kdtSibling(sender, "G15A"), code);
}

void Tdm::kdtG16Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    QString code;
    // Called for its check alone: the code it finds has no field to go to here and is dropped.
    CheckCountryName(sender, code);
}

void Tdm::kdtG17AChange(TField *sender)
{
    kdtCountryCode(sender, "G17B");
}

void Tdm::kdtG221Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    TField *g23 = kdtSibling(sender, "G23");
    // Without a currency a rate has no meaning, so it is emptied too, if G23 may be filled at all.
    if (sender->AsString().isEmpty()) {
        if (kdtMayFill("G23"))
            UpdateFieldStringEdit(g23, QString());
        return;
    }
    // The field is rewritten with the letter code first, and the rate lookup below reads the field
    // again, so it works with the rewritten code and not with what was typed.
    UpdateFieldString(sender, RefCurrencyLetter(sender->AsString()));
    if (!kdtMayFill("G23"))
        return;
    TField *g542 = CurrentField(Decl, "G542");
    // The rate is taken for the declaration's G542; an empty G542 hands an invalid date to the
    // lookup.
    const QDate date = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    const QString rate = kdtRateText(sender->AsString(), date);
    if (!rate.isEmpty())
        UpdateFieldStringEdit(g23, rate);
}

// Derives G30121 from the office code. An emptied code empties the target, while a missing
// reference service or an unknown office leaves the target as it was, so a value entered by hand
// survives.
void Tdm::kdtG3012Change(TField *sender)
{
    if (s_kdtG3012 || !RuleFlagsClear() || !kdtMayFill("G30121"))
        return;
    TRuleFlag flag(s_kdtG3012);
    TField *target = kdtSibling(sender, "G30121");
    if (!target)
        return;
    if (sender->IsNull()) {
        UpdateFieldStringEdit(target, QString());
        return;
    }
    if (!DeclRefData().CustomsOfficeCountry) {
        LogMissingReference(QStringLiteral("CustomsOfficeCountry"));
        return;
    }
    if (const std::optional<QString> country = DeclRefData().CustomsOfficeCountry(sender->AsString()))
        UpdateFieldStringEdit(target, *country);
}

void Tdm::kdtBeforeDelete(TDataSet *)
{
    // Cleared before the first exit, so that kdtAfterDelete takes its plain path whenever this
    // handler returns early or aborts.
    s_kdtDeletedHeader = false;
    if (!RuleFlagsClear() || !kdt->Active() || kdt->IsEmpty())
        return;
    // The key is copied now because the statements below must keep using it while rows disappear.
    const QString nd = kdtNd();
    const int npp = kdtNpp();
    // a locked declaration loses nothing of its adjustment
    if (IsDeclBlocked() || kdt->ReadOnly()) {
        ShowErrorMsg(QStringLiteral("Невозможно удалить КДТ. Декларация заблокирована."));
        throw EAbort();
    }
    const QString failure = QStringLiteral("Ошибка при удалении KДТ: ");
    // KDT_NPP is handled as text, as CheckDTSNumber also writes it, whereas NPP in the adjustment
    // tables is bound as a number.
    const QString nppText = QString::number(npp);
    PushChangeLock(true);
    // Releases the change lock on each way out, including the aborts thrown below.
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    try {
        // The statements that follow are gathered under this object and take effect together at
        // Commit.
        TDeletion d;
        // the declaration's and the DTS's reference to this adjustment
        for (TcdsTable *t : {decl_reg, dts})
            d.Exec(t,
                   dmsql::Text(t, QStringLiteral("UPDATE %0 SET %2 = NULL WHERE %1 = :ND AND %2 = :NPP"),
                               {"ND", "KDT_NPP"}),
                   {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), nppText}}, failure);
        // Sub-rows go before the header row. A null table, or one that does not stand in the
        // database, is skipped, so an older or smaller database does not make the deletion fail.
        for (TcdsTable *t :
             {kdt_tovg_sn, KDT_TOVG_G44,        kdt_tovg, kdtdinfo, kdt_avt, kdt_pk,  kdt_g40, kdt_g44,
              kdt_g47,     m_dd->kdt_g47_repay, kdt_dob,  kdt_dkd,  kdt_gb,  kdt_reg, correct, IPOKDT,
              KdtAddr,     m_dd->xml_parts,     OUTSIDE,  KDTMarks})
            if (t && dmsql::TableStands(t))
                d.Exec(t, kdtDeleteText(t, false), kdtKey(nd, npp), failure);
        // the adjustment's own row, run on kdt_reg's database (the same one) so
        // that kdt is not reloaded under the client's delete
        d.Exec(kdt_reg, kdtDeleteText(kdt, false), kdtKey(nd, npp), failure);
        // the payment documents of this adjustment: the unpaid go, the paid lose their difference
        d.Exec(Decl_PP,
               dmsql::Text(Decl_PP,
                           QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 IS NULL"),
                           {"ND", "KDT_NPP", "SUMPDOK"}),
               {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), nppText}}, failure);
        // Together with the statement before it this splits the payment documents by SUMPDOK: null
        // rows are deleted, the others stay and lose SUMDIFF.
        d.Exec(Decl_PP,
               dmsql::Text(
                   Decl_PP,
                   QStringLiteral("UPDATE %0 SET %4 = NULL WHERE %1 = :ND AND %2 = :NPP AND %3 IS NOT NULL"),
                   {"ND", "KDT_NPP", "SUMPDOK", "SUMDIFF"}),
               {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), nppText}}, failure);
        // the client row goes without its own statement: the database has lost it already
        kdt->SetCachedUpdates(true);
        try {
            d.Commit();
        } catch (...) {
            // A failed commit keeps the row, so cached mode must end here; otherwise later edits
            // of kdt would stay in the client and not reach the database.
            kdt->SetCachedUpdates(false);
            throw;
        }
        // From here on the database no longer has the row, and kdtAfterDelete must finish the
        // cached delete.
        s_kdtDeletedHeader = true;
    } catch (const EDeclDeleteError &e) {
        ShowErrorMsg(e.message());
        throw EAbort();
    } catch (const EAbort &) {
        // Placed ahead of the general handler so that an abort passes on without a second message.
        throw;
    } catch (const std::exception &e) {
        ShowErrorMsg(IsReadOnlyError(e) ? QStringLiteral("Невозможно удалить КДТ. Декларация заблокирована.")
                                        : failure + dmsql::ErrorText(e));
        // The message has been shown already; EAbort now only has to keep the client row from
        // being deleted.
        throw EAbort();
    }
}

void Tdm::kdtAfterDelete(TDataSet *)
{
    // The removed row is still recorded in the change log. Merging the log accepts it as done, and
    // only then is cached mode switched off; the other order would risk sending a delete for a row
    // the database has lost.
    if (std::exchange(s_kdtDeletedHeader, false)) {
        kdt->MergeChangeLog();
        kdt->SetCachedUpdates(false);
    }
    // Tested after the clean-up above, so that suppressed rules cannot leave kdt in cached mode.
    if (!RuleFlagsClear())
        return;
    ::UpdateDeclarationCorrected(true);
    ::UpdateKDTDeclType();
}

// --- K2: the adjustment's goods rows ---------------------------------------------------------

void Tdm::kdt_dobNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // asked for every goods row a creation appends: found by their Latin-1 names
    const auto field = [dataSet](const char *name) {
        TField *f = dataSet->FindField(QLatin1String(name));
        return f ? f : dataSet->FieldByName(QLatin1String(name)); // raises for a missing one
    };
    // The new row belongs to the goods item that is current in Doblist, so a caller appending
    // several rows has to move Doblist along with them.
    field("ND")->SetAsString(CurrentText(CurrentField(Doblist, "ND")));
    field("G32")->SetAsInteger(CurrentInt(CurrentField(Doblist, "G32"), 0));
    if (TField *kts = dataSet->FindField(QLatin1String("ISKTS")))
        kts->SetAsBoolean(false);
}

// Bit 1 of GoodsBulkFlags holds the recount back, as it does at the end of kdt_dobG37_2Change, so
// that a run over many rows need not recount after each.
void Tdm::kdt_dobisKTSChange(TField *sender)
{
    // a row being inserted counts once it is posted: the recount would post it half-filled
    if ((GoodsBulkFlags & 1) || !RuleGuard(sender) || sender->DataSet()->State() == dsInsert)
        return;
    TRuleTag tag(sender);
    RecountKdtGoods(kdt_dob);
}

void Tdm::kdt_dobBeforeCopying(TDataSet *dataSet)
{
    ::RefreshKDTCorrectionMarks(dataSet);
}

void Tdm::kdt_dobAfterCopying(TField *field)
{
    if (!field)
        return;
    ::RegisterFieldCorrection(field);
    const QString name = field->FieldName().toUpper();
    // These three fields depend on a supporting document, so the user's change is followed by its
    // selection. It comes after the mark is registered, and the name is compared in upper case.
    if (name == u"G362" || name == u"G363" || name == u"G364")
        SelectPreferenceDocument(field);
}

// Carries a changed G37_2 over to the other goods rows of the same adjustment and marks each
// changed row. If goods 1, 2 and 3 hold A, B and nothing, and goods 1 becomes C, then 2 and 3
// become C, with B and an empty text as their previous values.
void Tdm::kdt_dobG37_2Change(TField *sender)
{
    if (s_kdtG37_2 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_kdtG37_2);
    if (!CheckRegimeCode(sender, {QStringLiteral("1"), QStringLiteral("2")}) || !kdtMayFill("G37_2"))
        return;
    const QString nd = kdtNd();
    const int npp = kdtNpp();
    const int g32 = CurrentInt(kdtSibling(sender, "G32"), 0);
    const QString value = sender->AsString();
    // Has to be read before the Post below, after which the new value is also the old one.
    const QVariant old = sender->OldValue();
    // the row goes first with its new value, then the others follow in the database
    if (IsEditState(kdt_dob->State()))
        kdt_dob->Post();
    // Declared ahead of the transaction block, so it runs at the end of the handler, after the
    // commit or rollback and after the recount. Tables being edited are not reloaded, since that
    // would drop the input.
    const auto refresh = qScopeGuard([this, g32] {
        // what the database holds now, also after a failure
        for (TcdsTable *t : {correct, kdt_dob})
            if (t->Active() && !IsEditState(t->State()))
                t->Reload();
        // Returns to the goods row the user was on, as a reload may change the current row.
        kdt_dob->Locate(QStringLiteral("G32"), g32, {});
    });
    {
        TcdsTransaction transaction(kdt_dob);
        UpdateCorrection(nd, npp, g32, value, old.isNull() ? QString() : old.toString(),
                         QStringLiteral("G37_2"));
        // the other goods rows of the adjustment with another value take this one, each with its own mark
        QList<QPair<int, QString>> others;
        // In SQL a null compared with <> is not true, so rows without a value need the IS NULL
        // branch to be found.
        const QString select = dmsql::Text(
            kdt_dob,
            QStringLiteral("SELECT %3, %4 FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 <> :G32 AND "
                           "(%4 IS NULL OR %4 <> :G37_2) ORDER BY %3"),
            {"ND", "NPP", "G32", "G37_2"});
        const dmsql::TValues values{kdtKey(nd, npp, g32) + dmsql::TValues{{QStringLiteral("G37_2"), value}}};
        const auto take = [&others](const QVariantList &r) {
            others.append({r.value(0).toInt(), r.value(1).toString()});
        };
        if (!dmsql::QueryRows(kdt_dob, select, values, take, nullptr)) {
            const std::unique_ptr<TcdsQuery> q = dmsql::Open(kdt_dob, select, values);
            for (q->First(); !q->Eof(); q->Next())
                take({q->Fields(0)->AsVariant(), q->Fields(1)->AsVariant()});
        }
        const QString update = dmsql::Text(
            kdt_dob, QStringLiteral("UPDATE %0 SET %4 = :G37_2 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32"),
            {"ND", "NPP", "G32", "G37_2"});
        // The rows were collected first, so the reading is finished before the same table is
        // updated. Each pair carries the previous value, which the mark needs and the update
        // destroys.
        for (const auto &[goods, previous] : others) {
            dmsql::Exec(kdt_dob, update,
                        kdtKey(nd, npp, goods) + dmsql::TValues{{QStringLiteral("G37_2"), value}});
            UpdateCorrection(nd, npp, goods, value, previous, QStringLiteral("G37_2"));
        }
        transaction.Commit();
    }
    // kdt.G05 follows the corrected goods
    if ((GoodsBulkFlags & 1) == 0)
        RecountKdtGoods(kdt_dob);
}

namespace {

// The invoice value of the adjustment goods row in roubles, and the statistical value check.
void kdtGoodsValueRule(TField *sender)
{
    // Shared by the rules of G42, G420 and G42DATE, with one flag for the three, so that a write
    // made here does not start it again through one of the others.
    if (s_kdtG42 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_kdtG42);
    TField *g42 = kdtSibling(sender, "G42");
    TField *g45 = kdtSibling(sender, "G45");
    // A zero or negative amount leaves G45 untouched.
    if (kdtMayFill("G45") && g42 && g45 && g42->AsFloat() > 0) {
        // The row's own currency comes first and the main sheet's G221 second; the date works the
        // same way, with G42DATE first and the declaration's calculation date second.
        QString currency = CurrentText(kdtSibling(sender, "G420"));
        if (currency.isEmpty())
            currency = CurrentText(CurrentField(dm->kdt, "G221"));
        TField *priceDate = kdtSibling(sender, "G42DATE");
        const QDate date =
            priceDate && !priceDate->IsNull() ? DateTimeToQDate(priceDate->AsDateTime()) : GetDeclCalcDate();
        // No result, for instance for want of a rate, leaves G45 as it is.
        if (const auto text = ConvertAmountText(currency, QStringLiteral("643"), date, g42->AsFloat(),
                                                CfgRoundPrecision42()))
            UpdateFieldStringEdit(g45, *text);
    }
    // Follows the write to G45, whose own rule stores the value in G45notRound. That rule makes
    // the same check when IsRateG45Set is false and this one when it is true, so the two do not
    // both run it.
    TField *g46 = kdtSibling(sender, "G46");
    if (g46 && kdtMayFill("G46") && kdtMayFill("G45") && IsRateG45Set())
        CalcCheckStatisticalValue(g46, CurrentText(kdtSibling(sender, "G45notRound")).toDouble(),
                                  QStringLiteral("643"), QStringLiteral("таможенной"));
}

} // namespace

void Tdm::kdt_dobG420Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    {
        // Declared before the tag, so it is destroyed after it: the value is recalculated once the
        // tag is gone and G42RATE is written. It also runs for an emptied currency, where the rule
        // falls back on G221.
        const auto valueRule = qScopeGuard([sender] { kdtGoodsValueRule(sender); });
        TRuleTag tag(sender);
        if (!sender->AsString().isEmpty()) {
            const QString letter = RefCurrencyLetter(sender->AsString());
            UpdateFieldString(sender, letter);
            UpdateFieldStringEdit(kdtSibling(sender, "G42RATE"), kdtRateText(letter, GetGoodsG42Date()));
        }
    }
}

void Tdm::kdt_dobG42DATEChange(TField *sender)
{
    if (s_kdtG42Date || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_kdtG42Date);
    const QString g420 = CurrentText(kdtSibling(sender, "G420"));
    // The rate needs both a date and a currency; if one is missing, G42RATE keeps its text.
    if (!sender->IsNull() && !g420.isEmpty())
        UpdateFieldStringEdit(kdtSibling(sender, "G42RATE"),
                              kdtRateText(g420, DateTimeToQDate(sender->AsDateTime())));
    // Runs even without a date, because the value is then converted at the declaration's
    // calculation date.
    kdtGoodsValueRule(sender);
}

void Tdm::kdt_dobG42Change(TField *sender)
{
    kdtGoodsValueRule(sender);
}

void Tdm::kdt_dobG45Change(TField *sender)
{
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    // Taken before the field is rewritten in rounded form. With two decimals, an entry of 100.456
    // stays 100.456 in G45notRound while G45 becomes 100.46, and the check below uses the exact
    // amount.
    const double entered = sender->AsFloat();
    UpdateFieldStringEdit(kdtSibling(sender, "G45notRound"), sender->AsString());
    UpdateFieldString(sender, FormatAmount(entered, CfgRoundPrecision42(), false));
    TField *g46 = kdtSibling(sender, "G46");
    // The opposite condition to the one in kdtGoodsValueRule, which covers the case where
    // IsRateG45Set is true.
    if (g46 && kdtMayFill("G46") && kdtMayFill("G45") && !IsRateG45Set())
        CalcCheckStatisticalValue(g46, entered, QStringLiteral("643"), QStringLiteral("таможенной"));
}

void Tdm::kdt_dobBeforeDelete(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // ND and the goods number come from the row being deleted, but the adjustment number from the
    // current kdt row, so kdt must stand on the row's own adjustment.
    const QString nd = CurrentText(dataSet->FindField(QStringLiteral("ND")));
    const int npp = kdtNpp();
    const int g32 = CurrentInt(dataSet->FindField(QStringLiteral("G32")), 0);
    // its marks and sub-rows; its KDTMarks, IPOKDT and KDTLabels rows stay
    RunDeletion([&](TDeletion &d) {
        for (TcdsTable *t : {correct, kdt_g47, m_dd->kdt_g47_repay, kdt_g40, kdt_g44, kdt_avt, kdt_pk,
                             kdtdinfo, kdt_tovg, kdt_tovg_sn, KDT_TOVG_G44, m_dd->xml_parts, OUTSIDE})
            if (t && dmsql::TableStands(t))
                d.Exec(t, kdtDeleteText(t, true), kdtKey(nd, npp, g32));
    });
}

// --- K3: the adjustment's sub-rows -------------------------------------------------------------

void Tdm::kdt_tovgBeforeInsert(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    int group = 1;
    // The numbers are asked for while the new row does not exist yet. The group travels in the
    // data set's Tag and the row number in s_kdtTovgRow, and kdt_tovgNewRecord picks both up.
    GetNextTovgNumbers(kdtNpp(), group, s_kdtTovgRow);
    dataSet->SetTag(group);
}

void Tdm::kdt_tovgNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(kdtNpp());
    dataSet->FieldByName(QStringLiteral("G32G"))->SetAsInteger(dataSet->Tag());
    // UNIQ may be absent or read-only; the number is then dropped and the column keeps its own
    // value.
    if (TField *uniq = dataSet->FindField(QStringLiteral("UNIQ")); uniq && !uniq->ReadOnly())
        uniq->SetAsInteger(s_kdtTovgRow);
}

// Unlike the neighbouring handlers it does not ask RuleFlagsClear, so the sub-rows go even when
// other rules are suppressed.
void Tdm::kdt_tovgBeforeDelete(TDataSet *dataSet)
{
    const auto f = [dataSet](const char *name) {
        return dataSet->FieldByName(QLatin1String(name))->AsVariant();
    };
    RunDeletion([&](TDeletion &d) {
        d.Exec(kdt_tovg_sn,
               dmsql::Text(
                   kdt_tovg_sn,
                   QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32 AND %4 = :G32G "
                                  "AND %5 = :UNIQ"),
                   {"ND", "NPP", "G32", "G32G", "UNIQ"}),
               {{QStringLiteral("ND"), f("ND")},
                {QStringLiteral("NPP"), f("NPP")},
                {QStringLiteral("G32"), f("G32")},
                {QStringLiteral("G32G"), f("G32G")},
                {QStringLiteral("UNIQ"), f("UNIQ")}});
        // These documents are tied to the description row by its RECORDID, stored here as
        // TOVGRECORDID, and not by group and row number as in kdt_tovg_sn.
        d.Exec(KDT_TOVG_G44,
               dmsql::Text(KDT_TOVG_G44,
                           QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :RECORDID"),
                           {"ND", "NPP", "TOVGRECORDID"}),
               {{QStringLiteral("ND"), f("ND")},
                {QStringLiteral("NPP"), f("NPP")},
                {QStringLiteral("RECORDID"), f("RECORDID")}});
    });
}

void Tdm::kdt_avtNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    const int npp = kdtNpp();
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
    dataSet->FieldByName(QStringLiteral("PRIMVC"))->SetAsBoolean(false);
    const QString nd = CurrentText(dataSet->FindField(QStringLiteral("ND")));
    const int goods = CurrentInt(CurrentField(Doblist, "G32"), 0);
    // RECN is numbered within declaration, adjustment and goods item. The new row may have no ND
    // yet, in which case the one of kdt is used.
    dataSet->FieldByName(QStringLiteral("RECN"))
        ->SetAsInteger(
            TcdsQuery::GetNextValue(kdt_avt, QStringLiteral("RECN"),
                                    {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")},
                                    {nd.isEmpty() ? kdtNd() : nd, npp, goods}));
}

void Tdm::kdt_avtBeforePost(TDataSet *dataSet)
{
    CheckGoodsNumber(dataSet);
}

void Tdm::kdtdinfoBeforeDelete(TDataSet *dataSet)
{
    // Only rows of type 16 own labels, and these are found by GUID; without a GUID there is
    // nothing to match.
    if (CurrentText(dataSet->FindField(QStringLiteral("TYP_NGR"))) != u"16")
        return;
    TField *guid = dataSet->FindField(QStringLiteral("GUID"));
    if (!guid || guid->IsNull())
        return;
    RunDeletion([&](TDeletion &d) {
        d.Exec(KDTLabels,
               dmsql::Text(KDTLabels, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :GUID"),
                           {"ND", "GUID"}),
               {{QStringLiteral("ND"), CurrentText(dataSet->FindField(QStringLiteral("ND")))},
                {QStringLiteral("GUID"), guid->AsString()}});
    });
}

void Tdm::KDTMarksNewRecord(TDataSet *dataSet)
{
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(kdtNd());
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(kdtNpp());
    // Without a current goods row the mark gets goods number 0, the number of the main sheet.
    dataSet->FieldByName(QStringLiteral("G32"))->SetAsInteger(CurrentInt(CurrentField(kdt_dob, "G32"), 0));
}

// --- binding -----------------------------------------------------------------------------------

void Tdm::BindKdtRules()
{
    using THandler = void (Tdm::*)(TField *);
    const struct
    {
        const char *name;
        THandler handler;
    } kdtRules[] = {
        {"G05", &Tdm::kdtG05Change},       {"G0231", &Tdm::kdtG0231Change},
        {"G0231A", &Tdm::kdtG0231AChange}, {"G0831", &Tdm::kdtG0831Change},
        {"G0831A", &Tdm::kdtG0831AChange}, {"G30CNTRY", &Tdm::kdtG30CNTRYChange},
        {"G0281", &Tdm::kdtG0281Change},   {"G11", &Tdm::kdtG11Change},
        {"G15", &Tdm::kdtG15Change},       {"G15A", &Tdm::kdtG15AChange},
        {"G16", &Tdm::kdtG16Change},       {"G17A", &Tdm::kdtG17AChange},
        {"G221", &Tdm::kdtG221Change},     {"G3012", &Tdm::kdtG3012Change},
    };
    for (const auto &r : kdtRules)
        BindFieldRule(this, kdt, r.name, r.handler);
    const struct
    {
        const char *name;
        THandler handler;
    } goodsRules[] = {
        {"ISKTS", &Tdm::kdt_dobisKTSChange},     {"G37_2", &Tdm::kdt_dobG37_2Change},
        {"G420", &Tdm::kdt_dobG420Change},       {"G42", &Tdm::kdt_dobG42Change},
        {"G42DATE", &Tdm::kdt_dobG42DATEChange}, {"G45", &Tdm::kdt_dobG45Change},
    };
    for (const auto &r : goodsRules)
        BindFieldRule(this, kdt_dob, r.name, r.handler);

    // Wraps a member function with this object, so the tables may call these handlers only as long
    // as the Tdm exists.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    kdt->AfterOpen = bind(&Tdm::kdtAfterOpen);
    kdt->BeforePost = bind(&Tdm::kdtBeforePost);
    kdt->BeforeDelete = bind(&Tdm::kdtBeforeDelete);
    kdt->AfterDelete = bind(&Tdm::kdtAfterDelete);
    kdt->AfterScroll = bind(&Tdm::kdtAfterScroll);
    // Both tables share one handler, so the marks are refreshed for whichever of the two was
    // moved.
    kdt_dob->AfterScroll = bind(&Tdm::kdtAfterScroll);
    kdt_dob->OnNewRecord = bind(&Tdm::kdt_dobNewRecord);
    kdt_dob->BeforeDelete = bind(&Tdm::kdt_dobBeforeDelete);
    kdt_dob->BeforeCopying = bind(&Tdm::kdt_dobBeforeCopying);
    // Written out because this event passes a field, while bind makes handlers that take a data
    // set.
    kdt_dob->AfterCopying = [this](TField *field) { kdt_dobAfterCopying(field); };
    kdt_tovg->BeforeInsert = bind(&Tdm::kdt_tovgBeforeInsert);
    kdt_tovg->OnNewRecord = bind(&Tdm::kdt_tovgNewRecord);
    kdt_tovg->BeforeDelete = bind(&Tdm::kdt_tovgBeforeDelete);
    kdt_avt->OnNewRecord = bind(&Tdm::kdt_avtNewRecord);
    kdt_avt->BeforePost = bind(&Tdm::kdt_avtBeforePost);
    kdtdinfo->BeforeDelete = bind(&Tdm::kdtdinfoBeforeDelete);
    KDTMarks->OnNewRecord = bind(&Tdm::KDTMarksNewRecord);
    // a restored DTS recomputes the declaration's correction sign (posted by its caller)
    if (!Tdd::CorrectionMarkHook())
        Tdd::CorrectionMarkHook() = [] {
            TField *corrected = CurrentField(dm->Decl, "Corrected");
            // The sign is written only into a row that is already being edited. False asks for the
            // answer without storing it, since the row is posted elsewhere.
            if (corrected && IsEditState(dm->Decl->State()) && dmsql::HasDatabase(dm->correct))
                corrected->SetAsBoolean(::UpdateDeclarationCorrected(false));
        };
}
