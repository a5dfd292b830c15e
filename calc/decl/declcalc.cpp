// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalc.h"

#include "calc/bridge/pyfields.h"
#include "calc/contracts/units.h"
#include "calc/decl/calcconfig.h"
#include "calc/decl/declcalcsteps.h"
#include "calc/decl/dtssheets.h"
#include "calc/decl/paymentwindows.h"
#include "calc/d47/fmlistd47.h"
#include "calc/odoc/fmodoc.h"
#include "calc/payorders/fmpp_edit.h"
#include "calc/dts/dtscalc.h"
#include "calc/dts/dtsviewer.h"
#include "calc/dts/mathparser.h"
#include "calc/goods/codeapply.h"
#include "calc/goods/licenceletters.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/listservices.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/fmshowst.h"
#include "reference/nomenclature/goodsrates.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

namespace {

// The routine lives in a function-local static, built at first use and returned by reference, so
// SetCalcSettingsRoutine can replace it in place. Until it is replaced, the settings dialog
// answers.
TCalcSettingsRoutine &DeclCalcSettingsRoutine()
{
    static TCalcSettingsRoutine routine = [] { return ShowCalcSettings(); };
    return routine;
}

// A null table, a missing field and an empty field all read as an empty string, so callers need no
// checks of their own but cannot tell these cases apart.
QString DeclCalcText(TDataSet *table, const char *field)
{
    const TField *f = table ? table->FindField(QString::fromLatin1(field)) : nullptr;
    return f ? f->AsString() : QString();
}

// Sets an empty field to a value; fields the table does not have are left out.
void DeclCalcDefault(TDataSet *table, const char *field, const QVariant &value)
{
    // Unlike DeclCalcText, this needs a non-null table.
    TField *f = table->FindField(QString::fromLatin1(field));
    if (!f || !f->IsNull())
        return;
    // Only a browsing table is put into edit; one already in edit or insert keeps its pending
    // changes. Nothing is posted here, so the caller must post, as CanCalculate does after the
    // defaults are set.
    if (table->State() == dsBrowse)
        table->Edit();
    f->SetAsVariant(value);
}

// The counterpart of DeclCalcDefault: a field that is already null is left alone, so the row does
// not enter edit for nothing. The change stays unposted.
void DeclCalcClear(TDataSet *table, const char *field)
{
    TField *f = table->FindField(QString::fromLatin1(field));
    if (!f || f->IsNull())
        return;
    if (table->State() == dsBrowse)
        table->Edit();
    f->Clear();
}

// The item's price currency: its G420, else the invoice's G221, else roubles.
QString DeclCalcGoodsCurrency()
{
    // Values of blanks count as empty because of the trimming: a blank G420 with G221 "840" gives
    // "840", and both blank give "643".
    QString currency = DeclCalcText(dm->Doblist, "G420").trimmed();
    if (currency.isEmpty())
        currency = DeclCalcText(dm->Decl, "G221").trimmed();
    return currency.isEmpty() ? QStringLiteral("643") : currency;
}

// The tariff database's version as the declaration keeps it: the tariff
// names its version in words longer than the declaration's field.
QString DeclCalcTariffVersion()
{
    // AfterCalc stores this shortened text and CanCalculate compares with it, so both must cut the
    // same way; comparing the full name with the stored one would show a difference on every run.
    // With a field of 10 characters, the first 10 are kept and trimmed again.
    const QString version = CurrentTariffVersion().trimmed();
    const TField *field = dm->Decl->FindField(QStringLiteral("Version"));
    return field && field->Size() > 0 ? version.left(field->Size()).trimmed() : version;
}

void DeclCalcPost(TDataSet *table)
{
    if (table && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

// A missing table, a missing field and a null value all count as false.
bool DeclCalcFlag(TDataSet *table, const char *field)
{
    const TField *f = table ? table->FindField(QString::fromLatin1(field)) : nullptr;
    return f && !f->IsNull() && f->AsBoolean();
}

bool DeclCalcRegFlag(const char *field)
{
    return DeclCalcFlag(dm->decl_reg, field);
}

// Compares as text and writes only a different value, so an unchanged row is not put into edit. It
// replaces an existing value, where DeclCalcDefault only fills a null one.
void DeclCalcSet(TDataSet *table, const char *field, const QString &value)
{
    TField *f = table->FindField(QString::fromLatin1(field));
    if (!f || f->AsString() == value)
        return;
    if (table->State() == dsBrowse)
        table->Edit();
    f->SetAsString(value);
}

// The declaration's latest adjustment (the highest NPP of its kdt rows) and
// its G45A_1; NPP 0 when the declaration has none.
struct TDeclCalcAdjustment
{
    int npp = 0;
    QString g45a1;
};

TDeclCalcAdjustment DeclCalcLastAdjustment(const QString &nd)
{
    // The search starts from NPP 0 and takes only greater numbers, so for rows 1, 3, 2 of this ND
    // it ends with 3 and that row's G45A_1. A missing table or NPP field gives the same answer as
    // having no adjustment.
    TDeclCalcAdjustment last;
    TDataSet *kdt = dm->kdt;
    if (!kdt)
        return last;
    if (!kdt->Active())
        kdt->Open();
    const TField *npp = kdt->FindField(QStringLiteral("NPP"));
    if (!npp)
        return last;
    kdt->DisableControls();
    const TBookmark mark = kdt->GetBookmark();
    // The scan moves the shared table's cursor, so the guard puts the position back and re-enables
    // the controls on every way out, exceptions included.
    const auto restore = qScopeGuard([&] {
        if (kdt->BookmarkValid(mark))
            kdt->GotoBookmark(mark);
        kdt->EnableControls();
    });
    for (kdt->First(); !kdt->Eof(); kdt->Next())
        if (DeclCalcText(kdt, "ND") == nd && npp->AsInteger() > last.npp)
            last = {npp->AsInteger(), DeclCalcText(kdt, "G45A_1").trimmed()};
    return last;
}

// The first index is the category number kept in TDeclCalc::Warnings; the second picks the
// wording: 0 takes the list of items in %1, 1 takes their count. A new category needs a row here
// and a wider range check in WarningsTexts.
const char *const s_declCalcWarnings[4][2] = {
    {"Внимание! В ДТ присутствуют товары с недействующими кодами:\r\n%1\r\nВ списке товаров они выделены "
     "красным цветом",
     "Внимание! В ДТ присутствуют %1 товаров с недействующими кодами\r\nВ списке товаров они выделены "
     "красным "
     "цветом"},
    {"Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41). Акциз не "
     "рассчитан.\r\n%1",
     "Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41) у %1 товаров. "
     "Акциз "
     "не рассчитан."},
    {"Внимание! Расчет предполагает наличие кол-ва физ. объема. Акциз не рассчитан.\r\n%1",
     "Внимание! Расчет предполагает наличие кол-ва физ. объема у %1 товаров. Акциз не рассчитан."},
    {"Внимание! Для товаров нет ставок в ТН ВЭД: они рассчитаны по ставкам, указанным в товаре, а чего нет, "
     "не рассчитано (см. протокол):\r\n%1",
     "Внимание! Для %1 товаров нет ставок в ТН ВЭД: они рассчитаны по ставкам, указанным в товаре, а чего "
     "нет, не рассчитано (см. протокол)"}};

// Per goods item (ND, G32): whether the last calculation's script result set
// the rate of box 45; the data model's rules ask it between calculations.
QHash<QPair<QString, int>, bool> &DeclCalcRateG45Items()
{
    // Lives until the program ends and is shared by all calculations. StoreItemResult writes it,
    // and the IsRateG45Set service set in InstallDeclarationCalc reads it; an item with no entry
    // reads as false.
    static QHash<QPair<QString, int>, bool> s_items;
    return s_items;
}

QPair<QString, int> DeclCalcCurrentItemKey()
{
    // The key comes from the current rows of Decl and Doblist, so both must stand on the
    // declaration and the item meant.
    return {DeclCalcText(dm->Decl, "ND"), dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger()};
}

} // namespace

TDeclCalc::TDeclCalc(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords,
                     int data)
    : TPyCalcObj(kind, nd, date, showLog, passRecords, data)
{
    TnvedManager = DeclTnvedManager();
    // CalcVersion is derived from CalcDate, so the two must change together; CanCalculate
    // recomputes it when it sets the date to today.
    CalcVersion = VersionForDate(QDateTimeToDateTime(CalcDate));
}

TDeclCalc::~TDeclCalc() = default;

bool TDeclCalc::CanCalculate()
{
    // Runs once before the items: it posts pending edits, resets the state of the run, asks the
    // user's questions, sets the payment defaults and fills box 23. False means the user declined
    // a question; a missing declaration type and a cancelled settings dialog leave by exception
    // instead.
    DeclCalcPost(dm->Decl);
    // A null DTSCalc is the mark, for the rest of the run, that there is no customs value
    // declaration to calculate. The record passing, CanCalcItem and AfterCalc all test it.
    DTSCalc = std::make_unique<TDTSCalc>(ND, false, false);
    if (!DTSCalc->Prepare())
        DTSCalc.reset();
    AddInfoState = 6;
    Warnings.clear();
    // This answer is kept outside the object, so without the reset it would carry over from an
    // earlier calculation.
    StatisticalValueAnswer() = 0;
    ValueAnswer = 0;
    if (GetDeclType() == 0)
        throw EZRNError(QStringLiteral("Внимание! Не задан тип декларации!"));
    // The conditions are tested in order, so the question appears only for a corrected declaration
    // that has no kdt row with a positive NPP.
    if (DeclCalcFlag(dm->Decl, "Corrected") && DeclCalcLastAdjustment(ND).npp == 0 &&
        !AskYesNo(QStringLiteral("Внимание! Ваша декларация откорректирована. В декларации КДТ и ДТС №2 "
                                 "отсутствует. Продолжаем расчет?")))
        return false;
    TField *g542 = dm->Decl->FieldByName(QStringLiteral("G542"));
    if (g542->IsNull()) {
        if (!AskOkCancel(QStringLiteral("Не указана дата в гр. 54\r\nРасчет будет выполнен на текущую дату"),
                         QStringLiteral("Графа 54")))
            return false;
        // The table's BeforeEdit handler is taken off while the row enters edit, so it does not
        // run for this change, and is put back on both the normal and the exception path. Dropping
        // either restore would leave the table without its handler.
        const auto beforeEdit = dm->Decl->BeforeEdit;
        dm->Decl->BeforeEdit = {};
        try {
            dm->Decl->Edit();
        } catch (...) {
            dm->Decl->BeforeEdit = beforeEdit;
            throw;
        }
        dm->Decl->BeforeEdit = beforeEdit;
        g542->SetAsDateTime(QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime())));
        dm->Decl->Post();
        // CalcDate takes the same midnight value as box 54, and the tariff version follows it,
        // because the item checks use both.
        CalcDate = QDateTime(QDate::currentDate(), QTime());
        CalcVersion = VersionForDate(QDateTimeToDateTime(CalcDate));
    }
    // Answer 2 stops the calculation, 6 opens the rates check, 8 changes all rates to the base
    // ones, and others go straight on. Whatever was chosen, the answer is then set to 7, which
    // CanCalcItem hands on with each item's code.
    RatesAnswer = AskDeclRatesQuestion(DeclCalcText(dm->Decl, "Version").trimmed(), DeclCalcTariffVersion(),
                                       CalcDate.date());
    if (RatesAnswer == 2)
        return false;
    if (RatesAnswer == 6)
        ShowDeclRatesCheck();
    else if (RatesAnswer == 8)
        ChangeAllRatesToBase();
    RatesAnswer = 7;
    // Must come before the two posts below: the defaults can leave Decl and decl_reg in edit. When
    // the user cancels the settings this throws, and nothing after it runs.
    PrepareDeclaration();
    if (DeclTypeHasCond(3))
        GenerateAllOutsideTexts(51);
    FillDeclG23();
    DeclCalcPost(dm->decl_reg);
    DeclCalcPost(dm->Decl);
    return true;
}

