// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/goodsrules.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "data/intf/zrn_recordintf.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

#include <typeinfo>

// Connects the goods table dm->Doblist to its rules: what happens when a row is created, posted or
// deleted, and what a changed field does to other fields and tables. BindGoodsRules attaches the
// handlers, some of them also to dm->kdt_dob, so that a field write starts a handler, which tests
// its guards, looks codes up in reference tables and writes what follows from them. Those writes
// can start further handlers; static flags, field tags and the change lock stop a rule from
// answering its own writes. A new commodity code reaches furthest: name, units, duty columns,
// country rates and, last, the preferences.
int GoodsBulkFlags = 0;
// While set, DoblistG33Change passes false as the last argument of CheckCodeName, and
// DoblistG361Change asks for a document at goods item 1 but not at the others.
bool InvoiceImportRunning = false;

namespace {

void goodsError(const QString &text)
{
    QApplication::beep();
    ShowErrorMsg(text);
}

// Takes the ND of the declaration's current row, not of the goods row, so the declaration cursor
// must stand on the right record when a rule runs.
QString goodsNd()
{
    return CurrentText(CurrentField(dm->Decl, "ND"));
}

// A field of the sender's dataset, or null.
TField *goodsSibling(const TField *field, const char *name)
{
    TDataSet *ds = field ? field->DataSet() : nullptr;
    return ds ? ds->FindField(QLatin1String(name)) : nullptr;
}

// The hash compares the pointers, not the characters: pass string literals. A reused buffer would
// find the entry made for its earlier content. The name "G361" asks for the setting of "ctG361".
bool goodsMayFill(int type, const char *name)
{
    // the control names of the rules' field names (literals), made once each
    // a thread (a job's steps run the rules on a pool thread)
    thread_local QHash<const char *, QString> s_controls;
    auto control = s_controls.constFind(name);
    if (control == s_controls.cend())
        control = s_controls.insert(name, QStringLiteral("ct") + QLatin1String(name));
    return IsFieldAutoFill(type, *control);
}

// The field's text is empty: a float's only when it is null (FloatToStr
// writes every value), so its text is not made.
bool goodsTextEmpty(const TField *field)
{
    // The typeid test matches TFloatField itself and no class derived from it; a derived field
    // takes the slower way through its text.
    return typeid(*field) == typeid(TFloatField) ? field->IsNull() : field->AsString().isEmpty();
}

// Would the fixed text of the float field's value with that many decimals
// (FormatFloatFixed) store the value it holds again? Known without the text
// for a row being edited and a value of as many decimals at most, not zero
// (which the text may blank) and below 1e9: the text is that decimal, and it
// reads back as the value under either decimal separator. False says nothing.
bool goodsFixedTextKeeps(const TField *field, int decimals)
{
    // Example: 12.5 in an edited row with three decimals passes these tests, while 12.3456 has too
    // many decimals and makes the caller write the rounded text.
    if (field->DataType() != ftFloat || field->IsNull() || !field->DataSet() ||
        !IsEditState(field->DataSet()->State()) || !IsShortDecimal(field->AsFloat(), decimals))
        return false;
    const QString point = QLocale().decimalPoint();
    return point == u"." || point == u",";
}

// Writes a field of its dataset, putting the row into edit state when needed.
void goodsSet(TField *field, const QString &text)
{
    if (field)
        UpdateFieldStringEdit(field, text);
}

// The rate of a currency on a date as G42RATE holds it (blank without one).
QString goodsRateText(const QString &currency, const QDate &date)
{
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), date);
    return rate ? FormatFloat4(*rate, true) : QString();
}

// A failed post is not reported to the caller: the exception ends here and the pending changes of
// the row are cancelled. Callers must not rely on the row having been stored.
void goodsPostOrCancel(TDataSet *ds)
{
    if (!IsEditState(ds->State()))
        return;
    try {
        ds->Post();
    } catch (const std::exception &) {
        CancelDataSet(ds);
    }
}

// The preference classifier's row of (position, code).
TRefValue goodsPrefRow(const QString &position, const QString &code)
{
    return RefLookup(QStringLiteral("Kod_pref"), {QStringLiteral("TYPE"), QStringLiteral("CODE")},
                     {position, code});
}

// A code without a classifier row and a row with a blank TYPE1 both give "1", so the document
// selection gets a non-empty type in either case.
QString goodsPrefType1(const QString &position, const QString &code)
{
    const TRefValue row = goodsPrefRow(position, code);
    const QString type1 = row.found() ? row.text("TYPE1") : QString();
    return type1.isEmpty() ? QStringLiteral("1") : type1;
}

// Each of these flags is held through TRuleFlag while its rule runs and tested at the rule's
// start, so a write that triggers the same rule again returns at once.
bool s_goodsBeforePost = false;
bool s_goodsG37_2 = false;
bool s_goodsG42Date = false;
bool s_goodsG45 = false;
// Shared by FillUnitName and FillUnitCode: the name written for a code would otherwise start the
// search of a code for that name, and the other way round.
bool s_goodsUnits = false;
bool s_goodsCN2 = false;
// Shared by the rules of G3911 and G3912, since each of them clears the other's field.
bool s_goodsQuota = false;
bool s_goodsG313 = false;
// Carries G32 of the row from DoblistBeforeDelete to DoblistAfterDelete, when the row can no
// longer be read.
QString s_goodsDeletedNumber;

// A service without a handler is logged and skipped; the calling rule goes on as if the service
// had done nothing.
template <typename Handler, typename... Args>
void goodsService(const Handler &handler, const char *name, Args &&...args)
{
    if (handler) {
        handler(std::forward<Args>(args)...);
        return;
    }
    LogMissingReference(QStringLiteral("%1 (пока не входит в программу)").arg(QLatin1String(name)));
}

} // namespace

