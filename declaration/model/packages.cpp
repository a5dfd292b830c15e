// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of a goods item's sub-rows: packages (the pallet row, package
// kinds and weights, the calculated package weights with their two caches),
// goods description rows, intellectual-property rows, country rates and the
// additional information of box 31.
#include "declaration/model/packages.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>

namespace {

// (G32 → value) of the declaration's PK rows of one sign, with the
// declaration it was built for.
struct TPackageCache
{
    // PreparePackageCaches compares this with the current declaration's ND and rebuilds the cache
    // when they differ, so values never leak from one declaration into another.
    QString nd;
    // The first row met for a goods item supplies its value. Further rows with the same G32 are
    // ignored, not added up.
    QHash<int, double> values;
};

std::unique_ptr<TPackageCache> s_piecesCache;  // PKSIGN 1: PKKOLVO
std::unique_ptr<TPackageCache> s_palletsCache; // PKSIGN 3: PKWEIGHT
// TOVGBeforeInsert has two numbers to hand over: the group travels in the table's Tag, the row
// number here.
QString s_nextTovgRow;                         // kept from BeforeInsert for OnNewRecord
// These four flags are each held by a TRuleFlag while their handler runs, so a change that the
// handler itself causes returns at once instead of recursing.
bool s_pkvidRunning = false;
bool s_tovgEdiRunning = false;
bool s_dinfoEdiRunning = false;
bool s_ipodtRunning = false;

QString packagesText(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// Gives an empty string while there is no declaration table or ND field, so callers compare
// against "" rather than handle a null.
QString packagesNd()
{
    // asked at every move of the goods list (its calculated weights)
    static TRuleFields<1> s_nd({QStringLiteral("ND")});
    const TField *f = dm->Decl ? s_nd.Of(dm->Decl)[0] : nullptr;
    return f ? f->AsString() : QString();
}

// A missing table or G32 field reads as 0, which is below the first goods number that
// IPODTBeforePost accepts.
int packagesG32(TDataSet *ds)
{
    TField *f = ds ? ds->FindField(QStringLiteral("G32")) : nullptr;
    return f ? f->AsInteger() : 0;
}

// Accepts a decimal comma as well as a point: " 12,5 " becomes 12.5. Text that is not a number,
// the empty text included, yields 0; a caller that must tell this from a real zero passes `ok`.
double packagesNumber(const QString &text, bool *ok = nullptr)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    return t.toDouble(ok);
}

// Collects one column of the PK rows with the given sign, keyed by G32. With a database the rows
// come from a query, so the position of dm->PK does not move; without one the table's own rows are
// walked and filtered by the same two conditions.
std::unique_ptr<TPackageCache> packagesBuildCache(const QString &nd, const char *sign, const char *column)
{
    auto cache = std::make_unique<TPackageCache>();
    cache->nd = nd;
    TcdsTable *pk = dm->PK;
    const auto add = [&](int g32, const QString &value) {
        // Keeps the first row of a goods item: rows (1, "10") and (1, "4") leave 10 under key 1.
        if (!cache->values.contains(g32))
            cache->values.insert(g32, packagesNumber(value));
    };
    if (dmsql::HasDatabase(pk)) {
        const std::unique_ptr<TcdsQuery> q =
            dmsql::Open(pk,
                        dmsql::Text(pk, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :SIGN"),
                                    {QStringLiteral("G32"), QLatin1String(column), QStringLiteral("ND"),
                                     QStringLiteral("PKSIGN")}),
                        {{QStringLiteral("ND"), nd}, {QStringLiteral("SIGN"), QLatin1String(sign)}});
        for (q->First(); !q->Eof(); q->Next())
            add(q->Fields(0)->AsInteger(), q->Fields(1)->AsString());
        return cache;
    }
    // a table without a database: its own rows
    if (!pk->Active())
        return cache;
    // The walk below moves the cursor of a table that others share, so the key is remembered
    // first. An empty table has no key to remember, and the invalid QVariant tells the guard to
    // skip the move back.
    const QVariant position = pk->IsEmpty() ? QVariant() : pk->GetKeyValues();
    pk->DisableControls();
    // Runs on exceptions as well, so the controls are not left disabled. The row is restored
    // before they are enabled again, which hides the walk from the screen.
    const auto restore = qScopeGuard([&] {
        if (position.isValid())
            pk->LocateKey(position);
        pk->EnableControls();
    });
    for (pk->First(); !pk->Eof(); pk->Next())
        if (packagesText(pk, "ND") == nd && packagesText(pk, "PKSIGN").trimmed() == QLatin1String(sign))
            add(packagesG32(pk), packagesText(pk, column));
    return cache;
}

} // namespace