void PrepareDeclarationPaymentDefaults(const QString &nd)
{
    // Only null fields receive "S", so methods already chosen for the declaration are kept.
    for (const char *f : {"_47UN", "_47BUN", "_47CUN", "_47DUN", "_47EUN", "_47GUN", "_BUN", "_BBUN", "_BCUN",
                          "_BDUN", "_BEUN", "_BGUN"})
        DeclCalcDefault(dm->Decl, f, QStringLiteral("S"));
    DeclCalcDefault(dm->Decl, "_EkuInB", false);
    if (IsDeclTypeCond1()) {
        DeclCalcDefault(dm->decl_reg, "isPerevozka", true);
        DeclCalcDefault(dm->decl_reg, "isVTT", true);
    } else {
        DeclCalcDefault(dm->decl_reg, "isOutside", false);
    }
    // These two are cleared on every calculation, whatever they held.
    for (const char *f : {"_srokvv", "_srokvv47"})
        DeclCalcClear(dm->Decl, f);
    // the fee mark follows the rule in force on the calculation date
    const bool newFees = UseNew47RubRules(GetDeclCalcDate());
    // Under the old rules the mark is cleared, not just left unset, so a declaration whose
    // calculation date has moved back does not keep a mark from the new ones. Under the new rules
    // a mark already present is kept.
    if (!newFees)
        DeclCalcClear(dm->decl_reg, "_47rubnew");
    else
        DeclCalcDefault(dm->decl_reg, "_47rubnew", QStringLiteral("1"));
    DeclCalcDefault(dm->decl_reg, "_47rub", QStringLiteral("2"));
    // an adjusted declaration keeps its fees when its adjustment changes the customs value
    if (DeclCalcFlag(dm->Decl, "Corrected")) {
        const TDeclCalcAdjustment adjustment = DeclCalcLastAdjustment(nd);
        // Keeping the fees needs an adjustment and either its own G45A_1 equal to "1" or a
        // matching goods row, which is looked up only when the first test fails. For example, a
        // latest NPP of 2 with G45A_1 "1" stores "1"; no adjustment at all stores "2".
        const bool keep =
            adjustment.npp > 0 &&
            (adjustment.g45a1 == QLatin1String("1") ||
             (dm->SecondaryDocs() && dm->SecondaryDocs()->FindKdtGoodsG45A(nd, adjustment.npp)));
        // For a corrected declaration this overwrites any earlier "_47rub", including the default
        // set just above.
        DeclCalcSet(dm->decl_reg, "_47rub", keep ? QStringLiteral("1") : QStringLiteral("2"));
    }
    // The dialog comes last because its controls take the declaration's values when it is made, so
    // the defaults must already be in the tables. The exception ends the calculation.
    if (!DeclCalcSettingsRoutine()())
        throw EZRNError(QStringLiteral("Операция прервана пользователем!"));
}