// The names serve twice: as columns of the goods table and, in upper case, as keys of the
// nomenclature record. The text is split at single spaces, so each piece of the literal but the
// last must end with one space; without it two names would merge into one.
const QStringList &GoodsDutyColumns()
{
    static const QStringList s_columns =
        QStringLiteral(
            "IMP IMPEDI IMP2 IMPEDI2 IMPSIGN ImpPref IMPDEMP IMPDEMPEDI IMPDEMP2 IMPDEMPEDI2 IMPDEMPSIGN EXP "
            "EXPEDI "
            "EXP2 EXPEDI2 EXPSIGN ExpCode EXP3 EXPEDI3 EXPSIGN2 Imp3 ImpEdi3 ImpSign2 AKC AKCEDI AKC2 "
            "AKCEDI2 AKCSIGN "
            "AKCCODE AKC3 AKCEDI3 AKCSIGN2 NDS NDSEDI DEPOSIT DEPOSITEDI LICEXP KVOTAEXP LICIMP KVOTAIMP REG "
            "DOUBLE "
            "NOPREF PREF92 SAFETY KLASS Stuff STUFF1 MARK TRACE TRACEEDI PENEXP PENIMP FEES FEESEDI")
            .split(u' ');
    return s_columns;
}

// One instance for the whole process, returned by reference so that handlers can be assigned to
// it. Until then goodsService logs the call, and IsRateG45Set answers false.
TGoodsItemServices &GoodsItemServices()
{
    static TGoodsItemServices s_services;
    return s_services;
}

// Strips the leading run of blanks, hyphens, en dashes and em dashes, and leaves dashes further
// inside: "- - semi-finished" becomes "semi-finished".
QString GoodsTariffName(const QString &name)
{
    static const QRegularExpression levelDashes(QStringLiteral("^[\\s\\-\u2013\u2014]+"));
    return QString(name).remove(levelDashes).trimmed();
}

void RebuildGoodsDescription(const QString &nd, int npp, TDataSet *goods)
{
    goodsService(GoodsItemServices().RebuildGoodsDescription, "RebuildGoodsDescription", nd, npp, goods);
}

void AskG44Item7Doc(const QString &position, const QString &code, const QString &type1, const QString &kind)
{
    goodsService(GoodsItemServices().SelectG44Item7Doc, "SelectG44Item7Doc", position, code, type1, kind);
}

// Without a handler the answer is false, which lets DoblistG45Change go on to calculate G46.
bool IsRateG45Set()
{
    return GoodsItemServices().IsRateG45Set && GoodsItemServices().IsRateG45Set();
}

// Tells the tables apart by pointer, not by name. A null dataset, a null dm and a table not listed
// here all fall back to the declaration type.
int GetDatasetSettingsType(TDataSet *dataSet)
{
    if (dm && dataSet) {
        if (dataSet == dm->dts)
            return GetDtsFormSettingsType();
        if (dataSet == dm->dts_dob)
            return GetDtsSettingsType();
        for (TDataSet *t : {static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->kdt_reg),
                            static_cast<TDataSet *>(dm->kdt_dob), static_cast<TDataSet *>(dm->kdt_g47),
                            static_cast<TDataSet *>(dm->kdt_gb)})
            if (dataSet == t)
                return 400;
    }
    return GetDeclType();
}

// The mark comes from one of three places: the one kept for the running batch, a query of the
// stored row, or a walk through the rows of a table without a database. An answer other than the
// exact mark, apart from blanks around it, becomes an empty string.
QString GetFirstItemExpressMark(const QString &nd)
{
    if (!dm)
        return QString();
    QString mark;
    // While the goods items post in one batch, nothing posted reaches the
    // stored rows before its end: goods item 1 as stored is read once for
    // each declaration of the batch (a driver that applies within a batch
    // reads it every time). A mark kept for this batch was read from the
    // database at its first item.
    TcdsTable *goods = dm->Doblist;
    // Holds the marks of one table and one batch at a time. An empty mark is kept as well, so a
    // declaration without one is not queried again in the same batch.
    static struct
    {
        const TcdsTable *table = nullptr;
        quint64 batch = 0;
        QHash<QString, QString> marks;
    } s_batchMarks;
    const bool keptForBatch = goods->BatchMode() && s_batchMarks.table == goods &&
                              s_batchMarks.batch == goods->BatchNumber() && s_batchMarks.marks.contains(nd);
    if (keptForBatch) {
        mark = s_batchMarks.marks.value(nd);
    } else if (dmsql::HasDatabase(dm->Doblist)) {
        // Queries the database rather than the dataset, so an edit of goods item 1 that has not
        // been stored yet does not count.
        const auto read = [&nd] {
            return dmsql::Scalar(dm->Doblist,
                                 dmsql::Text(dm->Doblist,
                                             QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = 1"),
                                             {"G32_2", "ND", "G32"}),
                                 {{QStringLiteral("ND"), nd}})
                .toString();
        };
        if (goods->BatchMode() && goods->DriverType() != u"BDE") {
            // Another table or batch number replaces the whole cache; otherwise a mark read before
            // an earlier batch was stored could be handed out again.
            if (s_batchMarks.table != goods || s_batchMarks.batch != goods->BatchNumber())
                s_batchMarks = {goods, goods->BatchNumber(), {}};
            auto it = s_batchMarks.marks.constFind(nd);
            if (it == s_batchMarks.marks.cend())
                it = s_batchMarks.marks.insert(nd, read());
            mark = *it;
        } else {
            mark = read();
        }
    } else if (dm->Doblist->State() != dsInsert) { // a table without a database: its own rows
        // The walk is skipped while a row is being inserted, because moving the cursor would leave
        // that row. An empty table has no position to remember, hence the two IsEmpty tests.
        const TBookmark here = goods->IsEmpty() ? TBookmark{} : goods->GetBookmark();
        goods->DisableControls();
        // Puts the cursor back before the controls are enabled, also when the walk throws;
        // otherwise the screen would follow the walk or stay frozen.
        const auto back = qScopeGuard([&] {
            if (!goods->IsEmpty())
                goods->GotoBookmark(here);
            goods->EnableControls();
        });
        for (goods->First(); !goods->Eof(); goods->Next())
            if (CurrentText(CurrentField(goods, "ND")) == nd &&
                CurrentInt(CurrentField(goods, "G32"), 0) == 1)
                mark = CurrentText(CurrentField(goods, "G32_2"));
    }
    return mark.trimmed() == QStringLiteral("ЭКГ") ? QStringLiteral("ЭКГ") : QString();
}

