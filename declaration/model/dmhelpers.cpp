// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dmhelpers.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedregister.h"
#include "services/config/settingsaccessors.h"

#include <utility>
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>

namespace {

int s_helpersSavedId = 0;

// The values of the same-named fields, the auto-increment ones left to the new row.
void helpersCopyRow(TDataSet *from, TDataSet *to, const TcdsTable *model)
{
    QString counter = model && model->AutoIncField() ? model->AutoIncField()->FieldName() : QString();
    if (const TSchemaTable *schema = model ? TSchema::Declaration().FindTable(model->TableName) : nullptr)
        if (const TSchemaColumn *c = schema->AutoIncColumn())
            counter = c->name;
    for (int i = 0; i < from->FieldCount(); ++i) {
        TField *source = from->Fields(i);
        TField *target = to->FindField(source->FieldName());
        if (target && source->FieldKind() == fkData && target->DataType() != ftAutoInc &&
            source->DataType() != ftAutoInc && source->FieldName().compare(counter, Qt::CaseInsensitive) != 0)
            target->SetAsVariant(source->AsVariant());
    }
    // the copy takes the next number of the table's counter
    if (TField *f = counter.isEmpty() ? nullptr : to->FindField(counter))
        f->SetAsInteger(dm->GetNextTableNumber(const_cast<TcdsTable *>(model), f->FieldName()));
}

QString helpersNd()
{
    return dm ? CurrentText(CurrentField(dm->Decl, "ND")) : QString();
}

int helpersCurrentG32()
{
    return dm ? CurrentInt(CurrentField(dm->Doblist, "G32"), 0) : 0;
}

QString helpersValueText(const TVarRec &value)
{
    return VarRecToVariant(value).toString();
}

// A text is filled when not empty; a date when not empty and not zero.
bool helpersValueFilled(const TVarRec &value)
{
    const QVariant v = VarRecToVariant(value);
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate().isValid();
    return !v.toString().isEmpty();
}

// The rows of the table for the key, in key order, on its own provider.
std::unique_ptr<TcdsTable> helpersSubset(TcdsTable *table, const QString &keyFields,
                                         const TVarRecArray &keyValues)
{
    std::unique_ptr<TcdsTable> subset =
        table->CreateSubset(keyFields, keyValues, false, false, -1, false, true);
    if (!subset)
        throw EZRNError(QStringLiteral("Нет доступа к таблице %1").arg(table->Fullname));
    subset->SetIndexFieldNames(keyFields);
    return subset;
}

QString helpersJoinKey(const QString &head, const QString &keyFields)
{
    return keyFields.isEmpty() ? head : head + u';' + keyFields;
}

// A field's value as the box-44 readers give it: a date-time as its serial.
QString helpersG44Text(const TField *field)
{
    if (!field)
        return QString();
    if (field->DataType() == ftDateTime || field->DataType() == ftDate || field->DataType() == ftTimeStamp)
        return field->IsNull() ? QStringLiteral("0") : QString::number(field->AsDateTime());
    return field->AsString();
}

// The "%-11.11s" of a goods line.
QString helpersPad(const QString &text, int width)
{
    return text.left(width).leftJustified(width, u' ');
}

} // namespace

// --- rows by key and joined values ---------------------------------------------

void SetTableRecord(TcdsTable *table, const QString &keyFields, const TVarRecArray &keyValues,
                    const TRecordCallback &callback, int rowLimit, bool alwaysAppend,
                    const TVarRecArray &values, const QStringList &fieldNames)
{
    if (!table)
        return;
    std::unique_ptr<TcdsTable> rows = helpersSubset(table, keyFields, keyValues);
    if (rowLimit > 0 && rows->RecordCount() >= rowLimit)
        while (!rows->IsEmpty()) {
            rows->First();
            rows->Delete();
        }
    if (std::none_of(values.begin(), values.end(), helpersValueFilled))
        return;
    if (rows->IsEmpty() || alwaysAppend)
        rows->Append();
    else {
        rows->First();
        rows->Edit();
    }
    try {
        const QStringList keys = keyFields.split(u';', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < keys.size() && i < qsizetype(keyValues.size()); ++i)
            rows->FieldByName(keys[i])->SetAsString(helpersValueText(keyValues[size_t(i)]));
        for (qsizetype i = 0; i < fieldNames.size() && i < qsizetype(values.size()); ++i) {
            TField *f = rows->FieldByName(fieldNames[i]);
            const QVariant v = VarRecToVariant(values[size_t(i)]);
            if (f->DataType() == ftDateTime || f->DataType() == ftDate || f->DataType() == ftTimeStamp) {
                if (helpersValueFilled(values[size_t(i)]))
                    f->SetAsVariant(v);
            } else {
                f->SetAsString(v.toString());
            }
        }
        if (callback)
            callback(rows.get());
        rows->Post();
    } catch (...) {
        CancelDataSet(rows.get());
        throw;
    }
    if (table->Active())
        table->Reload();
}