QString PalletText(const QString &weight)
{
    return PalletWeightText(weight);
}

void FreePackageCaches()
{
    // With both pointers empty, the next PreparePackageCaches builds the caches anew, even without
    // `force` and for the same declaration.
    s_piecesCache.reset();
    s_palletsCache.reset();
}

// Without `force` a cache is rebuilt only when it is absent or belongs to another declaration. An
// edited PK row of the same declaration is not noticed here, so code that changed packages has to
// pass true, as RefreshGoodsWithPackages does.
void Tdm::PreparePackageCaches(bool force)
{
    const QString nd = packagesNd();
    if (force || !s_piecesCache || s_piecesCache->nd != nd)
        s_piecesCache = packagesBuildCache(nd, "1", "PKKOLVO");
    if (force || !s_palletsCache || s_palletsCache->nd != nd)
        s_palletsCache = packagesBuildCache(nd, "3", "PKWEIGHT");
}

void Tdm::RefreshGoodsWithPackages()
{
    // While this is set, DoblistCalcFields recomputes weights that already have a value. The guard
    // drops it even when Refresh throws; otherwise each later calculation would recompute them
    // too.
    PackageRefresh = true;
    const auto done = qScopeGuard([this] { PackageRefresh = false; });
    // Must come before the refresh, because the recalculation reads these caches. It is forced
    // since the PK rows may have changed under an unchanged ND.
    PreparePackageCaches(true);
    if (Doblist->Active())
        Doblist->Refresh();
}

// Several handlers serve both a declaration table and its kdt counterpart, so they must reach the
// row through sender->DataSet() and not through a fixed table.
void Tdm::BindPackageRules()
{
    const auto bindField = [this](TDataSet *table, const char *name, void (Tdm::*handler)(TField *)) {
        BindFieldRule(this, table, name, handler);
    };
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    bindField(Doblist, "PKWEIGHT3", &Tdm::DoblistPKWEIGHT3Change);
    bindField(PK, "PKVID", &Tdm::PKPKVIDChange);
    bindField(PK, "PKWEIGHT", &Tdm::PKPKWEIGHTChange);
    bindField(kdt_pk, "PKWEIGHT", &Tdm::PKPKWEIGHTChange);
    Doblist->OnCalcFields = bind(&Tdm::DoblistCalcFields);
    TOVG->BeforeInsert = bind(&Tdm::TOVGBeforeInsert);
    TOVG->OnNewRecord = bind(&Tdm::TOVGNewRecord);
    TOVG->BeforeDelete = bind(&Tdm::TOVGBeforeDelete);
    bindField(TOVG, "CODE_EDI", &Tdm::TOVGCODE_EDIChange);
    bindField(kdt_tovg, "CODE_EDI", &Tdm::TOVGCODE_EDIChange);
    IPODT->BeforePost = bind(&Tdm::IPODTBeforePost);
    IPODT->AfterPost = bind(&Tdm::IPODTAfterPost);
    DoblistCC->OnNewRecord = bind(&Tdm::DoblistCCNewRecord);
    DCLDINFO->BeforeDelete = bind(&Tdm::DCLDINFOBeforeDelete);
    // TEXT2 and its three parts rewrite each other. The handlers hold the change lock while they
    // write, which stops the two rules from calling each other endlessly.
    for (TcdsTable *t : {DCLDINFO, kdtdinfo}) {
        bindField(t, "CODE_EDI", &Tdm::DCLDINFOCODE_EDIChange);
        for (const char *name : {"IND_TEXT", "CODE_EDI2", "CODE_EDI3"})
            bindField(t, name, &Tdm::DCLDINFOIND_TEXTChange);
        bindField(t, "TEXT2", &Tdm::DCLDINFOTEXT2Change);
    }
}

// --- S1: packages ----------------------------------------------------------------------------