// Keeps the number already typed between the two fixed phrases and replaces the goods name:
// "Компоненты N 12 для товара X" with the name "pump" gives "Компоненты N 12 для товара PUMP". A
// text of another form gets ten underscores in place of the number.
QString ComponentsGoodsName(const QString &current, const QString &name)
{
    static const QString s_template = QStringLiteral("Компоненты N %1 для товара %2");
    static const QString s_head = QStringLiteral("Компоненты N");
    static const QString s_middle = QStringLiteral("для товара");
    QString number = QString(10, u'_');
    if (MatchesMask(current, QStringLiteral("*Компоненты N * для товара *"))) {
        const qsizetype head = current.indexOf(s_head, 0, Qt::CaseInsensitive);
        // The second phrase is searched from the end of the first, so an earlier occurrence of it
        // cannot make the length of the number negative.
        const qsizetype middle = current.indexOf(s_middle, head + s_head.size(), Qt::CaseInsensitive);
        if (head >= 0 && middle >= 0)
            number = current.mid(head + s_head.size(), middle - head - s_head.size()).trimmed();
    }
    // Both values go into a single arg call, so a percent sign with a digit inside the typed
    // number is not taken for a placeholder of the template.
    return s_template.arg(number, name.toUpper());
}

// An unknown code gives an empty name without a message, unlike FillUnitName.
QString GoodsUnitShortName(const QString &code)
{
    if (code.isEmpty())
        return QString();
    const TRefValue unit = FindUnit(code);
    return unit.found() ? unit.text("KRNAIM") : QString();
}

// --- box 36 and box 37 ---------------------------------------------------------

QString GetPreferenceKind(const TField *field)
{
    const QString name = field ? field->FieldName().toUpper() : QString();
    if (name == u"G362")
        return QStringLiteral("2");
    if (name == u"G363")
        return QStringLiteral("7");
    if (name == u"G364")
        return QStringLiteral("8");
    return QString();
}

// The kind and the position are different numberings of the same fields: G363 has kind "7" and
// position 3. G361 has an empty kind and reaches position 1 through the fallback.
int GetPreferencePosition(const QString &kind)
{
    if (kind == u"2")
        return 2;
    if (kind == u"7")
        return 3;
    if (kind == u"8")
        return 4;
    return 1;
}

// True means that the code stands in the classifier. False covers more than a wrong code: an empty
// field, a running rule or copy, and a lookup that reports missing all end the check without a
// message.
bool CheckPreferenceCode(TField *field, bool askDocument)
{
    if (!dm || !field || field->Tag() > 0 || dm->ChangeLock() || GlobalCopying || !RuleStateOk(field) ||
        field->AsString().isEmpty())
        return false;
    TRuleTag tag(field);
    const QString position = QString::number(GetPreferencePosition(GetPreferenceKind(field)));
    const TRefValue row = goodsPrefRow(position, field->AsString());
    if (row.missing())
        return false;
    // The message leaves the wrong code in the field; the false result keeps the caller from going
    // on with it.
    if (!row.found()) {
        goodsError(QStringLiteral("Код преференции не найден в справочнике!"));
        return false;
    }
    if (askDocument)
        SelectPreferenceDocument(field);
    return true;
}

// For G363 this asks with position "3" and kind "7", together with the type the classifier gives
// for the code.
void SelectPreferenceDocument(TField *field)
{
    const QString kind = GetPreferenceKind(field);
    const QString position = QString::number(GetPreferencePosition(kind));
    const QString code = field->AsString();
    AskG44Item7Doc(position, code, goodsPrefType1(position, code), kind);
}

// Checks the code, may offer the 10% rate, then asks for the document. Declining the rate does not
// stop the document from being asked for.
void ApplyVatPreference(TField *field)
{
    // Passes false because the document is asked for at the end of this method; true would ask
    // twice.
    if (!CheckPreferenceCode(field, false))
        return;
    // The tag set inside CheckPreferenceCode ended with that call, so the field is tagged anew for
    // the writes and dialogs below.
    TRuleTag tag(field);
    TDataSet *own = field->DataSet();
    // For a component of an adjustment the rate to change is in the current row of dm->Doblist,
    // not in the row that holds the code.
    TDataSet *target = IsKdtComponent(field) ? static_cast<TDataSet *>(dm->Doblist) : own;
    const QString code = field->AsString().toUpper();
    TField *nds = target ? target->FindField(QStringLiteral("NDS")) : nullptr;
    // AskYesNo stands last in the condition, so the question appears just for these two codes and
    // when the rate is not 10 already.
    if ((code == u"З" || code == u"ЛК") && nds && nds->AsString() != u"10" &&
        AskYesNo(
            QStringLiteral("Данная преференция предполагает ставку НДС 10%. Установить указанную ставку")))
        goodsSet(nds, QStringLiteral("10"));
    // G364 of dm->D47 can get the rate above but does not ask for a document.
    const bool supplement = own == dm->D47 && field->FieldName().compare(u"G364", Qt::CaseInsensitive) == 0;
    if (!supplement)
        AskG44Item7Doc(QStringLiteral("4"), field->AsString(),
                       goodsPrefType1(QStringLiteral("4"), field->AsString()), QStringLiteral("8"));
}

// The kinds are tried in order and the first one that has the code is enough. A code found under
// none of them raises an exception, whereas a lookup that reports missing returns false, so
// callers can tell neither a skipped nor an impossible check from the result.
bool CheckRegimeCode(TField *field, const QStringList &kinds)
{
    if (!dm || !field || field->Tag() > 0 || dm->ChangeLock() || GlobalCopying || !RuleStateOk(field) ||
        field->AsString().isEmpty())
        return false;
    TRuleTag tag(field);
    for (const QString &kind : kinds) {
        const TRefValue row =
            RefLookup(QStringLiteral("Tamreg"), {QStringLiteral("TYPE"), QStringLiteral("CODE")},
                      {kind, field->AsString()});
        if (row.missing())
            return false;
        if (row.found())
            return true;
    }
    throw EZRNError(QStringLiteral("Код таможенного режима не найден в справочнике!"));
}

// --- weights and units ---------------------------------------------------------

