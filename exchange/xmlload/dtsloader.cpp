// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's loader and the bridge to the XML archive script.
#include "exchange/xmlload/dtsloader.h"

#include "calc/dts/dtskinds.h"
#include "calc/dts/dtsviewer.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "exchange/unload/dtsfieldvalues.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "services/python/pybridge.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <optional>

namespace {

const QStringList &DtsLoaderLayoutTables()
{
    static const QStringList names{QStringLiteral("SBRHEAD"), QStringLiteral("SBRSSTC"),
                                   QStringLiteral("SBRSSCV"), QStringLiteral("SBRDDTC"),
                                   QStringLiteral("SBRDINFO")};
    return names;
}

TcdsTable *DtsLoaderRealTable(const QString &name)
{
    if (!dm)
        return nullptr;
    if (name == u"DBRTOVAR")
        return dm->Doblist;
    if (name == u"SBRHEAD")
        return dm->dts;
    if (name == u"SBRSSTC")
        return dm->dts_dob;
    if (name == u"SBRSSCV")
        return dm->DTSGDets;
    if (name == u"SBRDDTC")
        return dm->DtsGInfo;
    if (name == u"SBRDINFO")
        return dm->DtsDInfo;
    return nullptr;
}

QString DtsLoaderText(TDataSet *t, const char *name)
{
    TField *f = t ? t->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

void DtsLoaderPost(TDataSet *t)
{
    if (t)
        PostOrCancel(t);
}

// The method bit of a method text: "1".."6" give 1..32, "*..." 64, anything else 0.
int DtsLoaderMethodBit(const QString &value)
{
    const QString t = value.trimmed();
    if (t.startsWith(u'*'))
        return 64;
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok && n >= 1 && n <= 6 ? 1 << (n - 1) : 0;
}

bool DtsLoaderFormIs12(TDataSet *head)
{
    const QString form = DtsLoaderText(head, "Form").trimmed();
    return form == u"1" || form == u"2";
}

// The goods item of the customs value record: D32, else G32.
int DtsLoaderItem(TDataSet *t)
{
    const int d32 = DtsLoaderText(t, "D32").toInt();
    return d32 > 0 ? d32 : DtsLoaderText(t, "G32").toInt();
}

// A file-mask match ("*" any run, "?" one character), letter case ignored.
bool DtsLoaderMatches(const QString &text, const QString &mask)
{
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    return QRegularExpression(QStringLiteral("^(?:") + re.pattern() + QStringLiteral(")$"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

// The code as the key of the information rows: upper-cased, a final
// Cyrillic letter as the Latin letter of its place ("7в" -> "7C").
QString DtsLoaderLatinize(const QString &code)
{
    QString key = code.toUpper();
    if (key.isEmpty())
        return key;
    static const QString cyrillic = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const qsizetype i = cyrillic.indexOf(key.back());
    if (i >= 0 && i < 26)
        key.back() = QChar(char16_t(u'A' + i));
    return key;
}

struct TDtsRule
{
    const char *field;
    const char *form12; // nullptr: dropped; "" : no rule
    const char *other;
};

// "-" drops the value.
const char *DtsLoaderRule(const std::initializer_list<TDtsRule> &rules, const QString &field, bool form12,
                          bool &found)
{
    for (const TDtsRule &r : rules)
        if (field == QLatin1String(r.field)) {
            found = true;
            return form12 ? r.form12 : r.other;
        }
    found = false;
    return nullptr;
}

} // namespace

TDtsFieldMap MapDtsField(const QString &table, const QString &field, QString &name, TDataSet *goods,
                         TDataSet *head)
{
    name.clear();
    if (table != u"SBRSSTC")
        return TDtsFieldMap::NotItsTable;
    if (!head && dm)
        head = dm->dts;
    if (!goods && dm)
        goods = dm->Doblist;
    const int method = CheckDTSMethod(head, goods, QStringLiteral("?"));
    const auto give = [&](const char *n) {
        if (!n)
            return TDtsFieldMap::NoRule;
        name = QString::fromLatin1(n) == u"-" ? QString() : QString::fromLatin1(n);
        return TDtsFieldMap::Translated;
    };
    if (field == u"TAMST_R" || field == u"TAMST_V") {
        const bool r = field == u"TAMST_R";
        switch (method) {
        case 0:
            return give(r ? "D23A" : "D23B");
        case 1:
            return give(r ? "D27A" : "D27B");
        case 2:
        case 3:
            return give(r ? "D18" : "D18S");
        case 4:
            return give(r ? "D13A" : "D13AS");
        default:
            return TDtsFieldMap::NoRule;
        }
    }
    const bool f12 = DtsLoaderFormIs12(head);
    bool found = false;
    const char *rule = nullptr;
    switch (method) {
    case 0:
        rule = DtsLoaderRule({{"D17", "D17A", "D18"},
                              {"D18", "D17B", "D20"},
                              {"D19", "D17C", "D21"},
                              {"D20", "D18", "D19"},
                              {"D21", "D19", "D22"},
                              {"D22", "D20", "-"},
                              {"D23", "D21", "-"},
                              {"D24", "D22", "-"},
                              {"D_MPMN", "D17", "-"},
                              {"D_MP", "D17B1", "-"}},
                             field, f12, found);
        break;
    case 1: {
        if (field == u"D12D") {
            const bool form2 = DtsLoaderText(head, "Form").trimmed() == u"2";
            return give(form2 ? "D17T" : "-");
        }
        if (field == u"D14A" || field == u"D14B" || field == u"D14C" || field == u"D14D") {
            if (f12) {
                name = field;
                return TDtsFieldMap::Translated;
            }
            return give("-");
        }
        rule = DtsLoaderRule({{"D11", "D112", "D112"},
                              {"D12A", "D17A", "-"},
                              {"D12B", "D17B", "-"},
                              {"D12C", "D17C", "-"},
                              {"D12E", "D13A", "-"},
                              {"D13", "D13C", "-"},
                              {"D13A", "-", "D17A"},
                              {"D13B", "-", "D17B"},
                              {"D14", "-", "D15"},
                              {"D14E", "D13B", "-"},
                              // the unload writes the price corrected of forms 1, 3 and 4 here; read as its
                              // own name it overwrote the corrections' total and the price was lost
                              {"D15", "D15", "D16"},
                              {"D16A", "-", "D24A"},
                              {"D16B", "-", "D24B"},
                              {"D17A", "D24A", "-"},
                              {"D17B", "D24B", "-"},
                              {"D_EI", "D24B_EI", "D24B_EI"},
                              {"D_EIIO", "D24A_EI", "D24A_EI"},
                              {"D_MP", "D14C1", "-"},
                              {"D_MPIO", "D17", "-"},
                              {"D24A", "-", "-"},
                              {"D24B", "-", "-"}},
                             field, f12, found);
        break;
    }
    case 2:
        rule = DtsLoaderRule({{"D11", "D112", "D112"},
                              {"D16", "D17A", "D17A"},
                              {"D17", "D24A", "D24A"},
                              {"D_EI", "D24A_EI", "D24A_EI"},
                              {"D_EIIO", "D24A_EI", "D24A_EI"}},
                             field, f12, found);
        break;
    case 3:
        rule = DtsLoaderRule({{"D11", "D112", "-"},
                              {"D12", "-", "D17A"},
                              {"D12A", "D12", "D112"},
                              {"D12B", "D13A", "D14C"},
                              {"D12C", "D13B", "-"},
                              {"D12D", "D13C", "-"},
                              {"D12E", "D14A", "-"},
                              {"D12F", "D14B", "-"},
                              {"D13", "D14C", "-"},
                              {"D14", "D14D", "-"},
                              {"D17", "D17A", "-"},
                              {"D_MPMN", "D14C1", "-"},
                              {"D_MP", "D14D1", "-"}},
                             field, f12, found);
        break;
    default:
        break;
    }
    return found ? give(rule) : TDtsFieldMap::NoRule;
}

// --- the loader -----------------------------------------------------------------------------

TDTSLoader::TDTSLoader(QString nd) : m_nd(std::move(nd))
{
    if (!dm || !dm->dts)
        return;
    RefreshDTSViewer();
    if (!dm->dts->Active())
        dm->dts->Open();
    if (dm->dts->Locate(QStringLiteral("ND"), m_nd)) {
        if (dd)
            dd->SaveDtsArchive();
        dm->DeleteDtsRecords(m_nd);
    }
}

TDTSLoader::~TDTSLoader() = default;

bool TDTSLoader::IsLastName(const QString &name)
{
    return name.endsWith(QStringLiteral("_last")) && DtsLoaderLayoutTables().contains(BaseName(name));
}

QString TDTSLoader::BaseName(const QString &name)
{
    return name.endsWith(QStringLiteral("_last")) ? name.left(name.size() - 5) : name;
}

TcdsTable *TDTSLoader::CreateTempTable(const QString &name)
{
    for (const auto &t : m_temp)
        if (t->objectName() == name)
            return t.get();
    TcdsTable *real = DtsLoaderRealTable(BaseName(name));
    auto t = std::make_unique<TcdsTable>();
    t->setObjectName(name);
    if (real) {
        if (!real->Active())
            real->Open();
        for (int i = 0; i < real->FieldCount(); ++i) {
            TField *f = real->Fields(i);
            if (f->FieldKind() != fkData)
                continue;
            const TFieldType type = f->DataType() == ftAutoInc ? ftInteger : f->DataType();
            t->FieldDefs().Add(f->FieldName(), type, f->Size(), false);
        }
    } else {
        // the goods items of the latest version: the numbers and methods it gives
        for (const char *n : {"ND", "G32", "G451", "G452"})
            t->FieldDefs().Add(QLatin1String(n), QLatin1String(n) == u"G32" ? ftInteger : ftString, 50,
                               false);
    }
    t->CreateDataSet();
    m_temp.push_back(std::move(t));
    return m_temp.back().get();
}

TcdsTable *TDTSLoader::TableByName(const QString &name)
{
    if (m_temp.empty())
        return CreateTempTable(name);
    return CreateTempTable(name.endsWith(QStringLiteral("_last")) ? name : name + QStringLiteral("_last"));
}

TcdsTable *TDTSLoader::TargetOf(const QString &name, bool useTemp)
{
    if (useTemp)
        return TableByName(name);
    return DtsLoaderRealTable(name);
}

TDtsFieldMap TDTSLoader::MapField(QString &table, const QString &field, QString &name)
{
    if (!IsLastName(table))
        return TDtsFieldMap::NotItsTable;
    table = BaseName(table);
    return MapDtsField(table, field, name, TableByName(QStringLiteral("DBRTOVAR")),
                       TableByName(QStringLiteral("SBRHEAD")));
}

bool TDTSLoader::HandleField(const QString &table, QVariant &value, const QString &name)
{
    const bool useTemp = IsLastName(table);
    const QString base = BaseName(table);
    TcdsTable *head = TargetOf(QStringLiteral("SBRHEAD"), useTemp);
    const QString text = value.toString();
    if (base == u"SBRHEAD" && head && (name == u"NMET" || name == u"NMET6")) {
        EditIfBrowsing(head);
        if (name == u"NMET") {
            if (TField *form = head->FindField(QStringLiteral("Form")); form && form->AsString().isEmpty())
                form->SetAsString(text.trimmed() == u"1" ? QStringLiteral("1") : QStringLiteral("2"));
        }
        if (TField *method = head->FindField(QStringLiteral("Method")))
            method->SetAsInteger(method->AsInteger() | DtsLoaderMethodBit(text));
        return true;
    }
    if (base == u"SBRSSTC" && (name == u"NMET" || name == u"NMET6")) {
        TcdsTable *sheet = TargetOf(QStringLiteral("SBRSSTC"), useTemp);
        TcdsTable *goods = TargetOf(QStringLiteral("DBRTOVAR"), useTemp);
        const int item = DtsLoaderItem(sheet);
        if (item > 0 && goods) {
            const QString field = name == u"NMET" ? QStringLiteral("G451") : QStringLiteral("G452");
            if (goods->Locate(QStringLiteral("G32"), item)) {
                EditIfBrowsing(goods);
            } else if (useTemp) {
                goods->Append();
                goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(item);
            } else {
                return true;
            }
            if (TField *f = goods->FindField(field))
                f->SetAsString(text);
            DtsLoaderPost(goods);
        }
        return true;
    }
    if (base == u"SBRHEAD" && (name == u"D07B" || name == u"D07C1") && text == u"0")
        value = QStringLiteral("2");
    return false;
}

void TDTSLoader::AfterRecord(TcdsTable *target, const QString &table)
{
    const bool useTemp = IsLastName(table);
    const QString base = BaseName(table);
    if (!target || (target->State() != dsInsert && target->State() != dsEdit))
        return;
    if (base == u"SBRDDTC") {
        if (DtsLoaderText(target, "G32").toInt() == 0 && DtsLoaderText(target, "NPOZ").isEmpty()) {
            const QString text = DtsLoaderText(target, "Text1");
            if (DtsLoaderMatches(text, QStringLiteral("*СТОИМ*РАВНА*ЦЕНЕ*ПОДЛЕЖ*УПЛ*")) ||
                DtsLoaderMatches(text, QStringLiteral("РАВНА*ЦЕНЕ*ФАКТ*УПЛ*"))) {
                TcdsTable *head = TargetOf(QStringLiteral("SBRHEAD"), useTemp);
                if (head && !head->IsEmpty()) {
                    EditIfBrowsing(head);
                    if (TField *f = head->FindField(QStringLiteral("isEQ")))
                        f->SetAsBoolean(true);
                    DtsLoaderPost(head);
                }
            }
            target->Cancel();
        }
    } else if (base == u"SBRSSTC" && DtsLoaderText(target, "D32").toInt() == 0) {
        target->Cancel();
    }
}

QString TDTSLoader::JoinCode(TcdsTable *info, const QString &code)
{
    const QString key = DtsLoaderLatinize(code);
    QString joined;
    for (info->First(); !info->Eof();) {
        if (DtsLoaderText(info, "ND") == m_nd && DtsLoaderText(info, "G32").toInt() == 0 &&
            DtsLoaderText(info, "NPOZ") == key) {
            joined += DtsLoaderText(info, "TEXT1");
            info->Delete();
            continue;
        }
        info->Next();
    }
    return joined;
}

void TDTSLoader::AfterTable(TcdsTable *target, const QString &table)
{
    if (BaseName(table) != u"SBRDINFO" || !target)
        return;
    TcdsTable *head = TargetOf(QStringLiteral("SBRHEAD"), IsLastName(table));
    if (!head || head->IsEmpty())
        return;
    const auto put = [head](const char *field, const QString &text) {
        TField *f = head->FindField(QLatin1String(field));
        if (!f || f->AsString() == text)
            return;
        EditIfBrowsing(head);
        if (text.isEmpty())
            f->Clear();
        else
            f->SetAsString(text);
    };
    const QString form = DtsLoaderText(head, "Form").trimmed();
    if (form == u"1" || form == u"3") {
        put("D07C2", JoinCode(target, QStringLiteral("7в")));
        put("D08C", JoinCode(target, QStringLiteral("8б")));
        put("D09C", JoinCode(target, QStringLiteral("9а")));
        put("D09D", JoinCode(target, QStringLiteral("9б")));
    } else {
        put("D07C", JoinCode(target, QStringLiteral("7")));
    }
    DtsLoaderPost(head);
}

// The amounts the file left empty take their box's rouble figure as text: D111
// from D112, another amount from the rouble field of its box in the graph list
// of the goods item's DTS kind.
static void DtsLoaderFillFromLayoutColumns(TDataSet *sheets)
{
    std::optional<TDTSGraphList> graphs;
    try {
        graphs.emplace(CurrentDtsKind());
    } catch (const std::exception &e) {
        // a kind without a box list: only D111 follows its rouble figure
        LogError(QStringLiteral("Загрузка ДТС: %1").arg(QString::fromUtf8(e.what())), 0);
    }
    for (int i = 0; i < sheets->FieldCount(); ++i) {
        TField *field = sheets->Fields(i);
        if (field->DataType() != ftFloat || field->IsNull())
            continue;
        QString counterpart;
        if (field->FieldName().compare(QStringLiteral("D112"), Qt::CaseInsensitive) == 0) {
            counterpart = QStringLiteral("D111");
        } else if (int row = -1;
                   graphs && graphs->FindRowInColumn(field->FieldName(), TDTSGraphList::colRouble, row)) {
            counterpart = graphs->GetGraph(row).Columns[TDTSGraphList::colAmount];
        }
        TField *target = counterpart.isEmpty() ? nullptr : sheets->FindField(counterpart);
        if (target && target != field && target->AsString().isEmpty())
            target->SetAsString(field->AsString());
    }
}

void TDTSLoader::Recalculate()
{
    TcdsTable *head = dm->dts;
    if (!head->Active())
        head->Open();
    if (!head->Locate(QStringLiteral("ND"), m_nd))
        return;
    dm->PushChangeLock(true);
    const auto restore = qScopeGuard([] { dm->PopChangeLock(); });
    TcdsTable *decl = dm->Decl;
    if (dm->LocateDecl(m_nd)) {
        EditIfBrowsing(decl);
        decl->FieldByName(QStringLiteral("TYP_DTC"))->SetAsString(DtsLoaderText(head, "Form"));
        DtsLoaderPost(decl);
    }
    // the dollar's rate on the declaration's date goes into each sheet's rate field; 1 when there is none
    double usd = 1;
    try {
        usd = CurrencyRate(QStringLiteral("840"), decl->FieldByName(QStringLiteral("G542"))->AsDateTime());
    } catch (const std::exception &) {
        usd = 1;
    }
    const QString usdText = FormatFloat4(usd);
    TcdsTable *goods = dm->Doblist;
    TcdsTable *sheets = dm->dts_dob;
    if (!sheets->Active())
        sheets->Open();
    for (goods->First(); !goods->Eof(); goods->Next()) {
        if (DtsLoaderText(goods, "ND") != m_nd)
            continue;
        const int item = DtsLoaderText(goods, "G32").toInt();
        EditIfBrowsing(goods);
        goods->FieldByName(QStringLiteral("IsDts"))->SetAsBoolean(true);
        DtsLoaderPost(goods);
        if (!sheets->Locate(QStringLiteral("ND;D32"), QVariantList{m_nd, item})) {
            sheets->Append();
            sheets->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
            sheets->FieldByName(QStringLiteral("D32"))->SetAsInteger(item);
        } else {
            EditIfBrowsing(sheets);
        }
        DtsLoaderFillFromLayoutColumns(sheets);
        TField *currency = sheets->FindField(QStringLiteral("D113KV"));
        if (currency && currency->AsString().isEmpty())
            currency->SetAsString(QStringLiteral("643"));
        if (currency && SameCurrency(currency->AsString(), QStringLiteral("643"))) {
            if (TField *d111 = sheets->FindField(QStringLiteral("D111")))
                if (TField *d112 = sheets->FindField(QStringLiteral("D112")))
                    d111->SetAsVariant(d112->AsVariant());
            if (TField *rate = sheets->FindField(QStringLiteral("D113K")); rate && rate->AsString().isEmpty())
                rate->SetAsString(QStringLiteral("1"));
        }
        if (TField *rate = DtsRateField(head, sheets, goods))
            rate->SetAsString(usdText);
        DtsLoaderPost(sheets);
        CalcRecalcItemDTS();
    }
    CalcRefreshDTSAfterChange();
    goods->First();
}

void TDTSLoader::CopyLatestVersion()
{
    dm->PushChangeLock(true);
    const auto restore = qScopeGuard([] { dm->PopChangeLock(); });
    TcdsTable *goodsTemp = nullptr;
    for (const auto &t : m_temp)
        if (t->objectName() == u"DBRTOVAR_last" || t->objectName() == u"DBRTOVAR")
            goodsTemp = t.get();
    static const QStringList keep{QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32"),
                                  QStringLiteral("D32"), QStringLiteral("NPOZ")};
    for (const QString &base : DtsLoaderLayoutTables()) {
        TcdsTable *temp = nullptr;
        for (const auto &t : m_temp)
            if (t->objectName() == base + QStringLiteral("_last"))
                temp = t.get();
        TcdsTable *real = DtsLoaderRealTable(base);
        if (!temp || !real)
            continue;
        if (!real->Active())
            real->Open();
        for (temp->First(); !temp->Eof(); temp->Next()) {
            const int item = DtsLoaderItem(temp);
            if (base == u"SBRSSTC") {
                if (goodsTemp && item > 0 && goodsTemp->Locate(QStringLiteral("G32"), item) &&
                    dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{m_nd, item})) {
                    EditIfBrowsing(dm->Doblist);
                    for (const char *n : {"G451", "G452"})
                        dm->Doblist->FieldByName(QLatin1String(n))->SetAsString(DtsLoaderText(goodsTemp, n));
                    DtsLoaderPost(dm->Doblist);
                }
                if (real->Locate(QStringLiteral("ND;D32"), QVariantList{m_nd, item}))
                    EditIfBrowsing(real);
                else
                    real->Append();
            } else {
                real->Append();
            }
            for (int i = 0; i < temp->FieldCount(); ++i) {
                TField *from = temp->Fields(i);
                TField *to = real->FindField(from->FieldName());
                if (!to || to->FieldKind() != fkData || to->DataType() == ftAutoInc || from->IsNull() ||
                    from->AsString().isEmpty())
                    continue;
                if (keep.contains(to->FieldName().toUpper()) && !to->IsNull() && !to->AsString().isEmpty())
                    continue;
                to->SetAsVariant(from->AsVariant());
            }
            if (TField *nd = real->FindField(QStringLiteral("ND")))
                nd->SetAsString(m_nd);
            DtsLoaderPost(real);
        }
    }
    Recalculate();
}

void TDTSLoader::Finish()
{
    Recalculate();
    if (m_temp.empty())
        return;
    if (dd)
        dd->SaveDtsArchive();
    dm->DeleteDtsRecords(m_nd);
    if (dm->LocateDecl(m_nd)) {
        EditIfBrowsing(dm->Decl);
        if (TField *f = dm->Decl->FindField(QStringLiteral("Corrected")))
            f->SetAsBoolean(true);
        DtsLoaderPost(dm->Decl);
    }
    CopyLatestVersion();
}

bool IsXmlArchLoaded()
{
    return IsPyModuleLoaded(QStringLiteral("gtd.modules.xmlarch"));
}

bool SelectArchiveDocument(QString &archId, QString &archDocId, QString &archDocumentId)
{
    const TPyObject args =
        BuildPyDict({QStringLiteral("ARCHID"), QStringLiteral("ARCHDOCID"), QStringLiteral("ARCHDOCUMENTID")},
                    {archId, archDocId, archDocumentId});
    const TPyObject answer =
        CallScriptFunction(QStringLiteral("gtd.modules.xmlarch"), QStringLiteral("select_archive_document"),
                           {QVariant::fromValue(args)});
    const QStringList pairs = PyDictToStringList(answer);
    QHash<QString, QString> values;
    for (const QString &p : pairs) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0)
            values.insert(p.left(eq), p.mid(eq + 1));
    }
    archId = values.value(QStringLiteral("ARCHID"));
    archDocId = values.value(QStringLiteral("ARCHDOCID"));
    archDocumentId = values.value(QStringLiteral("ARCHDOCUMENTID"));
    return pairs.size() == 3;
}