void Tdm::DoblistPKWEIGHT3Change(TField *sender)
{
    // Emptying the weight is not treated as deleting the pallet row: an existing PKSIGN 3 row
    // keeps its old weight.
    if (ChangeLock() || sender->AsString().trimmed().isEmpty())
        return;
    const QString value = sender->AsString().trimmed();
    const QString nd = packagesNd();
    const int g32 = packagesG32(Doblist);
    if (!PK->Active())
        PK->Open();
    // A goods item's pallet row is looked up by declaration, goods number and sign 3. If it exists
    // its weight is replaced, so repeated edits of PKWEIGHT3 do not pile up rows.
    if (PK->Locate(QStringLiteral("ND;G32;PKSIGN"), QVariantList{nd, g32, QStringLiteral("3")})) {
        EditIfBrowsing(PK);
        PK->FieldByName(QStringLiteral("PKWEIGHT"))->SetAsString(value); // left in edit for the caller
    } else {
        PK->Append();
        PK->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        PK->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        // The sign has to be in place before PKWEIGHT is set further down, because
        // PKPKWEIGHTChange tests it to decide whether the row is a pallet row.
        PK->FieldByName(QStringLiteral("PKSIGN"))->SetAsString(QStringLiteral("3"));
        // Setting the kind can fire PKPKVIDChange, which then looks up PKCODE and PKGROUP for the
        // new row.
        PK->FieldByName(QStringLiteral("PKVID"))->SetAsString(QStringLiteral("PX"));
        PK->FieldByName(QStringLiteral("PKKOLVO"))->SetAsString(QStringLiteral("1"));
        PK->FieldByName(QStringLiteral("PKINF"))->SetAsString(PalletText(value));
        PK->FieldByName(QStringLiteral("PKWEIGHT"))->SetAsString(value);
        PK->Post();
    }
    auto pool = CreatePrintTextPool();
    // Posts the row found by Locate, which is still being edited at this point. An appended row
    // was posted above, so nothing is left to do for it. The print texts that follow are thus
    // generated from a posted row.
    PostIfEditing(PK);
    QString text;
    GeneratePrintTexts(QStringLiteral("PK"), PK, *pool, text, nullptr,
                       {QStringLiteral("PKSIGN"), QStringLiteral("PKVID"), QStringLiteral("PKKOLVO")},
                       GetDeclType());
    WritePkTexts(true, *pool);
}

// Looks the entered package kind up in the host's reference selector and copies two columns of the
// record into the same row. When the host has no selector or the kind is not found, PKCODE and
// PKGROUP keep their previous values.
void Tdm::PKPKVIDChange(TField *sender)
{
    if (s_pkvidRunning || !RuleFlagsClear() || sender->AsString().trimmed().isEmpty())
        return;
    TRuleFlag running(s_pkvidRunning);
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (!selector)
        return;
    ComPtr<IUnknown> found;
    if (selector->FindRecord(2013, sender->AsString().trimmed(), found.put()) != S_OK || !found)
        return;
    const ComPtr<IZRNDataRecord> record = found.As<IZRNDataRecord>();
    if (!record)
        return;
    // A column that the record lacks or cannot deliver reads as empty, so once a record is found
    // the target field is overwritten even if that clears it.
    const auto read = [&](const char *name) {
        ComPtr<IZRNDataField> field;
        QString value;
        if (record->FindField(QLatin1String(name), field.put()) == S_OK && field)
            field->GetAsString(&value);
        return value;
    };
    TDataSet *ds = sender->DataSet();
    ds->FieldByName(QStringLiteral("PKCODE"))->SetAsString(read("CODE_769"));
    ds->FieldByName(QStringLiteral("PKGROUP"))->SetAsString(read("GROUP_ECO"));
}

// Keeps the text in PKINF in step with the weight of a pallet row. Rows of other signs are left
// alone, and so is PKINF when automatic filling is off for the declaration type of this table. An
// emptied weight empties the text.
void Tdm::PKPKWEIGHTChange(TField *sender)
{
    if (!RuleFlagsClear())
        return;
    TDataSet *ds = sender->DataSet();
    if (packagesText(ds, "PKSIGN").trimmed() != u"3")
        return;
    if (TField *inf = ds->FindField(QStringLiteral("PKINF"));
        inf && IsFieldAutoFill(GetComponentDeclType(ds), QStringLiteral("ctPKINF")))
        inf->SetAsString(PalletText(sender->AsString().trimmed()));
}

// --- S2: calculated package weights ------------------------------------------------------------