void CheckWeights(TField *field)
{
    // The number of decimals depends on the size: from 0.001 up three are enough, below it six are
    // used, as 0.0004 would turn into zero at three.
    if (!RuleGuard(field))
        return;
    TRuleTag tag(field);
    // a weight of three decimals at most keeps its value: nothing to write
    if (!goodsFixedTextKeeps(field, field->AsFloat() < 0.001 ? 6 : 3) && !goodsTextEmpty(field))
        UpdateFieldString(field, FormatQuantity(field->AsFloat()));
    // Gives null for a blank weight, so that a weight not yet entered is not compared as zero.
    const auto set = [field](const char *name) {
        TField *f = goodsSibling(field, name);
        return f && !f->IsNull() && !goodsTextEmpty(f) ? f : nullptr;
    };
    TField *g35 = set("G35");
    TField *g38 = set("G38");
    TField *g38_2 = set("G38_2");
    // With G35 = 90 and G38 = 100 this warning appears and the method ends, so one change shows at
    // most one warning. The weights themselves stay as typed.
    if (g35 && g38 && g38->AsFloat() > g35->AsFloat()) {
        ShowWarningMsg(
            QStringLiteral("Внимание! Вес нетто (гр.38) не может быть больше веса брутто (гр.35)!"));
        return;
    }
    if (g38 && g38_2 && g38->AsFloat() < g38_2->AsFloat())
        ShowWarningMsg(QStringLiteral(
            "Внимание! Вес нетто без упаковки (гр.38 часть 2) не может быть больше веса нетто (гр.38)!"));
}

// An empty code clears the name, and so does an unknown one, after a message unless silent. When
// the lookup reports missing, the name keeps its old value.
void FillUnitName(TField *codeField, TField *nameField, bool silent)
{
    if (s_goodsUnits || !RuleFlagsClear() || !RuleStateOk(codeField))
        return;
    TRuleFlag flag(s_goodsUnits);
    const QString code = codeField->AsString();
    QString name;
    if (!code.isEmpty()) {
        const TRefValue unit = FindUnit(code);
        if (unit.missing())
            return;
        name = unit.found() ? unit.text("KRNAIM") : QString();
        if (name.isEmpty() && !silent)
            goodsError(QStringLiteral("Код единицы измерения не найден в справочнике!"));
    }
    // The setting is looked up for the table of the code field, so one declaration can fill the
    // name in one table and not in another.
    if (nameField && IsFieldAutoFill(GetDatasetSettingsType(codeField->DataSet()),
                                     QStringLiteral("ct") + nameField->FieldName()))
        goodsSet(nameField, name);
}

void FillUnitCode(TField *nameField, TField *codeField, bool silent)
{
    if (s_goodsUnits || !RuleFlagsClear() || !RuleStateOk(nameField))
        return;
    TRuleFlag flag(s_goodsUnits);
    const QString name = nameField->AsString();
    QString code;
    if (!name.isEmpty()) {
        const TRefValue unit = RefLookup(QStringLiteral("Edizm"), QStringLiteral("KRNAIM"), name);
        if (unit.missing())
            return;
        code = unit.found() ? unit.text("KOD") : QString();
        if (code.isEmpty())
            code = QStringLiteral("???");
        if (code == u"???" && !silent)
            goodsError(QStringLiteral("Наименование единицы измерения не найдено в справочнике!"));
    }
    if (codeField && IsFieldAutoFill(GetDatasetSettingsType(nameField->DataSet()),
                                     QStringLiteral("ct") + codeField->FieldName()))
        goodsSet(codeField, code);
}

// --- rows of other tables for a new goods item ----------------------------------

void AddKdtGoodsRows(TDataSet *kdt, TDataSet *kdtGoods)
{
    // Appends one goods row for each row of kdt, taking ND and NPP from that row and G32 from the
    // current goods item. Nothing happens when kdt is closed or empty.
    if (!kdt || !kdtGoods || !kdt->Active() || kdt->IsEmpty() || !kdtGoods->Active())
        return;
    const int g32 = CurrentInt(CurrentField(dm->Doblist, "G32"), 0);
    {
        // Rules that test GlobalCopying, such as CheckPreferenceCode, stay quiet while the rows
        // are added. The former value is put back rather than false, so a copy already running
        // keeps its mark.
        const bool wasCopying = std::exchange(GlobalCopying, true);
        const TBookmark here = kdt->GetBookmark();
        kdt->DisableControls();
        const auto back = qScopeGuard([&] {
            kdt->GotoBookmark(here);
            kdt->EnableControls();
            GlobalCopying = wasCopying;
        });
        for (kdt->First(); !kdt->Eof(); kdt->Next()) {
            kdtGoods->Append();
            try {
                // ND and NPP are written where they are still null; values set while the row was
                // being appended stay.
                for (const char *key : {"ND", "NPP"})
                    if (TField *f = kdtGoods->FindField(QLatin1String(key)); f && f->IsNull())
                        f->SetAsVariant(kdt->FieldByName(QLatin1String(key))->AsVariant());
                kdtGoods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
                kdtGoods->Post();
            } catch (...) {
                // The unfinished row is cancelled before the exception goes on, so kdtGoods is not
                // left in insert state.
                CancelDataSet(kdtGoods);
                throw;
            }
        }
    }
    // Bit 1 of GoodsBulkFlags leaves the recount to the bulk writer. It stands outside the block
    // above, so that the cursor and GlobalCopying are already restored when it runs.
    if (!(GoodsBulkFlags & 1))
        RecountKdtGoods(dm->kdt_dob);
}

// --- record events -------------------------------------------------------------

void Tdm::DoblistBeforeOpen(TDataSet *)
{
    if (!Copying())
        Doblist->SetIndexFieldNames(QStringLiteral("ND;G32"));
}

// Gives a new row its number and starting values. The change lock is held throughout, so these
// writes do not set off the rules that test it.
void Tdm::DoblistNewRecord(TDataSet *)
{
    if (ChangeLock() || Copying())
        return;
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    if (Doblist->State() == dsBrowse)
        Doblist->Edit();
    // (as SetAsVariant writes each kind of value)
    const auto field = [this](const char *name) { return Doblist->FindField(QLatin1String(name)); };
    // The new item goes to the end: with three rows counted it gets number 4.
    if (TField *f = field("G32"))
        f->SetAsInteger(Doblist->RecordCount() + 1);
    for (const char *name : {"IsDts", "SINGLEPAGE"})
        if (TField *f = field(name))
            f->SetAsBoolean(false);
    if (TField *f = field("FKSIGN"))
        f->SetAsString(QStringLiteral("0"));
    if (IsDeclTypeCond1() && goodsMayFill(GetDeclType(), "G332"))
        if (TField *f = field("G332"))
            f->SetAsString(QStringLiteral("N"));
}