void SetDeclG44Record(const QString &keyFields, const TVarRecArray &keyValues, int rowLimit,
                      bool alwaysAppend, const TVarRecArray &values, const QStringList &fieldNames)
{
    SetTableRecord(
        dm->Decl_G44, keyFields, keyValues, [](TDataSet *row) { SetG44DocGroup(row); }, rowLimit,
        alwaysAppend, values, fieldNames);
}

QString GetDeclG44FieldValues(const QString &keyFields, const TVarRecArray &keyValues, int goodsNumber,
                              bool joinAll, const QString &separator, const QString &fieldName)
{
    TVarRecArray key{TVarRec(helpersNd()), TVarRec(goodsNumber == -1 ? helpersCurrentG32() : goodsNumber)};
    key.insert(key.end(), keyValues.begin(), keyValues.end());
    std::unique_ptr<TcdsTable> rows =
        helpersSubset(dm->Decl_G44, helpersJoinKey(QStringLiteral("ND;G32"), keyFields), key);
    if (rows->IsEmpty())
        return QString();
    if (!joinAll) {
        rows->First();
        return helpersG44Text(rows->FieldByName(fieldName));
    }
    QStringList texts;
    for (rows->First(); !rows->Eof(); rows->Next())
        texts << helpersG44Text(rows->FieldByName(fieldName));
    return texts.join(separator);
}

QString GetDeclG44Value(const TVarRecArray &keyValues, int mode, const QString &fieldName)
{
    return GetDeclG44FieldValues(mode == 0 ? QStringLiteral("GR_DOC") : QStringLiteral("GR_DOC;G441"),
                                 keyValues, -1, false, QString(), fieldName);
}

QString JoinTableValues(TcdsTable *table, const QString &keyFields, const TVarRecArray &keyValues,
                        const QString &nd, bool distinct, int goodsNumber, int *count, bool joinAll,
                        const QString &separator, const QStringList &prefixes, const QStringList &fieldNames)
{
    if (count)
        *count = 0;
    if (!table)
        return QString();
    TVarRecArray key{TVarRec(nd)};
    QString head = QStringLiteral("ND");
    if (goodsNumber != -1) {
        key.push_back(TVarRec(goodsNumber));
        head = QStringLiteral("ND;G32");
    }
    key.insert(key.end(), keyValues.begin(), keyValues.end());
    std::unique_ptr<TcdsTable> rows = helpersSubset(table, helpersJoinKey(head, keyFields), key);
    const auto rowText = [&] {
        QString text;
        for (qsizetype i = 0; i < fieldNames.size(); ++i) {
            TField *f = rows->FieldByName(fieldNames[i]);
            const QString shown = f->IsBlob() ? f->AsString() : f->DisplayText();
            if (!shown.isEmpty())
                text += prefixes.value(i) + shown;
        }
        return text;
    };
    if (rows->IsEmpty())
        return QString();
    if (!joinAll) {
        rows->First();
        if (count)
            *count = 1;
        return rowText();
    }
    QStringList texts;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString text = rowText();
        if (text.isEmpty() || (distinct && texts.contains(text)))
            continue;
        texts << text;
    }
    if (count)
        *count = int(texts.size());
    return texts.join(separator);
}

QString JoinTableValuesForDecl(TcdsTable *table, const QString &keyFields, const TVarRecArray &keyValues,
                               bool distinct, int goodsNumber, int *count, bool joinAll,
                               const QString &separator, const QStringList &prefixes,
                               const QStringList &fieldNames)
{
    return JoinTableValues(table, keyFields, keyValues, helpersNd(), distinct, goodsNumber, count, joinAll,
                           separator, prefixes, fieldNames);
}

QString JoinTableValuesAll(TcdsTable *table, const QString &keyFields, const TVarRecArray &keyValues,
                           const QString &separator, const QStringList &prefixes,
                           const QStringList &fieldNames)
{
    return JoinTableValuesForDecl(table, keyFields, keyValues, true, -1, nullptr, true, separator, prefixes,
                                  fieldNames);
}