void Tdm::DoblistCalcFields(TDataSet *dataSet)
{
    // run at every move of the goods list: its fields are found once
    static TRuleFields<6> s_fields({QStringLiteral("PKWEIGHT1"), QStringLiteral("PKWEIGHT2"),
                                    QStringLiteral("PKWEIGHT3"), QStringLiteral("G38"),
                                    QStringLiteral("G315A"), QStringLiteral("G32")});
    const auto &[w1, w2, w3, g38Field, g315aField, g32Field] = s_fields.Of(dataSet);
    // An internally calculated field keeps its value in the row between calls. The tests below
    // rely on that: they read the earlier result to decide whether a weight still has to be
    // computed.
    if (!w1 || !w2 || !w3 || w1->FieldKind() != fkInternalCalc)
        return;
    PreparePackageCaches(false);
    // a field the list lacks raises as its look-up by name does
    const double g38 = (g38Field ? g38Field : dataSet->FieldByName(QStringLiteral("G38")))->AsFloat();
    const int g32 = g32Field ? g32Field->AsInteger() : 0;
    // Weight per unit: G38 of 120 with G315A of 8 gives 15. A zero G315A clears the field instead
    // of dividing by zero. A value once computed stays until PackageRefresh, even if G38 has
    // changed meanwhile.
    if (PackageRefresh || w2->IsNull()) {
        const double g315a =
            (g315aField ? g315aField : dataSet->FieldByName(QStringLiteral("G315A")))->AsFloat();
        if (g315a != 0)
            w2->SetAsFloat(g38 / g315a);
        else
            w2->Clear();
    }
    // Zero counts as not yet computed here, unlike for PKWEIGHT2. G38 of 120 over 10 pieces gives
    // 12; a goods item with no cached pieces, or zero of them, gets an empty field.
    if ((PackageRefresh || w1->IsNull() || w1->AsFloat() == 0) && s_piecesCache) {
        const auto it = s_piecesCache->values.constFind(g32);
        if (it != s_piecesCache->values.cend() && *it != 0)
            w1->SetAsFloat(g38 / *it);
        else
            w1->Clear();
    }
    // The pallet weight is copied without a division, so a cached zero is written as zero, while a
    // goods item absent from the cache gets an empty field.
    if ((PackageRefresh || w3->IsNull() || w3->AsFloat() == 0) && s_palletsCache) {
        const auto it = s_palletsCache->values.constFind(g32);
        if (it != s_palletsCache->values.cend())
            w3->SetAsFloat(*it);
        else
            w3->Clear();
    }
}

// --- S3: goods description rows ----------------------------------------------------------------

void Tdm::TOVGBeforeInsert(TDataSet *dataSet)
{
    // Both numbers are worked out before the insert, while the dataset still stands among the
    // existing rows; TOVGNewRecord then writes them into the new one.
    if (!RuleFlagsClear())
        return;
    int group = 1, row = 1;
    if (dmsql::HasDatabase(TOVG)) {
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(
            TOVG,
            dmsql::Text(TOVG,
                        QStringLiteral(
                            "SELECT MAX(%1) AS G32G, MAX(%2) AS UNIQ FROM %0 WHERE %3 = :ND AND %4 = :G32"),
                        {QStringLiteral("G32G"), QStringLiteral("UNIQ"), QStringLiteral("ND"),
                         QStringLiteral("G32")}),
            {{QStringLiteral("ND"), packagesNd()}, {QStringLiteral("G32"), packagesG32(Doblist)}});
        // MAX over no rows is NULL, and its column has no declared type
        const auto largest = [&q](int index) { return int(q->Fields(index)->AsString().toDouble()); };
        if (!q->IsEmpty()) {
            // The two maxima are independent: a highest G32G of 3 and a highest UNIQ of 7 give 4
            // and 8. For a goods item without rows both read as empty text, which converts to 0,
            // so numbering starts at 1.
            group = largest(0) + 1;
            row = largest(1) + 1;
        }
    } else {
        // Without a database the same maxima are taken from the rows in memory, limited to the
        // current declaration and goods item as in the query.
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
            if (packagesText(dataSet, "ND") == packagesNd() && packagesG32(dataSet) == packagesG32(Doblist)) {
                group = std::max(group, dataSet->FieldByName(QStringLiteral("G32G"))->AsInteger() + 1);
                row = std::max(row, dataSet->FieldByName(QStringLiteral("UNIQ"))->AsInteger() + 1);
            }
    }
    dataSet->SetTag(group);
    s_nextTovgRow = QString::number(row);
}