// Fills an empty currency G420 from G221 of the declaration just before the row is stored. A
// currency already entered stays.
void Tdm::DoblistBeforePost(TDataSet *)
{
    if (s_goodsBeforePost || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsBeforePost);
    // every goods item's post: the fields are kept
    thread_local TRuleFields<1> s_goods({QStringLiteral("G420")});
    thread_local TRuleFields<1> s_decl({QStringLiteral("G221")});
    TField *g420 = s_goods.Of(Doblist)[0];
    const QString g221 = CurrentText(CurrentRuleField(s_decl, Decl));
    if (g420 && g420->AsString().isEmpty() && !g221.isEmpty() && IsG420AutoFill())
        g420->SetAsString(g221);
}

// Stores the new goods item at once and then adds its rows to the related tables. The order
// matters: the counts and the related rows use the number and the position of the stored item.
void Tdm::DoblistAfterInsert(TDataSet *)
{
    if (ChangeLock() || Copying())
        return;
    const QString nd = CurrentText(Doblist->FindField(QLatin1String("ND")));
    if (TField *f = Doblist->FindField(QLatin1String("GC_EDS")))
        f->Clear();
    if (TField *f = Doblist->FindField(QLatin1String("G32_2")))
        f->SetAsString(GetFirstItemExpressMark(nd));
    Doblist->Post();
    // Both are read after the post, since they go into different tables: G32 into dts_dob, the row
    // position into the packing rows.
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    const int recNo = Doblist->RecNo();
    // Bit 8 of GoodsBulkFlags leaves out the update of the declaration's counts after each
    // inserted item.
    if (!(GoodsBulkFlags & 8))
        UpdateDeclGoodsCounts();
    if (dts->Active() && !dts->IsEmpty() && dts_dob->Active()) {
        dts_dob->Append();
        try {
            if (TField *f = dts_dob->FindField(QStringLiteral("ND")))
                f->SetAsString(nd);
            if (TField *f = dts_dob->FindField(QStringLiteral("D32")))
                f->SetAsInteger(g32);
            dts_dob->Post();
        } catch (...) {
            // Unlike a failed packing row further down, a failure here is passed on after the
            // cancel, and the steps below do not run.
            CancelDataSet(dts_dob);
            throw;
        }
    }
    AddKdtGoodsRows(kdt, kdt_dob);
    TcdsTable *packing = m_dd->UpDobl;
    if (packing && packing->Active() && !packing->IsEmpty()) {
        bool present = false;
        {
            // Searches for a row of this ND and position, so that a row already there is not
            // doubled. The bookmark is valid because an empty table was ruled out above.
            const TBookmark here = packing->GetBookmark();
            packing->DisableControls();
            for (packing->First(); !packing->Eof() && !present; packing->Next())
                present = CurrentText(CurrentField(packing, "ND")) == nd &&
                          CurrentInt(CurrentField(packing, "G32"), 0) == recNo;
            packing->GotoBookmark(here);
            packing->EnableControls();
        }
        if (!present) {
            packing->Append();
            try {
                // The defaults come first: the keys written next override them, and MARK, G312 and
                // Kol are cleared even when a default exists.
                ApplyFieldDefaults(2060, {packing}, false, false);
                packing->FieldByName(QStringLiteral("ND"))
                    ->SetAsString(CurrentText(CurrentField(Decl, "ND")));
                packing->FieldByName(QStringLiteral("G32"))->SetAsString(QString::number(recNo));
                for (const char *name : {"MARK", "G312", "Kol"})
                    if (TField *f = packing->FindField(QLatin1String(name)))
                        f->Clear();
                packing->Post();
            } catch (const std::exception &) {
                CancelDataSet(packing);
            }
        }
    }
}

// Writes the number of goods items to G05 and refreshes the sheet counts, then posts the
// declaration. The goods cursor is checked after the writes and returned to its item when they
// have moved it.
void Tdm::UpdateDeclGoodsCounts()
{
    if (!Decl->Active() || Decl->IsEmpty())
        return;
    const int count = Doblist->RecordCount();
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    TField *g05 = Decl->FieldByName(QStringLiteral("G05"));
    // G05 is written when the count differs, which spares its change rules a run when nothing has
    // changed.
    if (g05->AsString() != QString::number(count)) {
        if (!IsEditState(Decl->State()))
            Decl->Edit();
        g05->SetAsInteger(count);
        if (CurrentInt(CurrentField(Doblist, "G32"), 0) != g32)
            Doblist->Locate(QStringLiteral("G32"), g32, {});
    }
    // Needed again because the branch above is skipped when G05 already holds the right count.
    if (!IsEditState(Decl->State()))
        Decl->Edit();
    m_dd->SetSheetCountFields(!IsDeclAggrOrPk121());
    Decl->Post();
    if (CurrentInt(CurrentField(Doblist, "G32"), 0) != g32)
        Doblist->Locate(QStringLiteral("G32"), g32, {});
}

// Must run before the row goes: DoblistAfterDelete learns the number from here.
void Tdm::DoblistBeforeDelete(TDataSet *)
{
    if (!Copying())
        s_goodsDeletedNumber = CurrentText(CurrentField(Doblist, "G32"));
}

void Tdm::DoblistAfterDelete(TDataSet *)
{
    if (!RuleFlagsClear())
        return;
    bool ok = false;
    // The number is taken and cleared in one step, so it cannot serve a second deletion. Deleting
    // item 3 leads to DeleteGoodsItems with 3 as both ends of the range; a text that is no
    // positive number leads to nothing.
    const int n = std::exchange(s_goodsDeletedNumber, QString()).trimmed().toInt(&ok);
    if (ok && n > 0)
        DeleteGoodsItems(goodsNd(), n, n);
}

// --- goods number and commodity code -------------------------------------------