QString JoinDeclG44Values(const QString &keyFields, const TVarRecArray &keyValues, bool distinct,
                          int goodsNumber, int *count, bool joinAll, const QString &separator,
                          const QStringList &prefixes, const QStringList &fieldNames)
{
    return JoinTableValuesForDecl(dm->Decl_G44, keyFields, keyValues, distinct, goodsNumber, count, joinAll,
                                  separator, prefixes, fieldNames);
}

void SetG44DocGroup(TDataSet *table)
{
    TField *group = table ? table->FindField(QStringLiteral("GR_DOC")) : nullptr;
    TField *kind = table ? table->FindField(QStringLiteral("G441")) : nullptr;
    if (!group || !kind)
        return;
    const QString head = kind->AsString().left(2);
    bool ok = false;
    const int n = head.toInt(&ok);
    group->SetAsString(ok && head.size() == 2 && n >= 1 && n <= 14 ? head : QString());
}

// --- payments --------------------------------------------------------------------

QVariant GetGBPaymentValue(int kind, const QString &gb1_1, const QString &fieldName)
{
    static const QHash<int, QStringList> s_codes{
        {1, {QStringLiteral("10"), QStringLiteral("12")}},
        {2, {QStringLiteral("11"), QStringLiteral("13")}},
        {3, {QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("98")}},
        {4, {QStringLiteral("37"), QStringLiteral("30")}},
        {5, {QStringLiteral("32")}},
        {6, {QStringLiteral("23")}},
        {7, {QStringLiteral("24")}},
    };
    if (!dm || !s_codes.contains(kind))
        return 0;
    TcdsTable *gb = dm->decl_GB;
    const QString sql =
        dmsql::Text(gb,
                    QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :GB0 AND %4 = :GB1 AND "
                                   "%5 = :GB1_1"),
                    {fieldName, "ND", "GB0", "GB1", "GB1_1"});
    for (const QString &code : s_codes.value(kind)) {
        std::unique_ptr<TcdsQuery> q =
            dmsql::Open(gb, sql,
                        {{QStringLiteral("ND"), helpersNd()},
                         {QStringLiteral("GB0"), dm->SecondaryDocs()->GetPaymentPrPlat(code)},
                         {QStringLiteral("GB1"), code},
                         {QStringLiteral("GB1_1"), gb1_1}});
        if (!q->IsEmpty())
            return q->Fields(0)->AsVariant();
    }
    return 0;
}

QVariant GetGBPaymentValueDefault(int kind, const QString &fieldName)
{
    return GetGBPaymentValue(kind, QStringLiteral("1"), fieldName);
}

QString GetDeclG47Value(int goodsNumber, const QString &letter, const QString &fieldName)
{
    TcdsTable *t = dm->decl_G47;
    std::unique_ptr<TcdsQuery> q = dmsql::Open(
        t,
        dmsql::Text(
            t, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :LETTER ORDER BY %5"),
            {fieldName, "ND", "G32", "Letter", "NPP"}),
        {{QStringLiteral("ND"), helpersNd()},
         {QStringLiteral("G32"), goodsNumber},
         {QStringLiteral("LETTER"), letter}});
    if (q->IsEmpty())
        return QString();
    TField *f = q->Fields(0);
    return f->IsNull() && f->IsNumeric() ? QStringLiteral("0") : f->AsString();
}

bool IsGoodsSelected(int npp, int g32)
{
    if (IsDeclTypeCond45())
        return CfgPP500() ? dm->HasGoodsPercentPayments(helpersNd(), npp, g32) : true;
    if (CfgPP500())
        return !IsDeclTypeCond47() && !IsDeclTypeCond46();
    return true;
}

bool IsCurrentGoodsSelected(int npp)
{
    return IsGoodsSelected(npp, helpersCurrentG32());
}

bool IsGoodsSelectedForPrint(int npp)
{
    if (IsDeclTypeCond45())
        return CfgPP500() ? dm->HasDeclPercentPayments(helpersNd(), npp) : true;
    return IsGoodsSelected(npp, helpersCurrentG32());
}

// --- goods items -------------------------------------------------------------------