void TDeclCalc::PrepareDeclaration()
{
    PrepareDeclarationPaymentDefaults(ND);
}

bool TDeclCalc::PassDeclarationRecords(const TPyObject &object)
{
    // The base class passes its records first, and the declaration's own are added after. Each
    // attribute is set even when there is nothing to pass: without a DTSCalc, dts_rec is set to an
    // empty value.
    TPyCalcObj::PassDeclarationRecords(object);
    SetAttribute(object, QStringLiteral("decl_rec"), RecordToDict(dm->Decl));
    SetAttribute(object, QStringLiteral("decl_reg_rec"), RecordToDict(dm->decl_reg));
    if (!dm->Decl_PP->Active())
        dm->Decl_PP->Open();
    SetAttribute(object, QStringLiteral("pp_recs"), DataSetToList(dm->Decl_PP));
    PassQueryRecords(object, QStringLiteral("dcldinfo_recs"), dm->DCLDINFO, QStringLiteral("ND"), ND, false);
    if (DTSCalc)
        SetAttribute(object, QStringLiteral("dts_rec"), RecordToDict(dm->dts));
    else
        SetAttribute(object, QStringLiteral("dts_rec"), QVariant());
    return true;
}

bool TDeclCalc::PassItemRecords(const TPyObject &object, int item)
{
    // The detail tables are looked up by this key, but doblist_rec is the current row of Doblist,
    // so the goods table must already stand on `item`. The customs value rows use the same pair
    // under the names ND and D32.
    const QVariantList key{ND, item};
    const QString keys = QStringLiteral("ND;G32");
    SetAttribute(object, QStringLiteral("doblist_rec"), RecordToDict(dm->Doblist));
    PassQueryRecords(object, QStringLiteral("doblistcc_rec"), dm->DoblistCC, keys, key, true);
    TDataSet *repay = dm->SecondaryDocs() ? dm->SecondaryDocs()->g47_repay : nullptr;
    if (repay)
        PassQueryRecords(object, QStringLiteral("g47_repay_recs"), repay, keys, key, false);
    else
        SetAttribute(object, QStringLiteral("g47_repay_recs"), QVariant());
    PassQueryRecords(object, QStringLiteral("g40_recs"), dm->Decl_g40, keys, key, false);
    PassQueryRecords(object, QStringLiteral("g44_recs"), dm->Decl_G44, keys, key, false);
    if (DTSCalc)
        PassQueryRecords(object, QStringLiteral("dts_dob_rec"), dm->dts_dob, QStringLiteral("ND;D32"), key,
                         true);
    else
        SetAttribute(object, QStringLiteral("dts_dob_rec"), QVariant());
    // Both are set to empty before the tariff lookup, so the attributes exist even if it adds
    // nothing for this code.
    SetAttribute(object, QStringLiteral("tnved4"), QVariant());
    SetAttribute(object, QStringLiteral("tnved"), QVariant());
    PassTnvedRecords(object, DeclCalcText(dm->Doblist, "G33"));
    PassOtherDuties(object);
    return true;
}