void Tdm::DoblistG32Change(TField *sender)
{
    // Typing another number moves the goods item instead of simply renaming it. Zero and negative
    // numbers raise an exception.
    if (!RuleGuard(sender))
        return;
    TRuleTag tag(sender);
    const int value = sender->AsInteger();
    if (value <= 0)
        throw EZRNError(QStringLiteral("%1 - неверный номер товара!").arg(value));
    // A number beyond the end means the last place: 9 typed among five items moves the item to 5.
    const int target = std::min(value, Doblist->RecordCount());
    const int old = sender->OldValue().toInt();
    if (target == old || old <= 0)
        return;
    const QString nd = goodsNd();
    // The edit is dropped before the move, since MoveGoodsItem gets the old and the new number
    // itself; a typed number still pending would otherwise get in its way. Locate then returns to
    // the item at its new place.
    CancelDataSet(Doblist);
    MoveGoodsItem(nd, old, target);
    Doblist->Locate(QStringLiteral("G32"), target, {});
}

// Clears what depended on the old code, checks the new one in the nomenclature, then fills name,
// units and duty columns. The country rates and preferences come last because they build on these
// values.
void Tdm::DoblistG33Change(TField *sender)
{
    if (!RuleGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag tag(sender);
    TDataSet *ds = sender->DataSet();
    const QString code = sender->AsString();
    const QDate date = GetGoodsBorderDate();
    // The version of the nomenclature follows the border date, so the same code can give other
    // values in a declaration with another date.
    const int version = GetTnvedVersionForDate(true, date).toInt();
    const int type = GetComponentDeclType(sender);

    // cleared for every code written: the fields are kept (for the goods table asked last)
    thread_local TRuleFields<3> s_cleared(
        {QStringLiteral("G334"), QStringLiteral("G361"), QStringLiteral("G33_C")});
    // The indexes follow the order of the list above: 0 is G334, 1 is G361, 2 is G33_C. The
    // clearing precedes the length test, so a code still being typed clears them too.
    goodsSet(s_cleared.Of(ds)[0], QString());
    if (goodsMayFill(type, "G361"))
        goodsSet(s_cleared.Of(ds)[1], QString());
    goodsSet(s_cleared.Of(ds)[2], QString());

    // A code of fewer than ten characters is not looked up; name, units and duty columns stay as
    // they are.
    if (code.size() < 10)
        return;
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
        return;
    }
    QString name;
    if (manager->CheckCodeName(version, code, QDateToDateTime(date), &name, !InvoiceImportRunning) < 0)
        return;
    ComPtr<IZRNDataRecord> record;
    if (manager->GetTnvedRecord(version, code, record.put()) != S_OK || !record)
        return;
    const QVariantMap values = RecordValues(record.get());
    // The keys are searched in upper case, so "AkcCode" finds AKCCODE. A column the record lacks
    // gives an empty text.
    const auto value = [&values](const char *n) {
        return values.value(QString::fromLatin1(n).toUpper()).toString();
    };

    const QString nd = goodsNd();
    TField *g312c = ds->FindField(QStringLiteral("G312C"));
    // In these declarations goods item 1 gets a fixed reference to the list of goods and blank
    // units instead of the values of its code.
    if (IsDeclAggrOrPk121() && CurrentInt(CurrentField(Doblist, "G32"), 0) == 1) {
        if (goodsMayFill(type, "G312C") && CfgFillGoodsName()) {
            goodsSet(g312c, QStringLiteral("Товары согласно прилагаемому Списку"));
            // Bit 2 of GoodsBulkFlags leaves out the rebuilding of the description during bulk
            // writing.
            if (!(GoodsBulkFlags & 2))
                RebuildGoodsDescription(nd, 0, ds);
        }
        if (goodsMayFill(type, "G41A"))
            goodsSet(ds->FindField(QStringLiteral("G41A")), QString());
        if (goodsMayFill(type, "G315"))
            goodsSet(ds->FindField(QStringLiteral("G315")), QString());
    } else {
        // What the broker typed stays: the nomenclature's text only fills an
        // empty name, without the dashes that mark its level in the tree.
        const QString tariffName = GoodsTariffName(name);
        TField *typed = ds->FindField(QStringLiteral("G312"));
        const bool typedText = typed && !CurrentText(typed).trimmed().isEmpty();
        if (goodsMayFill(type, "G312C") && CfgFillGoodsName()) {
            bool filled = false;
            // Here the name is rewritten even when it is filled, because ComponentsGoodsName keeps
            // the typed number. In the other branch a filled name stays.
            if (IsDeclTypeCond39()) {
                goodsSet(g312c, ComponentsGoodsName(CurrentText(g312c), tariffName));
                filled = true;
            } else if (!GetKdtMode() && CurrentText(g312c).trimmed().isEmpty()) {
                goodsSet(g312c, tariffName.toUpper());
                filled = true;
            }
            // Posts the row before the description is rebuilt. The units below are written through
            // goodsSet, which puts the row into edit state again.
            goodsPostOrCancel(ds);
            if (filled && !typedText && !(GoodsBulkFlags & 2))
                RebuildGoodsDescription(nd, 0, ds);
        }
        const QString unit = value("EDI2");
        if (goodsMayFill(type, "G41A"))
            goodsSet(ds->FindField(QStringLiteral("G41A")), unit);
        if (goodsMayFill(type, "G315"))
            goodsSet(ds->FindField(QStringLiteral("G315")), GoodsUnitShortName(unit));
    }

    // The duty columns are written to the current row of Doblist even when the code was changed in
    // kdt_dob. Columns the table does not have are skipped.
    for (const QString &column : GoodsDutyColumns()) {
        TField *f = CurrentField(Doblist, column.toLatin1().constData());
        if (!f)
            continue;
        // A record with an excise rate but no payment code needs a choice by the user; without an
        // answer the code is written blank.
        if (column == u"AKCCODE") {
            QString akcCode = value("AkcCode");
            if (!value("Akc").isEmpty() && akcCode.isEmpty()) {
                QString answer;
                if (manager->SelectPaymentType(version, 3, code, &answer) == S_OK)
                    akcCode = answer;
            }
            goodsSet(f, akcCode);
            continue;
        }
        // A value missing from the record is written as blank, so no rate of the previous code
        // survives.
        goodsSet(f, values.value(column.toUpper()).toString());
    }
    // Must precede FillGoodsPreferences, which works from the country rates.
    RefreshCountryRates(GetRateDate(), code, CurrentText(CurrentField(Doblist, "G34")),
                        CurrentText(CurrentField(Decl, "G15A")), CurrentText(CurrentField(Decl, "G11")));
    FillGoodsPreferences(true, ds);
}