void Tdm::TOVGNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    // Depends on TOVGBeforeInsert having run just before under the same clear flags, since Tag and
    // s_nextTovgRow hold whatever was last stored there.
    dataSet->FieldByName(QStringLiteral("G32G"))->SetAsInteger(dataSet->Tag());
    bool ok = false;
    const int row = s_nextTovgRow.toInt(&ok);
    dataSet->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(ok ? row : 0);
}

// Removes the dependent rows while the parent is still current, because their keys are read from
// it. tovg_sn hangs on the four numbers, TOVG_G44 on RECORDID. There is no RuleFlagsClear() test,
// so the cascade also runs while change rules are switched off.
void Tdm::TOVGBeforeDelete(TDataSet *dataSet)
{
    const QString nd = packagesNd();
    const int g32 = packagesG32(Doblist);
    tovg_sn->DeleteWhere(QStringLiteral("ND;G32;G32G;UNIQ"),
                         {TVarRec(nd), TVarRec(g32),
                          TVarRec(dataSet->FieldByName(QStringLiteral("G32G"))->AsInteger()),
                          TVarRec(dataSet->FieldByName(QStringLiteral("UNIQ"))->AsInteger())},
                         true);
    TOVG_G44->DeleteWhere(QStringLiteral("ND;G32;TOVGRECORDID"),
                          {TVarRec(nd), TVarRec(g32), TVarRec(packagesText(dataSet, "RECORDID"))}, true);
}

void Tdm::TOVGCODE_EDIChange(TField *sender)
{
    if (s_tovgEdiRunning || !RuleFlagsClear())
        return;
    TRuleFlag running(s_tovgEdiRunning);
    // An emptied code is passed on to GoodsUnitShortName too, whereas DCLDINFOCODE_EDIChange
    // returns before that.
    if (TField *name = sender->DataSet()->FindField(QStringLiteral("NAME_EDI")))
        name->SetAsString(GoodsUnitShortName(sender->AsString()));
}

// --- S4: intellectual-property rows --------------------------------------------------------------

void Tdm::IPODTBeforePost(TDataSet *dataSet)
{
    TField *g32 = dataSet->FieldByName(QStringLiteral("G32"));
    // A row without a goods number belongs to the current goods item.
    if (g32->IsNull() || g32->AsString().trimmed().isEmpty()) {
        g32->SetAsInteger(packagesG32(Doblist));
        return;
    }
    // The count of goods rows is the upper bound: with 5 goods items, 5 is accepted, while 0 and 6
    // are refused. Throwing before the post keeps the row from being stored.
    if (g32->AsInteger() <= 0 || g32->AsInteger() > Doblist->RecordCount())
        throw EZRNError(QStringLiteral("Неправильный номер товара"));
}

// Marks the goods item of the posted row with "И" in G332, first in the database and then in the
// goods list in memory.
void Tdm::IPODTAfterPost(TDataSet *dataSet)
{
    if (s_ipodtRunning || !RuleFlagsClear())
        return;
    TRuleFlag running(s_ipodtRunning);
    const int g32 = packagesG32(dataSet);
    const QString nd = packagesText(dataSet, "ND").isEmpty() ? packagesNd() : packagesText(dataSet, "ND");
    if (dmsql::HasDatabase(Doblist)) {
        dmsql::Exec(Doblist,
                    dmsql::Text(Doblist,
                                QStringLiteral("UPDATE %0 SET %1 = :G332 WHERE %2 = :ND AND %3 = :G32"),
                                {QStringLiteral("G332"), QStringLiteral("ND"), QStringLiteral("G32")}),
                    {{QStringLiteral("G332"), QStringLiteral("И")},
                     {QStringLiteral("ND"), nd},
                     {QStringLiteral("G32"), g32}});
    }
    // the goods item in memory shows the sign too
    const QVariant position = Doblist->IsEmpty() ? QVariant() : Doblist->GetKeyValues();
    // The posted row may name a goods item other than the current one, so the list is moved there
    // and afterwards back to the remembered key.
    if (Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g32})) {
        TField *g332 = Doblist->FieldByName(QStringLiteral("G332"));
        // A list that already shows the sign needs neither a refresh nor a post.
        if (g332->AsString() != u"И") {
            PushChangeLock(true);
            const auto unlock = qScopeGuard([this] { PopChangeLock(); });
            if (dmsql::HasDatabase(Doblist)) {
                // The UPDATE above has already stored the sign, so re-reading is enough. Without a
                // database the row has to be edited and posted here.
                Doblist->RefreshTable(true);
            } else {
                EditIfBrowsing(Doblist);
                g332->SetAsString(QStringLiteral("И"));
                Doblist->Post();
            }
        }
    }
    if (position.isValid())
        Doblist->LocateKey(position);
}