void TDeclCalc::PassOtherDuties(const TPyObject &object)
{
    // the special, additional, anti-dumping and compensatory base rows of the item's code for its origin
    QVariantList rows;
    const QString country = GoodsRatesCountryCode(DeclCalcText(dm->Doblist, "G34").trimmed());
    const QString code = DeclCalcText(dm->Doblist, "G33").trimmed();
    // Without a loaded tariff, a country or a code no search is made, and the script gets an empty
    // value, not an empty list, just as when no row matches.
    if (dm_tnved && dm_tnved->TnvedAll && !country.isEmpty() && !code.isEmpty()) {
        const TDateTime on = QDateTimeToDateTime(CalcDate);
        for (const QVariantMap &row : dm_tnved->OtherDutyRows(VersionForDate(on), code, country, on))
            rows.append(QVariant(row));
    }
    SetAttribute(object, QStringLiteral("other_duties"), rows.isEmpty() ? QVariant() : QVariant(rows));
}

bool TD47Calc2::PassItemRecords(const TPyObject &object, int item)
{
    TDeclCalc::PassItemRecords(object, item);
    // The rows are copied into a list for the script, so the table is reread first to include
    // changes made since it was opened.
    if (dm->D47->Active())
        dm->D47->Refresh();
    else
        dm->D47->Open();
    SetAttribute(object, QStringLiteral("d47_recs"), DataSetToList(dm->D47));
    return true;
}