// --- boxes 36 and 37 -----------------------------------------------------------

void Tdm::DoblistG361Change(TField *sender)
{
    // A row without G32 counts as 0 and so does not ask during an import.
    const bool ask = !InvoiceImportRunning || CurrentInt(goodsSibling(sender, "G32"), 0) == 1;
    CheckPreferenceCode(sender, ask);
}

void Tdm::DoblistG362Change(TField *sender)
{
    CheckPreferenceCode(sender, true);
}

void Tdm::DoblistG363Change(TField *sender)
{
    CheckPreferenceCode(sender, true);
}

void Tdm::DoblistG364Change(TField *sender)
{
    ApplyVatPreference(sender);
}

void Tdm::DoblistG37_1Change(TField *sender)
{
    CheckRegimeCode(sender, {QStringLiteral("1")});
}

void Tdm::DoblistG37_3Change(TField *sender)
{
    // An accepted code recalculates the preferences; a refused, empty or locked one leaves them
    // alone.
    if (!CheckRegimeCode(sender, {QStringLiteral("3")}))
        return;
    TRuleTag tag(sender);
    FillGoodsPreferences(true, sender->DataSet());
}

// The code typed in one item is carried over to the other items of the declaration, provided that
// the field may be filled automatically. It may belong to kind 1 or kind 2.
void Tdm::DoblistG37_2Change(TField *sender)
{
    if (s_goodsG37_2 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsG37_2);
    if (!CheckRegimeCode(sender, {QStringLiteral("1"), QStringLiteral("2")}) ||
        !goodsMayFill(GetComponentDeclType(sender), "G37_2"))
        return;
    const QString value = sender->AsString();
    const QString nd = goodsNd();
    if (!dmsql::HasDatabase(Doblist)) { // a table without a database: its own rows
        // The lock keeps the walk from starting rules that test it for each item it writes; the
        // static flag above stops this handler itself.
        PushChangeLock(true);
        const auto unlock = qScopeGuard([this] { PopChangeLock(); });
        ForEachGoodsItem(
            [&] { UpdateFieldStringEdit(Doblist->FieldByName(QStringLiteral("G37_2")), value); });
        return;
    }
    // Declared before the post and the update so that it runs after both, also when the update
    // throws. The update bypasses the dataset, whose rows would otherwise show the old codes.
    const auto refresh = qScopeGuard([this] {
        if (Doblist->Active())
            Doblist->Reload();
    });
    // The pending row is stored first; reloading an unposted row would lose the user's other
    // edits.
    goodsPostOrCancel(Doblist);
    dmsql::Exec(
        Doblist,
        dmsql::Text(Doblist, QStringLiteral("UPDATE %0 SET %1 = :G37_2 WHERE %2 = :ND"), {"G37_2", "ND"}),
        {{QStringLiteral("G37_2"), value}, {QStringLiteral("ND"), nd}});
}

// --- weights, units, quantities ------------------------------------------------

void Tdm::DoblistG35Change(TField *sender)
{
    CheckWeights(sender);
}

void Tdm::DoblistG38Change(TField *sender)
{
    CheckWeights(sender);
    if (RuleFlagsClear())
        m_dd->SetG42ForType252();
}

void Tdm::DoblistG38_2Change(TField *sender)
{
    CheckWeights(sender);
}

void Tdm::DoblistG41AChange(TField *sender)
{
    FillUnitName(sender, goodsSibling(sender, "G315"), false);
}

void Tdm::DoblistG315Change(TField *sender)
{
    FillUnitCode(sender, goodsSibling(sender, "G41A"), false);
}

void Tdm::DoblistG31_FACT_EDIChange(TField *sender)
{
    FillUnitName(sender, goodsSibling(sender, "G31_FACT_NAME"), false);
}

void Tdm::DoblistG315AChange(TField *sender)
{
    if (!RuleGuard(sender) || goodsTextEmpty(sender))
        return;
    TRuleTag tag(sender);
    int decimals = 0;
    const double value = sender->AsFloat();
    // This call also fills decimals, so it must come before the line that uses them. Without a
    // fixed setting, values below 0.01 keep six decimals and others two: 12.345 is rewritten,
    // 12.34 stays.
    const bool fixed = GetG315ADecimals(decimals);
    if (!goodsFixedTextKeeps(sender, fixed ? decimals : value < 0.01 ? 6 : 2))
        UpdateFieldString(sender, fixed ? FormatFloatFixed(value, decimals) : FormatRate(value));
}

void Tdm::DoblistG315CChange(TField *)
{
    if (RuleFlagsClear())
        m_dd->SetG42ForType252();
}

// Allows an empty value or one of the two power units, compared exactly, including case; another
// text raises an exception.
void Tdm::DoblistG315CN2Change(TField *sender)
{
    if (s_goodsCN2 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsCN2);
    const QString value = sender->AsString();
    if (!value.isEmpty() && value != u"КВТ" && value != u"Л.С.")
        throw EZRNError(
            QStringLiteral("\"%1\" - неверное значение для поля \"ЕДИНИЦЫ ИЗМЕРЕНИЯ МОЩНОСТИ\"").arg(value));
}

// --- quota and marking ---------------------------------------------------------

void Tdm::DoblistG3911Change(TField *sender)
{
    // An empty G3911 changes nothing, while an empty G3912 goes on and clears G392 and G3911. This
    // lets one field be emptied without wiping the unit just set through the other.
    if (s_goodsQuota || !RuleFlagsClear() || sender->AsString().isEmpty())
        return;
    TRuleFlag flag(s_goodsQuota);
    const int kind = GetTableDocKind(sender);
    const TRefValue currency =
        RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), sender->AsString());
    goodsSet(FindSheetField(kind, QStringLiteral("G392"), true),
             currency.found() ? currency.text("KRNAIM") : QString());
    goodsSet(FindSheetField(kind, QStringLiteral("G3912"), true), QString());
}

void Tdm::DoblistG3912Change(TField *sender)
{
    if (s_goodsQuota || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsQuota);
    const int kind = GetTableDocKind(sender);
    goodsSet(FindSheetField(kind, QStringLiteral("G392"), true), GoodsUnitShortName(sender->AsString()));
    goodsSet(FindSheetField(kind, QStringLiteral("G3911"), true), QString());
}

