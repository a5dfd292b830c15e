// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/goods/codeapply.h"
#include "declaration/goods/g312services.h"

#include "calc/goods/licenceletters.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/kdtrules.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/tnaddinfo.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtWidgets/QLineEdit>

namespace {

// Applies a commodity code to a goods item: reads the code's tariff record and refills the fields
// that depend on it, such as letters, unit names and quantities. ApplyCommodityCodeEx drives this
// in a fixed order, with additional information first, then the rates window, payment codes,
// letters, units and weights, since later steps read what earlier ones wrote. Two further routines
// recount quantities from the goods characteristics. They work through dm's tables, and in the
// adjustment mode the written item and the one holding the rates are different datasets.
// InstallCommodityCodeApplication hands these routines to the rest of the program.
const QString CodeApplyNoUnit = QStringLiteral("Unknown");

QString CodeApplyText(TDataSet *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

TField *CodeApplyField(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

// Null, blank and unreadable text count as 0, so a test for more than 0 means a real rate is
// there.
double CodeApplyNumber(TDataSet *table, const char *name)
{
    const TField *f = CodeApplyField(table, name);
    return f && !f->IsNull() ? f->AsString().trimmed().toDouble() : 0.0;
}

// May the rules fill the control's field under the table's settings type?
bool CodeApplyMayFill(TDataSet *table, const char *control)
{
    return IsFieldAutoFill(GetComponentDeclType(static_cast<QObject *>(table)), QLatin1String(control));
}

// "912Р" has to be compared before the cut to three characters, which would turn it into 912. If
// the reference has no short name, the code itself is returned as the name.
QString CodeApplyUnitName(const QString &unit)
{
    const QString code = unit == u"912Р" ? QStringLiteral("112") : unit.left(3);
    const TRefValue row = RefLookup(QStringLiteral("Edizm"), QStringLiteral("KOD"), code);
    return row.found() && !row.text("KRNAIM").isEmpty() ? row.text("KRNAIM") : code;
}

// The way back from a name to its code. A name the reference doesn't know gives an empty code, for
// which CodeApplyUnitSign returns 0 and FillWeightQuantity does nothing.
QString CodeApplyUnitCode(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const TRefValue row = RefLookup(QStringLiteral("Edizm"), QStringLiteral("KRNAIM"), name);
    return row.found() ? row.text("KOD") : QString();
}

int CodeApplyUnitSign(const QString &code)
{
    if (code.isEmpty())
        return 0;
    return RefLookup(QStringLiteral("Edizm"), QStringLiteral("KOD"), code).text("SIGN").toInt();
}

int CodeApplyRateVersion()
{
    return dm ? dm->GetRateDate().toInt() : 0;
}

// A missing manager, a failed call and an absent record come back as the same null, so callers
// need a single test.
ComPtr<IZRNDataRecord> CodeApplyTnvedRecord(IZRNTnvedManager3 *tnved, int version, const QString &code)
{
    ComPtr<IZRNDataRecord> record;
    if (!tnved || tnved->GetTnvedRecord(version, code, record.put()) != S_OK || !record)
        return nullptr;
    return record;
}

// The sum of a TOVG column for the goods item (the adjustment's KDT_TOVG in
// the adjustment mode), with extra bound conditions; 0 without a row.
double CodeApplyTovgSum(const char *column, int item, const QList<QPair<QString, QString>> &extra)
{
    const bool kdt = GetKdtMode();
    TcdsTable *tovg = kdt ? dm->kdt_tovg : dm->TOVG;
    const TSchemaSqlNames names(tovg);
    QString sql = names.Text(QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :ND AND %3 = :G32"),
                             {QLatin1String(column), QStringLiteral("ND"), QStringLiteral("G32")});
    // In the adjustment mode ND and G32 don't single out the current adjustment, so its NPP is
    // added.
    if (kdt)
        sql += names.Text(QStringLiteral(" AND %1 = :NPP"), {QStringLiteral("NPP")});
    // The field name doubles as the parameter name: CODE_EDI adds a condition on that column with
    // :CODE_EDI. Names passed in extra must therefore differ from ND, G32 and NPP.
    for (const auto &[name, value] : extra)
        sql += QStringLiteral(" AND %1 = :%2").arg(names.Column(name), name);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(tovg);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetAsString(CodeApplyText(dm->Decl, "ND"));
    q->ParamByName(QStringLiteral("G32"))->SetAsInteger(item);
    if (kdt)
        q->ParamByName(QStringLiteral("NPP"))->SetAsInteger(CodeApplyText(dm->kdt, "NPP").toInt());
    for (const auto &[name, value] : extra)
        q->ParamByName(name)->SetAsString(value);
    q->Open();
    // SUM over no rows still returns one row, holding NULL, so testing IsEmpty alone would not be
    // enough.
    return q->IsEmpty() || q->Fields(0)->IsNull() ? 0.0 : q->Fields(0)->AsFloat();
}

// A quantity the characteristics rewrote is a correction of the adjustment's goods item.
void CodeApplyNoteCorrection(TDataSet *table, const char *field)
{
    ::RegisterFieldCorrection(CodeApplyField(table, field));
}

// The box 31.5 unit name: the first rule that decides wins; false when none
// decided (the name stays).
bool CodeApplyBoxUnitName(TDataSet *rates, const QString &code, const QString &unit2, const QString &unit3,
                          QString &name)
{
    // Being in the lists below, it makes a blank rate unit count as already covered, so a blank
    // never decides the name.
    const QString g = QString(); // the empty code
    const auto edi = [rates](const char *n) { return CodeApplyText(rates, n); };
    // The deposit unit goes before the other rules and decides whenever it is neither the code's
    // own second unit nor one of the listed codes.
    if (IsDeclDepositCase() &&
        !UnitInList(edi("DepositEdi"),
                    {unit2, QStringLiteral("166"), QStringLiteral("168"), QStringLiteral("1"), g})) {
        name = CodeApplyUnitName(edi("DepositEdi"));
        return true;
    }
    // Under this condition a search that finds no unit reports false and keeps the present name;
    // otherwise the name is cleared.
    const bool keep = IsDeclTypeCond5();
    if (IsDeclTypeCond1()) {
        const QStringList l1{unit2, QStringLiteral("166"), QStringLiteral("168"), QStringLiteral("1"), g};
        const QStringList l2{
            unit2, QStringLiteral("166"), QStringLiteral("168"), QStringLiteral("999"), QStringLiteral("1"),
            g};
        const QString akc = edi("AKCEDI");
        // The import units are tried before the excise ones. With unit2 796, IMPEDI 166, IMPEDI2
        // 796, IMPEDI3 blank and AKCEDI 112, the first three are covered by their lists and the
        // name becomes that of unit 112. For codes of the 2710 group, AKCEDI 168 is accepted
        // although its list contains it.
        if (!UnitInList(edi("IMPEDI"), l1))
            name = CodeApplyUnitName(edi("IMPEDI"));
        else if (!UnitInList(edi("IMPEDI2"), l1))
            name = CodeApplyUnitName(edi("IMPEDI2"));
        else if (!UnitInList(edi("IMPEDI3"),
                             {unit3, QStringLiteral("166"), QStringLiteral("168"), QStringLiteral("1"), g}))
            name = CodeApplyUnitName(edi("IMPEDI3"));
        else if (!UnitInList(akc, l2) || (IsCodeIn2710Group(code) && akc == u"168"))
            name = CodeApplyUnitName(akc);
        else if (!UnitInList(edi("AKCEDI2"), l2))
            name = CodeApplyUnitName(edi("AKCEDI2"));
        else if (keep)
            return false;
        else
            name.clear();
        // True also goes with a cleared name, which tells the caller to blank the field.
        return true;
    }
    // Reached when the first condition does not hold, so the export units count only then. Code 2
    // is passed over here as well.
    if (IsDeclTypeCond2()) {
        if (!UnitInList(edi("EXPEDI"), {unit2, QStringLiteral("166"), QStringLiteral("168"),
                                        QStringLiteral("1"), QStringLiteral("2"), g}))
            name = CodeApplyUnitName(edi("EXPEDI"));
        else if (!UnitInList(edi("EXPEDI2"), {unit2, QStringLiteral("166"), QStringLiteral("168"),
                                              QStringLiteral("2"), QStringLiteral("1"), g}))
            name = CodeApplyUnitName(edi("EXPEDI2"));
        else if (keep)
            return false;
        else
            name.clear();
        return true;
    }
    return false;
}

} // namespace

// Cuts the unit to its first three characters but compares list elements whole: "1661" matches an
// element "166", while an element longer than three characters can't match. An empty unit matches
// just an empty element.
bool UnitInList(const QString &unit, const QStringList &list)
{
    const QString code = unit.left(3);
    for (const QString &element : list)
        if (element == code)
            return true;
    return false;
}

// False means there is no tariff record and leaves unit untouched. True with an empty unit means
// the code is known but has no second unit, a difference FillQuantityG315A depends on.
bool GetTnvedUnit2(const QString &code, QString &unit)
{
    const ComPtr<IZRNTnvedManager3> tnved = DeclTnvedManager();
    const ComPtr<IZRNDataRecord> record = CodeApplyTnvedRecord(tnved.get(), CodeApplyRateVersion(), code);
    const QVariantMap values = RecordValues(record.get());
    if (values.isEmpty())
        return false;
    unit = values.value(QStringLiteral("EDI2")).toString().trimmed();
    return true;
}

// Fills a blank quantity from the weight and leaves one already entered alone. The result tells
// whether anything was written.
bool FillWeightQuantity(TField *field, const QString &unit, double weight)
{
    if (!field || !field->AsString().trimmed().isEmpty())
        return false;
    const int sign = CodeApplyUnitSign(unit.left(3));
    // Bit 1 of the unit's sign must be set for the weight to be converted at all, so an unknown
    // unit with sign 0 stops here.
    if (!(sign & 1))
        return false;
    // Bit 2 is tested before bit 4. A weight of 2500 becomes 2500 with sign 3, 2.5 with sign 5 and
    // 2500000 with sign 1; sign 7 counts like 3.
    const double factor = (sign & 2) ? 1.0 : (sign & 4) ? 0.001 : 1000.0;
    UpdateFieldString(field, FormatAmount(weight * factor, 6, false));
    return true;
}

// The state carries the user's answer from one item to the next: 2 ends the check at once, 0 goes
// to the choice without a question, and other values ask first.
int CheckTnAddInfo(int state, TDataSet *table)
{
    if (state == 2)
        return state;
    const QString code = CodeApplyText(table, "G33");
    const int version = CodeApplyRateVersion();
    // Nothing is asked if the item already has its additional code or the commodity code has no
    // such information.
    if (!CodeApplyText(table, "G334").isEmpty() || !GoodsTnAddInfExists(version, code))
        return state;
    if (state != 0) {
        const int answer = TaskMessageDlg(
            QStringLiteral(
                "Для данного товара отсутствует дополнительная информация по коду ТН ВЭД.\r\nЗаписать "
                "код дополнительной информации в гр. 33 ДТ?"),
            mtConfirmation, tdbYes | tdbNo | tdbCancel,
            QStringLiteral("Внимание! Товар № %1. Код ТН ВЭД: %2").arg(CodeApplyText(table, "G32"), code));
        // Closing the question in some other way than yes or no counts as cancel.
        state = answer == idYes || answer == idNo ? answer : idCancel;
        if (state != idYes)
            return state;
    }
    TTnAddInfChoice choice;
    const int result = GoodsSelectTnAddInf(version, code, CodeApplyText(table, "G334"), choice);
    // Results 1 and 8 write the chosen signs and reason, and 8 also replaces the description with
    // the full name in capitals. Other results leave the item unchanged, and the state doesn't
    // tell them apart.
    if (result == 1 || result == 8) {
        UpdateFieldString(CodeApplyField(table, "G334"), choice.Signs);
        UpdateFieldString(CodeApplyField(table, "G33R"), choice.Reason);
        if (result == 8)
            UpdateFieldString(CodeApplyField(table, "G312C"), choice.FullName.toUpper());
        PostOrCancel(table);
    }
    return state;
}

// Returns the mode it was given, or 1 once the rates window has been shown. The state is read and
// written, so a caller that runs over several items can pass the same variable to carry the answer
// on. An unknown code or one without a tariff row throws.
int ApplyCommodityCodeEx(int version, QWidget *edit, int mode, bool reserved, int &state, TDataSet *table,
                         bool prefFlag)
{
    Q_UNUSED(reserved);
    if (!dm)
        return mode;
    TDataSet *written = table ? table : dm->Doblist;
    // For an adjustment item the rates are read from and written to the declaration's goods item,
    // while letters, units and quantities go to the adjustment's own.
    TDataSet *rates = written == static_cast<TDataSet *>(dm->kdt_dob) ? dm->Doblist : written;
    // Pending input is posted before the code is read, so the fields below start from a settled
    // row.
    PostOrCancel(written);
    const QString code = CodeApplyText(written, "G33");
    const ComPtr<IZRNTnvedManager3> tnved = DeclTnvedManager();
    if (tnved && tnved->CheckCode(version, code, 0, false) != 0)
        throw EZRNError(QStringLiteral("Код %1 отсутвует в базе ТН ВЭД за %2 год").arg(code).arg(version));
    // Country rates already loaded are kept; they are fetched just when their table is closed or
    // empty.
    if (rates == static_cast<TDataSet *>(dm->Doblist) &&
        (!dm->DoblistCC->Active() || dm->DoblistCC->IsEmpty()))
        RefreshCountryRates(QString::number(version), code, CodeApplyText(rates, "G34"),
                            CodeApplyText(dm->Decl, "G15A"), CodeApplyText(dm->Decl, "G11"));
    state = CheckTnAddInfo(state, written);
    const ComPtr<IZRNDataRecord> base = CodeApplyTnvedRecord(tnved.get(), version, code);
    const QVariantMap tariff = RecordValues(base.get());
    // Stops before the letters and units are touched; an empty record would make the steps below
    // refill them from nothing. Past this point tnved is not null, since the record can come from
    // nowhere else, and the window branch relies on that.
    if (tariff.isEmpty())
        throw ENoTariffRates(
            tnved ? QStringLiteral("Товар №%1, код %2: в ТН ВЭД за %3 год нет строки ставок этого кода")
                        .arg(CodeApplyText(written, "G32"), code)
                        .arg(version)
                  : QStringLiteral("Товар №%1, код %2: ставки не взяты, ТН ВЭД не подключен")
                        .arg(CodeApplyText(written, "G32"), code));
    int answer = mode;
    if (mode == 6 || mode == 8) {
        QString origin = CodeApplyText(rates, "G34");
        if (origin == u"00" || origin == u"000" || CfgPrz30ShowAllCountries()) {
            origin = QStringLiteral("???");
        } else {
            const TRefValue country = FindCountry(origin);
            if (country.found())
                origin = country.text("KOD");
        }
        ComPtr<IZRNDataRecord> baseCountries;
        if (tnved->GetTnvedCCRecord(version, code, origin, baseCountries.put()) != S_OK || !baseCountries)
            throw EZRNError(QStringLiteral("Ошибка при обращении к таблице TNVEDCC"));
        // The options are a sum of bits starting from 11. The first condition alone makes 27, and
        // condition 24 outside type 285 adds 4 to make 31.
        int options = 1 | 2 | 8;
        if (IsDeclTypeCond1())
            options |= 0x10;
        if (IsDeclTypeCond2())
            options |= 0x20;
        if (IsDeclTypeCond24() && !IsDeclType285())
            options |= 4;
        const ComPtr<IZRNDataRecord> item = MakeCom<TZRNDataRecord>(rates, false).As<IZRNDataRecord>();
        const ComPtr<IZRNDataRecord> itemCountries =
            MakeCom<TZRNDataRecord>(dm->DoblistCC, false).As<IZRNDataRecord>();
        // the window's failure is the user's to see, not a rates window that never opened
        SafeCallCheck(tnved->ShowRatesWindow(item.get(), itemCountries.get(), base.get(), baseCountries.get(),
                                             CodeApplyText(rates, "G312"), QStringLiteral("643"), options),
                      QStringLiteral("ShowRatesWindow"));
        answer = 1;
    }
    if (tnved) {
        // Sets a payment code just where the rate is above 0 and the code is still blank, so a
        // code already chosen stays. A failed lookup leaves the field blank.
        const auto paymentCode = [&](const char *rate, const char *field, int kind) {
            QString paymentType;
            if (CodeApplyNumber(rates, rate) > 0 && CodeApplyText(rates, field).isEmpty() &&
                tnved->SelectPaymentType(version, kind, code, &paymentType) == S_OK)
                UpdateFieldString(CodeApplyField(rates, field), paymentType);
        };
        if (IsDeclTypeCond2() && IsPayRuleCond20())
            paymentCode("EXP", "EXPCODE", 0);
        if (IsDeclTypeCond1() && IsPayRuleCond21())
            paymentCode("AKC", "AKCCODE", 3);
    }
    // A letter marked as fixed through G33_C is kept even where automatic filling is allowed.
    if (CodeApplyMayFill(written, "ctG331") && !IsLicenceLetterFixed(CodeApplyField(written, "G33_C")))
        UpdateFieldString(CodeApplyField(written, "G331"), GetLicenceLetter(written, base.get(), true));
    if (CodeApplyMayFill(written, "ctG335"))
        UpdateFieldString(CodeApplyField(written, "G335"), GetMarkingLetter(written, base.get()));
    if (IsDeclTypeCond1() && CodeApplyMayFill(written, "ctG336"))
        UpdateFieldString(CodeApplyField(written, "G336"), GetTraceLetter(written));
    // An adjustment item has its box 31 quantities refilled; other items get the trace quantity
    // instead.
    if (written == static_cast<TDataSet *>(dm->kdt_dob)) {
        if (dd)
            dd->FillG31Quantities();
    } else {
        FillTraceQuantity();
    }

    const QString unit2 = tariff.value(QStringLiteral("EDI2")).toString().trimmed();
    const QString unit3 = tariff.value(QStringLiteral("EDI3")).toString().trimmed();
    const auto edi = [rates](const char *n) { return CodeApplyText(rates, n); };
    if (CodeApplyMayFill(written, "ctG315CN")) {
        // Starts from the present name because CodeApplyBoxUnitName leaves it alone when no rule
        // decides; in that case nothing is written.
        QString name = CodeApplyText(written, "G315CN");
        if (CodeApplyBoxUnitName(rates, code, unit2, unit3, name))
            UpdateFieldString(CodeApplyField(written, "G315CN"), name);
    }
    // A quantity without a unit name is dropped. This has to follow the naming above, which may
    // just have cleared the name.
    if (CodeApplyMayFill(written, "ctG315C") && CodeApplyText(written, "G315CN").isEmpty())
        UpdateFieldString(CodeApplyField(written, "G315C"), QString());
    if (CodeApplyMayFill(written, "ctG315CN2") && IsDeclTypeCond1()) {
        const QStringList l3{unit2,
                             QStringLiteral("166"),
                             QStringLiteral("168"),
                             QStringLiteral("999"),
                             QStringLiteral("1"),
                             QString(),
                             edi("IMPEDI"),
                             edi("IMPEDI2")};
        // The second box takes the first excise unit that isn't the code's second unit, a listed
        // code or one of the first two import units.
        QString unit;
        if (!UnitInList(edi("AKCEDI"), l3))
            unit = edi("AKCEDI");
        else if (!UnitInList(edi("AKCEDI2"), l3))
            unit = edi("AKCEDI2");
        const QString name = unit.isEmpty() ? QString() : CodeApplyUnitName(unit);
        // The two boxes must not show the same unit. If AKCEDI 112 has already named the first
        // box, it is found here again and the second box is left blank.
        UpdateFieldString(CodeApplyField(written, "G315CN2"),
                          name == CodeApplyText(written, "G315CN") ? QString() : name);
    }
    if (CodeApplyMayFill(written, "ctG315C2") && CodeApplyText(written, "G315CN2").isEmpty())
        UpdateFieldString(CodeApplyField(written, "G315C2"), QString());
    if (tnved) {
        // Feature 49 counts 1 and feature 61 counts 2, so a code with both stores "3" and one with
        // neither stores "0".
        int marking = 0;
        if (tnved->HasFeature(version, code, QStringLiteral("49")) == S_OK)
            marking |= 1;
        if (tnved->HasFeature(version, code, QStringLiteral("61")) == S_OK)
            marking |= 2;
        UpdateFieldString(CodeApplyField(written, "Markirovka"), QString::number(marking));
    }
    if (IsDeclTypeCond1() && CodeApplyMayFill(written, "ctG41A") &&
        CodeApplyText(written, "G41A").isEmpty() && CfgStorePhysVolume()) {
        for (const char *name : {"IMPEDI", "IMPEDI2", "IMPEDI3", "AKCEDI", "AKCEDI2"}) {
            // The first rate unit outside the list goes to G41A and ends the search, so the order
            // of names is the order of preference.
            const QString unit = edi(name).left(3);
            if (!UnitInList(unit,
                            {QString(), QStringLiteral("1"), QStringLiteral("166"), QStringLiteral("168")})) {
                UpdateFieldString(CodeApplyField(written, "G41A"), unit);
                // The unit now stands in G41A, so box 31.5 gives its name up. The weight step
                // below then finds no unit code and adds no quantity for it.
                if (CodeApplyMayFill(written, "ctG315CN"))
                    UpdateFieldString(CodeApplyField(written, "G315CN"), QString());
                break;
            }
        }
    }
    if (CodeApplyMayFill(written, "ctG315C")) {
        // The first quantity prefers the net weight of G38_2 and falls back to G38 when that is
        // blank; the second quantity below uses G38 directly.
        const QString net = CodeApplyText(written, "G38_2");
        FillWeightQuantity(CodeApplyField(written, "G315C"),
                           CodeApplyUnitCode(CodeApplyText(written, "G315CN")),
                           net.isEmpty() ? CodeApplyNumber(written, "G38") : net.toDouble());
    }
    if (CodeApplyMayFill(written, "ctG315C2"))
        FillWeightQuantity(CodeApplyField(written, "G315C2"),
                           CodeApplyUnitCode(CodeApplyText(written, "G315CN2")),
                           CodeApplyNumber(written, "G38"));
    // Clears the editor's modified flag, as its code has now been applied and should no longer
    // look like fresh input.
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->setModified(false);
    // The row is posted before the preferences are filled and again after, as that step is given
    // the same table. The rates may be in a different dataset and need a post of their own.
    PostOrCancel(written);
    FillGoodsPreferences(prefFlag, written);
    PostOrCancel(written);
    PostOrCancel(rates);
    return answer;
}

// Takes the state by value, so the user's answer is lost on return; use ApplyCommodityCodeEx to
// carry it over several items.
int ApplyCommodityCode(int version, QWidget *edit, int mode, bool reserved, int state, TDataSet *table,
                       bool prefFlag)
{
    return ApplyCommodityCodeEx(version, edit, mode, reserved, state, table, prefFlag);
}

void FillQuantityG315A(TDataSet *table, int item)
{
    if (!dm || !table)
        return;
    // Marks the unit as not looked up yet, which an empty string can't do: empty means the code
    // has no second unit.
    QString unit = CodeApplyNoUnit;
    const QString code = CodeApplyText(table, "G33");
    if (CfgCheckG41() && !GetKdtMode()) {
        QString edi2;
        if (GetTnvedUnit2(code, edi2)) {
            unit = edi2;
            // A code without a second unit has no use for either field, so both are blanked. G41A
            // is read after this, and its blank then ends the routine.
            if (edi2.isEmpty()) {
                UpdateFieldString(CodeApplyField(table, "G315A"), QString());
                UpdateFieldString(CodeApplyField(table, "G41A"), QString());
            }
        }
    }
    const QString g41a = CodeApplyText(table, "G41A");
    if (!CfgCalc41By31() || g41a.isEmpty())
        return;
    // Looks the unit up now if the check above was skipped or found no record; a second failure
    // ends the routine without changes.
    if (unit == CodeApplyNoUnit && !GetTnvedUnit2(code, unit))
        return;
    if (unit.isEmpty())
        return;
    // Adds up just those characteristics rows whose unit equals G41A, so quantities in different
    // units aren't mixed.
    const double x = CodeApplyTovgSum("KOLVO", item, {{QStringLiteral("CODE_EDI"), g41a}});
    if (x <= 0)
        return;
    // Small sums get 6 decimals so they don't vanish: 0.0042 is written as 0.004200, which 2
    // decimals would turn into 0.00; 12.3 is written as 12.30.
    UpdateFieldString(CodeApplyField(table, "G315A"), QString::number(x, 'f', x < 0.01 ? 6 : 2));
    if (GetKdtMode())
        CodeApplyNoteCorrection(table, "G315A");
}

// Replaces the item's G42 with the sum over its characteristics rows, rounded to the configured
// decimals. A sum of 0 or less keeps the value entered.
void FillG42FromTovg(TDataSet *table, int item)
{
    if (!dm || !table || !CodeApplyMayFill(table, "ctG42") || !CfgCalc42By31())
        return;
    const double c = CodeApplyTovgSum("G42", item, {});
    if (c <= 0)
        return;
    UpdateFieldString(CodeApplyField(table, "G42"), FormatAmount(c, CfgRoundPrecision42(), false));
    if (GetKdtMode())
        CodeApplyNoteCorrection(table, "G42");
}

// Has to run before the field rules, the description editor or the sheets can reach these routines
// through their service hooks.
void InstallCommodityCodeApplication()
{
    // the field rules apply the current goods item's code again in a mode
    DeclCalcServices().ApplyCommodityCode = [](int mode) {
        // The null table stands for the current goods item of dm. State 6 is neither 2 nor 0, so
        // missing additional information leads to the question.
        ApplyCommodityCode(CodeApplyRateVersion(), nullptr, mode, false, 6, nullptr, false);
    };
    // the goods description editor recounts an item from its characteristics
    G312Services().FillQuantityG315A = [](TDataSet *goods, int item) { FillQuantityG315A(goods, item); };
    G312Services().FillG42FromTovg = [](TDataSet *goods, int item) { FillG42FromTovg(goods, item); };
    // the sheets edit the adjustment's goods in the adjustment mode
    SetCommodityCodeRoutine([](const QString &version, QWidget *edit, int mode) {
        // Outside the adjustment mode the table is null and the declaration's goods item is used.
        // The version arrives as text, and text that is no number becomes 0.
        ApplyCommodityCode(version.toInt(), edit, mode, false, 6, GetKdtMode() && dm ? dm->kdt_dob : nullptr,
                           true);
    });
}