bool TDeclCalc::CanCalcItem(int item)
{
    // Prepares one item in a fixed order: tariff code and rates, quantity checks, then customs
    // value and the boxes that depend on it. Problems collected in Warnings do not stop the item;
    // the false answer comes only from a failed step of the customs value declaration.
    TDataSet *goods = dm->Doblist;
    const QString code = DeclCalcText(goods, "G33");
    const QString entry = QStringLiteral("Товар №%1. Код %2").arg(item).arg(code);
    if (TnvedManager) {
        if (TnvedManager->CheckCode(CalcVersion, code, QDateTimeToDateTime(CalcDate), false) != 0) {
            // Recorded before the question is asked, so the user sees the warning at the end
            // whatever the answer.
            Warnings.append({entry, 0});
            if (IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG33")) &&
                AskYesNo(entry + QStringLiteral("\r\nЗанести новый код из ТН ВЭД")))
                TakeCodeOfTodaysTariff(code);
        } else {
            try {
                ApplyCommodityCodeEx(CalcVersion, nullptr, RatesAnswer, false, AddInfoState, nullptr, false);
            } catch (const ENoTariffRates &e) {
                // the item goes on with the rates it has; the script says what it cannot charge
                Warnings.append({e.message(), 3});
            }
        }
    }
    CheckDeclG364();
    if (IsDeclTypeCond1()) {
        const TField *akc = goods->FindField(QStringLiteral("AKC"));
        // The quantity checks matter only for a non-zero excise rate; a null or zero rate needs no
        // quantity.
        if (akc && !akc->IsNull() && akc->AsFloat() != 0) {
            const QString unit = DeclCalcText(goods, "AKCEDI");
            const QString g41a = DeclCalcText(goods, "G41A");
            const bool hasQuantity = !DeclCalcText(goods, "G315A").isEmpty();
            // Units are compared by their first three characters, so a longer unit such as "166"
            // plus a letter matches "166" in G41A. A match means the excise is charged on the
            // additional unit, and G315A must then be filled.
            if (!unit.isEmpty() && unit.left(3) == g41a) {
                if (!hasQuantity)
                    Warnings.append({entry, 1});
            } else if (DeclCalcText(goods, "AKCSIGN") == QLatin1String("+")) {
                // For a rate joined by "+" it is the second unit that must match G41A, again with
                // G315A filled.
                if (!(hasQuantity && DeclCalcText(goods, "AKCEDI2").left(3) == g41a))
                    Warnings.append({entry, 1});
            } else if (!(!DeclCalcText(goods, "G315CN").isEmpty() &&
                         !DeclCalcText(goods, "G315C").isEmpty()) &&
                       !QStringList{QStringLiteral("166"), QStringLiteral("166Р"), QStringLiteral("168"),
                                    QStringLiteral("168Р")}
                            .contains(unit)) {
                // Reached when the excise unit does not match G41A and there is no "+". Both
                // G315CN and G315C are then needed, unless the unit is one of the four listed. For
                // example, unit "112" with G41A "796" and an empty G315C gives this warning.
                Warnings.append({entry, 2});
            }
        }
    }
    // item 1 of an aggregate declaration carries the packages of all the others
    if (item <= 1 && (DeclCalcRegFlag("aggr") || DeclCalcRegFlag("pk121"))) {
        // The first item returns here, so the customs value check, the car prices and the customs
        // value declaration below are not run for it.
        LoadPackagesToPk(false);
        return true;
    }
    // Made only without a DTSCalc, because with one FillDeclarationBoxes fills the item's boxes a
    // few lines further on.
    if ((!IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG23")) || DeclTypeHasCond(7)) && !DTSCalc)
        CheckItemCustomsValue(ValueAnswer);
    if (AvtFieldEnabled(QStringLiteral("PRICE")))
        SetCarPrices(item);
    if (CfgExtraChecksBeforeCalc())
        FillQuantityG315A(goods, item);
    // Each step runs only if the one before succeeded. On failure the item is refused before the
    // goods row is posted.
    if (DTSCalc && !(DTSCalc->IsCurrentItem(item, true) && DTSCalc->CalculateItem(item) &&
                     DTSCalc->FillDeclarationBoxes(item)))
        return false;
    if (goods->State() == dsEdit || goods->State() == dsInsert)
        goods->Post();
    return true;
}

void TDeclCalc::SetCarPrices(int item)
{
    // the item's cars: the price is its customs value in roubles
    TDataSet *cars = dm->Decl_avt;
    if (!cars || !cars->Active() || !cars->FindField(QStringLiteral("PRICE")) ||
        !cars->FindField(QStringLiteral("PRICEVAL")))
        return;
    const QString nd = DeclCalcText(dm->Doblist, "ND");
    const QString value = DeclCalcText(dm->Doblist, "G45");
    cars->DisableControls();
    // An empty table has no position to remember, so a blank bookmark is kept and the guard checks
    // again before using it.
    const TBookmark position = cars->IsEmpty() ? TBookmark() : cars->GetBookmark();
    const auto restore = qScopeGuard([cars, position] {
        if (!cars->IsEmpty() && cars->BookmarkValid(position))
            cars->GotoBookmark(position);
        cars->EnableControls();
    });
    for (cars->First(); !cars->Eof(); cars->Next()) {
        // The table can hold cars of other items, so rows are picked by both declaration and item
        // number, compared as text.
        if (DeclCalcText(cars, "ND") != nd || DeclCalcText(cars, "G32") != QString::number(item))
            continue;
        cars->Edit();
        cars->FieldByName(QStringLiteral("PRICE"))->SetAsString(value);
        cars->FieldByName(QStringLiteral("PRICEVAL"))->SetAsString(QStringLiteral("RUB"));
        cars->Post();
    }
}

void TDeclCalc::TakeCodeOfTodaysTariff(const QString &code)
{
    const TDateTime today = QDateTimeToDateTime(QDateTime(QDate::currentDate(), QTime()));
    const int version = VersionForDate(today);
    // A code that is not valid today either is left as it was, and nothing in the item changes.
    if (TnvedManager->CheckCode(version, code, today, false) != 0)
        return;
    // the code entered again: its rule would write the tariff's description over the broker's
    TDataSet *goods = dm->Doblist;
    // Read before G33 is written and put back after it; in the other order the broker's text would
    // already be lost.
    const QString description = DeclCalcText(goods, "G312");
    if (goods->State() == dsBrowse)
        goods->Edit();
    goods->FieldByName(QStringLiteral("G33"))->SetAsString(code);
    DeclCalcSet(goods, "G312", description);
    DeclCalcPost(goods);
    // The rates are taken from today's version, with 6 in place of RatesAnswer. CalcVersion does
    // not change, so the other items are still checked against the calculation date.
    ApplyCommodityCodeEx(version, nullptr, 6, false, AddInfoState, nullptr, false);
}

bool TDeclCalc::StoreItemResult(int item, const TPyObject &result)
{
    if (item <= 1 && DeclCalcRegFlag("aggr"))
        return true;
    // Without a result the earlier entry for the item stays; a result lacking has_rate_g45 is
    // stored as false.
    if (!result.isNull() && !result.isNone())
        DeclCalcRateG45Items().insert(DeclCalcCurrentItemKey(),
                                      result.hasAttr(QStringLiteral("has_rate_g45")) &&
                                          result.attr(QStringLiteral("has_rate_g45")).isTrue());
    const int type = GetDeclType();
    TDataSet *goods = dm->Doblist;
    if (TField *g46 = goods->FindField(QStringLiteral("G46"));
        g46 && IsFieldAutoFill(type, QStringLiteral("ctG46"))) {
        const TField *g45 = goods->FindField(QStringLiteral("G45"));
        // Box 46 is checked against the customs value in roubles when the script set no box 45
        // rate and G45 is filled automatically. Otherwise the invoice value G42 is used, in the
        // item's own price currency.
        if (!IsResultRateG45Set(result) && IsFieldAutoFill(type, QStringLiteral("ctG45")) && g45)
            CheckStatisticalValue(g46, false, QStringLiteral("643"), QStringLiteral("таможенной"), true,
                                  g45->AsFloat());
        else if (const TField *g42 = goods->FindField(QStringLiteral("G42")))
            CheckStatisticalValue(g46, false, DeclCalcGoodsCurrency(), QStringLiteral("фактурной"), true,
                                  g42->AsFloat());
    }
    DeclCalcPost(dm->Doblist);
    return true;
}

bool TDeclCalc::IsResultRateG45Set(const TPyObject &result)
{
    // Type condition 49 decides before the script's result is looked at.
    if (DeclTypeHasCond(49))
        return true;
    if (result.isNull() || result.isNone())
        return IsRateG45Set();
    return result.hasAttr(QStringLiteral("has_rate_g45")) &&
           result.attr(QStringLiteral("has_rate_g45")).isTrue();
}

bool TDeclCalc::CalcAllItems()
{
    TDataSet *goods = dm->Doblist;
    const TField *g32 = goods->FieldByName(QStringLiteral("G32"));
    const TBookmark current = goods->GetBookmark();
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    if (progress)
        progress->InitProgress(QStringLiteral("Расчет..."), goods->RecordCount());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    goods->DisableControls();
    // With "aggr" the first row is calculated last, so three items go 2, 3, 1. With "pk121" they
    // go 2, 3 and item 1 is skipped; otherwise 1, 2, 3. This relies on item 1 being the first row
    // of Doblist.
    const bool aggregate = DeclCalcRegFlag("aggr") || DeclCalcRegFlag("pk121");
    const bool pk121 = DeclCalcRegFlag("pk121");
    bool answer = true;
    // Returns whether the loop should go on and leaves the last item's outcome in `answer`.
    // Skipping item 1 returns true without touching it.
    const auto calcCurrent = [&] {
        const int item = g32->AsInteger();
        if (pk121 && item <= 1)
            return true;
        if (dm->DoblistCC->Active())
            dm->DoblistCC->Refresh();
        answer = CalcItem(item);
        if (progress)
            progress->StepProgress();
        return answer;
    };
    // Must run exactly once for each call: Qt stacks override cursors, so each set needs its own
    // restore. Both the normal and the exception path call it.
    const auto restore = [&] {
        if (goods->BookmarkValid(current))
            goods->GotoBookmark(current);
        goods->EnableControls();
        QGuiApplication::restoreOverrideCursor();
        if (progress)
            progress->DeinitProgress();
    };
    try {
        goods->First();
        if (aggregate && !goods->Eof())
            goods->Next();
        while (!goods->Eof() && calcCurrent())
            goods->Next();
        // The first item depends on the others, so it is calculated only if they all succeeded.
        if (answer && aggregate) {
            goods->First();
            if (!goods->Eof())
                calcCurrent();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return answer;
}

bool TDeclCalc::AfterCalc()
{
    if (CfgCheckCSign())
        SetLicenceLettersOfGoods(dm->Doblist);
    if (DTSCalc) {
        // Done while the object still exists and before the refresh below, so the reread tables no
        // longer show the deleted payments.
        DTSCalc->DeleteEmptyPayments();
        DTSCalc.reset();
    }
    // Null and closed tables are skipped. The reread comes before the Version is written, so that
    // edit starts from the stored row.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->Decl),
                        static_cast<TDataSet *>(dm->decl_reg), static_cast<TDataSet *>(dm->dts),
                        static_cast<TDataSet *>(dm->dts_dob), static_cast<TDataSet *>(dm->decl_G47),
                        static_cast<TDataSet *>(dm->decl_GB), static_cast<TDataSet *>(dm->Decl_PP)})
        if (t && t->Active())
            t->Refresh();
    // the goods were calculated on this tariff: the next run asks no rates question
    if (RatesAnswer != 2) {
        const QString version = DeclCalcTariffVersion();
        TField *field = dm->Decl->FindField(QStringLiteral("Version"));
        // An unknown tariff version never overwrites the stored one, and an equal one causes no
        // edit.
        if (field && !version.isEmpty() && field->AsString() != version) {
            if (dm->Decl->State() == dsBrowse)
                dm->Decl->Edit();
            field->SetAsString(version);
            dm->Decl->Post();
        }
    }
    if (CfgExtraChecksBeforeCalc())
        dm->CopyG29G19ToTransport();
    return true;
}

QStringList TDeclCalc::WarningsTexts(const QList<QPair<QString, int>> &warnings)
{
    // every category gets its message: a broker must see the missing excise
    // quantities as well as the invalid codes
    QList<int> categories;
    // Categories outside 0 to 3 are dropped, because the number is used directly as an index into
    // the four message pairs.
    for (const auto &warning : warnings)
        if (!categories.contains(warning.second) && warning.second >= 0 && warning.second <= 3)
            categories.append(warning.second);
    QStringList texts;
    for (int category : categories) {
        QStringList lines;
        for (const auto &[line, c] : warnings)
            if (c == category)
                lines.append(line);
        texts.append(
            lines.size() < 9
                ? QString::fromUtf8(s_declCalcWarnings[category][0]).arg(lines.join(QStringLiteral("\r\n")))
                : QString::fromUtf8(s_declCalcWarnings[category][1]).arg(lines.size()));
    }
    return texts;
}

void TDeclCalc::ShowCalcLog()
{
    // Each warning is shown before the protocol of the base class.
    for (const QString &text : WarningsTexts(Warnings))
        ShowWarningMsg(text);
    TPyCalcObj::ShowCalcLog();
}

TCalcSettingsRoutine SetCalcSettingsRoutine(TCalcSettingsRoutine routine)
{
    // The old routine is handed back so the caller can restore it later. The new one must be
    // callable, because PrepareDeclarationPaymentDefaults calls it without a check.
    TCalcSettingsRoutine previous = std::move(DeclCalcSettingsRoutine());
    DeclCalcSettingsRoutine() = std::move(routine);
    return previous;
}

bool CalculateDeclarationPayments(bool showLog)
{
    const QString nd = DeclCalcText(dm->Decl, "ND");
    const TField *g542 = dm->Decl->FieldByName(QStringLiteral("G542"));
    // An empty box 54 gives an invalid date; CanCalculate then offers today's date and sets it
    // before any item is calculated.
    const QDateTime date = g542->IsNull() ? QDateTime() : DateTimeToQDateTime(g542->AsDateTime());
    BeginDataChange();
    // The destructor closes the data change begun above on every return and also when the
    // calculation throws, as it does when the user cancels the settings.
    struct TEnd
    {
        ~TEnd() { EndDataChange(); }
    } end;
    // Type 273 runs as kind 6 with the class that also passes the D47 rows; other types run as
    // kind 1.
    if (GetDeclType() == 273)
        return RunPyCalc<TD47Calc2>(6, nd, date, showLog, true, 0);
    return RunPyCalc<TDeclCalc>(1, nd, date, showLog, true, 0);
}

void InstallDeclarationCalc()
{
    // Hooks the calculation into the declaration windows and services, which call it through
    // replaceable routines. Call it before those windows offer the command.
    SetDeclPaymentsRoutine([](bool showLog) { return CalculateDeclarationPayments(showLog); });
    InstallPyFields();
    InstallFormulaParser();
    InstallDtsCalc();
    InstallDtsViewer();
    InstallPaymentWindows();
    // An adapter: the service passes the amount before the currency and the word, while the
    // function called takes it last.
    DeclCalcServices().CheckStatisticalValue = [](TField *g46, double amount, const QString &currency,
                                                  const QString &word) {
        CheckStatisticalValue(g46, false, currency, word, true, amount);
    };
    InstallCommodityCodeApplication();
    SetLicenceLettersRoutine([](TDataSet *goods) { SetLicenceLettersOfGoods(goods); });
    DeclCalcServices().RefreshDTSAfterChange = [] { RefreshDTSAfterChange(); };
    // Can be asked when no calculation is running, so it checks that the data module, its tables
    // and a current item exist before building the key. An item not calculated since the program
    // started answers false, unless type condition 49 holds.
    GoodsItemServices().IsRateG45Set = [] {
        if (DeclTypeHasCond(49))
            return true;
        return dm && dm->Decl && dm->Doblist && !dm->Doblist->IsEmpty() &&
               DeclCalcRateG45Items().value(DeclCalcCurrentItemKey(), false);
    };
    // the nomenclature's rates windows: "Единицы измерения для кода"
    UnitsOfMeasureHook() = [](int version, const QString &code, IZRNDataRecord *item) {
        // A record of another class gives a null data set, and the window is then opened without
        // one. The hook answers with a number, so the boolean is turned into 1 or 0.
        const auto *record = dynamic_cast<TZRNDataRecord *>(item);
        return ShowUnitsOfMeasure(version, code, record ? record->DataSet() : nullptr) ? 1 : 0;
    };
    InstallPaymentOrders();
    InstallD47Window();
    InstallODocWindows();
}