// --- S5, S6 ----------------------------------------------------------------------------------------

void Tdm::DoblistCCNewRecord(TDataSet *dataSet)
{
    // A new rate row starts from the current goods item, taking its G33 and G34 along with its
    // key. The defaults are set even while change rules are locked.
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(packagesNd());
    dataSet->FieldByName(QStringLiteral("G32"))->SetAsInteger(packagesG32(Doblist));
    dataSet->FieldByName(QStringLiteral("CODE"))->SetAsString(packagesText(Doblist, "G33"));
    dataSet->FieldByName(QStringLiteral("PRZ"))->SetAsString(QStringLiteral("30"));
    dataSet->FieldByName(QStringLiteral("CC"))->SetAsString(packagesText(Doblist, "G34"));
}

void Tdm::DCLDINFOBeforeDelete(TDataSet *dataSet)
{
    // Labels are tied to rows of type 16 by GUID. The test for an empty GUID matters, because the
    // delete has no other condition and would otherwise look for labels with an empty GUID.
    if (packagesText(dataSet, "TYP_NGR").trimmed() != u"16" || packagesText(dataSet, "GUID").isEmpty())
        return;
    DCLLabels->DeleteWhere(QStringLiteral("GUID"), {TVarRec(packagesText(dataSet, "GUID"))}, true);
}

void Tdm::DCLDINFOCODE_EDIChange(TField *sender)
{
    if (s_dinfoEdiRunning || !RuleFlagsClear() || sender->AsString().isEmpty())
        return;
    TRuleFlag running(s_dinfoEdiRunning);
    if (TField *name = sender->DataSet()->FindField(QStringLiteral("NAME_EDI")))
        name->SetAsString(GoodsUnitShortName(sender->AsString()));
}

namespace {

// The two rules below apply to these rows alone, where TEXT2 is built from separate parts; in
// other rows TEXT2 is independent text.
bool packagesIsCompositeRow(TDataSet *ds)
{
    return packagesText(ds, "NGR").trimmed() == u"31" && packagesText(ds, "TYP_NGR").trimmed() == u"03";
}

} // namespace

void Tdm::DCLDINFOIND_TEXTChange(TField *sender)
{
    TDataSet *ds = sender->DataSet();
    if (!RuleFlagsClear() || !packagesIsCompositeRow(ds))
        return;
    // Writing TEXT2 would otherwise fire DCLDINFOTEXT2Change, which would split the text and write
    // back to the field being changed.
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    const QString ind = packagesText(ds, "IND_TEXT");
    const QString edi3 = packagesText(ds, "CODE_EDI3");
    // With CODE_EDI2 "1", CODE_EDI3 "2" and IND_TEXT "34" the result is "1234". If CODE_EDI3 or
    // IND_TEXT is empty, CODE_EDI2 is ignored and "00" takes the place of both codes: "34" alone
    // gives "0034".
    const QString text = !edi3.isEmpty() && !ind.isEmpty() ? packagesText(ds, "CODE_EDI2") + edi3 + ind
                                                           : QStringLiteral("00") + ind;
    ds->FieldByName(QStringLiteral("TEXT2"))->SetAsString(text);
}

void Tdm::DCLDINFOTEXT2Change(TField *sender)
{
    TDataSet *ds = sender->DataSet();
    if (!RuleFlagsClear() || !packagesIsCompositeRow(ds))
        return;
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    const QString text = sender->AsString();
    // The reverse of the rule above, by fixed positions: "1234" gives "1", "2" and "34". Text that
    // is too short leaves the later parts empty, and characters after the fourth reach none of the
    // parts.
    ds->FieldByName(QStringLiteral("CODE_EDI2"))->SetAsString(text.mid(0, 1));
    ds->FieldByName(QStringLiteral("CODE_EDI3"))->SetAsString(text.mid(1, 1));
    ds->FieldByName(QStringLiteral("IND_TEXT"))->SetAsString(text.mid(2, 2));
}