void Tdm::DoblistG313Change(TField *sender)
{
    if (s_goodsG313 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsG313);
    const qsizetype length = sender->AsString().size();
    // Fifty characters pass, fifty-one give the warning. The text is not shortened here.
    if (length > 50)
        ShowWarningMsg(
            QStringLiteral("Внимание! Размерность поля маркировки товара при выгрузке - 50 символов. У "
                           "вас введено %1. Информация будет усечена.")
                .arg(length));
}

// --- currency and values -------------------------------------------------------

void Tdm::DoblistG420Change(TField *sender)
{
    // Replaces the typed currency by its letter code, sets the rate for the goods date, then
    // synchronises the value. An empty currency skips the first two steps.
    if (!RuleGuard(sender))
        return;
    {
        TRuleTag tag(sender);
        try {
            if (!sender->AsString().isEmpty()) {
                const QString letter = RefCurrencyLetter(sender->AsString());
                UpdateFieldString(sender, letter);
                goodsSet(goodsSibling(sender, "G42RATE"), goodsRateText(letter, GetGoodsG42Date()));
            }
        } catch (...) {
            // The tag object still lives inside this catch, so the tag is reset by hand.
            // SyncGoodsValue then finds the field untagged, as it does on the normal path below,
            // where the tag has already gone out of scope.
            sender->SetTag(0);
            m_dd->SyncGoodsValue(sender);
            throw;
        }
    }
    m_dd->SyncGoodsValue(sender);
}

void Tdm::DoblistG42Change(TField *sender)
{
    m_dd->SyncGoodsValue(sender);
}

void Tdm::DoblistG42DATEChange(TField *sender)
{
    if (s_goodsG42Date || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_goodsG42Date);
    const QString g420 = CurrentText(goodsSibling(sender, "G420"));
    // A cleared date or a missing currency leaves the rate as it is; the synchronisation below
    // runs in either case.
    if (!sender->IsNull() && !g420.isEmpty())
        goodsSet(goodsSibling(sender, "G42RATE"), goodsRateText(g420, DateTimeToQDate(sender->AsDateTime())));
    if (TField *g42 = CurrentField(Doblist, "G42"))
        m_dd->SyncGoodsValue(g42);
}

void Tdm::DoblistG45Change(TField *sender)
{
    if (s_goodsG45 || !RuleFlagsClear() || !RuleStateOk(sender))
        return;
    TRuleFlag flag(s_goodsG45);
    const int type = GetDeclType();
    TField *g46 = CurrentField(Doblist, "G46");
    // G46 is calculated when both fields may be filled automatically and no rate is set for G45. A
    // tag of -1 on the sender lets other code write G45 without this calculation.
    if (g46 && goodsMayFill(type, "G46") && goodsMayFill(type, "G45") && !IsRateG45Set() &&
        sender->Tag() != -1)
        CalcCheckStatisticalValue(g46, sender->AsFloat(), QStringLiteral("643"),
                                  QStringLiteral("таможенной"));
}

void Tdm::DoblistG45DChange(TField *)
{
    if (RuleFlagsClear())
        m_dd->SetG42ForType252();
}

// --- binding -------------------------------------------------------------------

void Tdm::BindGoodsRules()
{
    using THandler = void (Tdm::*)(TField *);
    const auto bindTo = [this](TDataSet *table, const char *name, THandler handler, bool validate = false) {
        BindFieldRule(this, table, name, handler, validate);
    };
    // One row for each field rule. A rule marked true is also bound to kdt_dob, so its handler
    // must take neighbouring fields from the sender's dataset and use Doblist directly only where
    // the goods item itself is meant.
    const struct
    {
        const char *name;
        THandler handler;
        bool adjustment; // kdt_dob has the rule too
    } rules[] = {
        {"G32", &Tdm::DoblistG32Change, false},
        {"G33", &Tdm::DoblistG33Change, true},
        {"G361", &Tdm::DoblistG361Change, true},
        {"G362", &Tdm::DoblistG362Change, true},
        {"G363", &Tdm::DoblistG363Change, true},
        {"G364", &Tdm::DoblistG364Change, true},
        {"G37_1", &Tdm::DoblistG37_1Change, true},
        {"G37_3", &Tdm::DoblistG37_3Change, true},
        {"G37_2", &Tdm::DoblistG37_2Change, false},
        {"G35", &Tdm::DoblistG35Change, false},
        {"G38", &Tdm::DoblistG38Change, false},
        {"G38_2", &Tdm::DoblistG38_2Change, false},
        {"G41A", &Tdm::DoblistG41AChange, false},
        {"G315", &Tdm::DoblistG315Change, false},
        {"G31_FACT_EDI", &Tdm::DoblistG31_FACT_EDIChange, true},
        {"G315A", &Tdm::DoblistG315AChange, false},
        {"G315C", &Tdm::DoblistG315CChange, false},
        {"G3911", &Tdm::DoblistG3911Change, false},
        {"G3912", &Tdm::DoblistG3912Change, false},
        {"G313", &Tdm::DoblistG313Change, false},
        {"G420", &Tdm::DoblistG420Change, false},
        {"G42", &Tdm::DoblistG42Change, false},
        {"G42DATE", &Tdm::DoblistG42DATEChange, false},
        {"G45", &Tdm::DoblistG45Change, false},
        {"G45D", &Tdm::DoblistG45DChange, false},
    };
    for (const auto &r : rules) {
        bindTo(Doblist, r.name, r.handler);
        if (r.adjustment)
            bindTo(kdt_dob, r.name, r.handler);
    }
    // Bound apart from the table above because it is the one rule here that passes true for
    // validate.
    bindTo(Doblist, "G315CN2", &Tdm::DoblistG315CN2Change, true);

    // Wraps a method into a callable that holds this, so the object must outlive the handlers
    // stored in the table.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    Doblist->BeforeOpen = bind(&Tdm::DoblistBeforeOpen);
    Doblist->OnNewRecord = bind(&Tdm::DoblistNewRecord);
    Doblist->AfterInsert = bind(&Tdm::DoblistAfterInsert);
    Doblist->BeforePost = bind(&Tdm::DoblistBeforePost);
    Doblist->BeforeDelete = bind(&Tdm::DoblistBeforeDelete);
    Doblist->AfterDelete = bind(&Tdm::DoblistAfterDelete);
}