QList<TOtherGoodsLine> BuildOtherGoodsList(int goodsNumber)
{
    QList<TOtherGoodsLine> lines;
    TcdsTable *goods = dm->Doblist;
    if (!goods->Active())
        return lines;
    if (IsEditState(goods->State()))
        goods->Post();
    const TBookmark here = goods->IsEmpty() ? TBookmark{} : goods->GetBookmark();
    goods->DisableControls();
    const auto back = qScopeGuard([&] {
        if (!goods->IsEmpty())
            goods->GotoBookmark(here);
        goods->EnableControls();
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const int g32 = CurrentInt(CurrentField(goods, "G32"), 0);
        if (g32 == goodsNumber)
            continue;
        lines.append({QStringLiteral("%1 - %2 - %3")
                          .arg(g32, 3)
                          .arg(helpersPad(CurrentText(CurrentField(goods, "G33")), 11),
                               CurrentText(CurrentField(goods, "G312"))),
                      goods->GetBookmark()});
    }
    return lines;
}

void FillTraceQuantity()
{
    if (IsDeclTypeCond2())
        return;
    TcdsTable *goods = dm->Doblist;
    TField *amount = CurrentField(goods, "G31_15AMT");
    TField *unitField = CurrentField(goods, "G31_15EDI");
    if (!amount)
        return;
    const int type = GetDeclType();
    const bool fillAmount = IsFieldAutoFill(type, QStringLiteral("ctG31_15AMT"));
    const bool fillUnit = IsFieldAutoFill(type, QStringLiteral("ctG31_15EDI"));
    if (CurrentText(CurrentField(goods, "TRACE")) != u"1") {
        if (fillAmount)
            UpdateFieldStringEdit(amount, QString());
        if (unitField && fillUnit)
            UpdateFieldStringEdit(unitField, QString());
        return;
    }
    if (!fillAmount)
        return;
    const QString unit = CurrentText(CurrentField(goods, "TRACEEDI"));
    QString value;
    if (unit == u"166") {
        TField *g35 = CurrentField(goods, "G35");
        value = g35 && !g35->IsNull() ? FormatQuantity(g35->AsFloat()) : QString();
    } else if (unit == CurrentText(CurrentField(goods, "G41A"))) {
        value = CurrentText(CurrentField(goods, "G315A"));
    } else if (GoodsUnitShortName(unit) == CurrentText(CurrentField(goods, "G315CN"))) {
        value = CurrentText(CurrentField(goods, "G315C"));
    } else {
        TcdsTable *tovg = dm->TOVG;
        const QVariant sum = dmsql::Scalar(
            tovg,
            dmsql::Text(
                tovg,
                QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :CODE_EDI"),
                {"KOLVO", "ND", "G32", "CODE_EDI"}),
            {{QStringLiteral("ND"), helpersNd()},
             {QStringLiteral("G32"), helpersCurrentG32()},
             {QStringLiteral("CODE_EDI"), unit}});
        if (!sum.isNull() && sum.toDouble() != 0)
            value = sum.toString();
    }
    UpdateFieldStringEdit(amount, value);
    if (!value.isEmpty() && unitField && fillUnit)
        UpdateFieldStringEdit(unitField, unit);
}

void MarkAllGoodsDts()
{
    TcdsTable *goods = dm->Doblist;
    const int rows = dmsql::Exec(
        goods,
        dmsql::Text(goods, QStringLiteral("UPDATE %0 SET %1 = :ISDTS WHERE %2 = :ND"), {"ISDTS", "ND"}),
        {{QStringLiteral("ISDTS"), true}, {QStringLiteral("ND"), helpersNd()}});
    if (rows > 0 && goods->Active())
        goods->Reload();
}

void SetG361ForAllGoods(TField *field, const QString &value)
{
    TDataSet *table = field ? field->DataSet() : nullptr;
    if (!table || !table->Active() ||
        !IsFieldAutoFill(GetDatasetSettingsType(table), QStringLiteral("ctG361")))
        return;
    dm->PushChangeLock(true);
    const int tag = field->Tag();
    field->SetTag(1);
    const TBookmark here = table->IsEmpty() ? TBookmark{} : table->GetBookmark();
    table->DisableControls();
    const auto back = qScopeGuard([&] {
        if (!table->IsEmpty() && table->BookmarkValid(here))
            table->GotoBookmark(here);
        table->EnableControls();
        field->SetTag(tag);
        dm->PopChangeLock();
    });
    for (table->First(); !table->Eof(); table->Next()) {
        UpdateFieldStringEdit(field, value);
        if (IsEditState(table->State()))
            table->Post();
    }
}

QString GetGoodsPriceInDeclCurrency()
{
    TField *g42 = CurrentField(dm->Doblist, "G42");
    if (!IsG420AutoFill())
        return CurrentText(g42);
    if (!g42 || g42->IsNull())
        return QString();
    TField *g542 = CurrentField(dm->Decl, "G542");
    const QDate date = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    return ConvertAmountText(CurrentText(CurrentField(dm->Doblist, "G420")),
                             CurrentText(CurrentField(dm->Decl, "G221")), date, g42->AsFloat(),
                             CfgRoundPrecision42())
        .value_or(QString());
}

QString GetGoodsCurrencyOrRub()
{
    const QString currency = dm->GetGoodsCurrency();
    return currency.isEmpty() ? GetDefaultCountryCode() : currency;
}

void CheckMoreThanOneGoods()
{
    if (dm->Doblist->Active() && dm->Doblist->RecordCount() == 1)
        throw EZRNError(QStringLiteral("В декларации всего один товар!"));
}

bool IsCountryInListedGroup(const QString &country)
{
    return CountryAreaContains(country, QStringLiteral("90"));
}

bool AreDeclCountriesInListedGroup()
{
    const QString g11 = CurrentText(CurrentField(dm->Decl, "G11"));
    return (g11.isEmpty() || IsCountryInListedGroup(g11)) &&
           IsCountryInListedGroup(CurrentText(CurrentField(dm->Doblist, "G34"))) &&
           IsCountryInListedGroup(CurrentText(CurrentField(dm->Decl, "G15A")));
}

// --- identification means ----------------------------------------------------------

int CountIdentificationMeans(const QString &guid)
{
    TcdsTable *t = dm->DCL_CIM;
    const QVariant n =
        dmsql::Scalar(t, dmsql::Text(t, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :GUID"), {"GUID"}),
                      {{QStringLiteral("GUID"), guid}});
    return n.isNull() ? 0 : n.toInt();
}

void CopyIdentificationMeans(const QString &sourceNd, const QString &targetNd)
{
    TcdsTable *cid = dm->DCL_CID;
    TcdsTable *cim = dm->DCL_CIM;
    std::unique_ptr<TcdsTable> from = helpersSubset(cid, QStringLiteral("ND"), {TVarRec(sourceNd)});
    std::unique_ptr<TcdsTable> to = helpersSubset(cid, QStringLiteral("ND"), {TVarRec(targetNd)});
    for (from->First(); !from->Eof(); from->Next()) {
        to->Append();
        helpersCopyRow(from.get(), to.get(), cid);
        to->FieldByName(QStringLiteral("ND"))->SetAsString(targetNd);
        to->Post();
        const QString oldGuid = from->FieldByName(QStringLiteral("GUID"))->AsString();
        const QString newGuid = to->FieldByName(QStringLiteral("GUID"))->AsString();
        std::unique_ptr<TcdsTable> means =
            helpersSubset(cim, QStringLiteral("ND;GUID"), {TVarRec(sourceNd), TVarRec(oldGuid)});
        std::unique_ptr<TcdsTable> copies =
            helpersSubset(cim, QStringLiteral("ND;GUID"), {TVarRec(targetNd), TVarRec(newGuid)});
        for (means->First(); !means->Eof(); means->Next()) {
            copies->Append();
            helpersCopyRow(means.get(), copies.get(), cim);
            copies->FieldByName(QStringLiteral("ND"))->SetAsString(targetNd);
            copies->FieldByName(QStringLiteral("GUID"))->SetAsString(newGuid);
            copies->Post();
        }
    }
    for (TcdsTable *t : {cid, cim})
        if (t->Active())
            t->Reload();
}

// --- values and texts ----------------------------------------------------------------

QString FormatAmount42(bool showZero, double value)
{
    return FormatFloatUpTo(value, CfgRoundPrecision42(), !showZero);
}

void ApplyFieldValueRule(TField *field, const QString &text)
{
    if (!field)
        return;
    const QString entered = text.trimmed();
    if (entered.isEmpty()) {
        UpdateFieldString(field, QString());
        return;
    }
    const TFieldType type = field->DataType();
    if (type == ftDate || type == ftDateTime || type == ftTimeStamp) {
        TDateTime value = 0;
        if (!TryStrToDateTime(entered, &value))
            throw EZRNError(QStringLiteral("Неверная дата: %1").arg(entered));
        if (field->IsNull() || field->AsDateTime() != value)
            UpdateFieldDateTime(field, value);
        return;
    }
    // the amounts of boxes 42, 45 and 46 are numbers also where a text field holds them
    const QString name = field->FieldName().toUpper();
    const bool amount = name == u"G42" || name == u"G45" || name == u"G46";
    if (!field->IsNumeric() && !amount) {
        UpdateFieldString(field, text);
        return;
    }
    double value = 0;
    if (!TryStrToFloat(entered, &value))
        throw EZRNError(QStringLiteral("Неверное число: %1").arg(entered));
    if (amount)
        value = RoundToDecimals(value, name == u"G46" ? 2 : CfgRoundPrecision42());
    if (!field->IsNumeric()) {
        UpdateFieldString(field, FloatToStr(value));
        return;
    }
    if (!field->IsNull() && field->AsFloat() == value)
        return;
    if (TDataSet *table = field->DataSet(); table && !IsEditState(table->State()))
        table->Edit();
    field->SetAsFloat(value);
}

QString FormatAmountField(TField *amount, TField *unit)
{
    if (!amount || amount->IsNull())
        return QString();
    if (CfgRoundFeeBase2())
        return FormatFloatFixed(amount->AsFloat(),
                                unit && IsEdIzmWeightUnit(unit->AsString()) ? 6 : CfgFeeBaseRoundDigits());
    return FormatFloatMoney(amount->AsFloat());
}

void SetFieldQuiet(TField *field, const QString &text)
{
    if (!field)
        return;
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    UpdateFieldString(field, text);
}

void NormalizeCurrencyField(TField *field)
{
    if (field)
        SetFieldQuiet(field, RefCurrencyLetter(field->AsString()));
}

QString NormalizeSignLetter(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QString();
    QChar c = t.at(0).toUpper();
    if (c == u'K')
        c = u'К';
    else if (c == u'O')
        c = u'О';
    return c == u'К' || c == u'О' ? QString(c) : QString();
}

QString GetDefaultSignLetter()
{
    return QStringLiteral("О");
}

QString GetDefaultCountryCode()
{
    return QStringLiteral("643");
}

bool IsVariantFilled(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate().isValid() && QDateToDateTime(value.toDate()) != 0;
    return value.isValid() && !value.isNull() &&
           !(value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

QString GetDeclFileName()
{
    const QString g07 = CurrentText(CurrentField(dm->Decl, "G07"));
    QString name = g07.mid(g07.lastIndexOf(u'/') + 1).isEmpty() ? helpersNd() : g07;
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-'))
            c = u'_';
    while (name.startsWith(u'.'))
        name[0] = u'_';
    return name;
}

void SaveCurrentId(TDataSet *table)
{
    if (table && table->Active())
        s_helpersSavedId = CurrentInt(CurrentField(table, "Id"), 0);
}

void LocateSavedId(TDataSet *table)
{
    if (table && table->Active() && s_helpersSavedId > 0)
        table->Locate(QStringLiteral("Id"), s_helpersSavedId, {});
}

static TG44TransportDocsTextAll &DmHelpersTransportDocsRoutine()
{
    static TG44TransportDocsTextAll routine;
    return routine;
}

TG44TransportDocsTextAll SetG44TransportDocsTextAll(TG44TransportDocsTextAll routine)
{
    return std::exchange(DmHelpersTransportDocsRoutine(), std::move(routine));
}

void GetG44TransportDocsTextAll(QString &text)
{
    if (const TG44TransportDocsTextAll &routine = DmHelpersTransportDocsRoutine()) {
        text = routine();
        return;
    }
    text.clear();
    LogMissingReference(QStringLiteral("GetG44TransportDocsTextAll (пока не входит в программу)"));
}

QString GetCalcTemplate(const QString &kind)
{
    QString code;
    if (IsDeclTypeCond2() && kind == u"2")
        code = CurrentText(CurrentField(dm->Doblist, "ExpCode"));
    else if (kind == u"7")
        code = CurrentText(CurrentField(dm->Doblist, "AKCCODE"));
    const TPyObject result =
        CallScriptFunction(QStringLiteral("zrncalc.tamplat"), QStringLiteral("gettamplat"),
                           {kind, IsDeclTypeCond1(), IsDeclTypeCond24(), true, code, GetDeclType()});
    return result.str();
}
