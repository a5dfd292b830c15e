// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/xmlparttexts.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/gtdscripts.h"
#include "framework/core/windowhandles.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "printing/texts/goodstexts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QWidget>

namespace {

const QString s_xmlEditModule = QStringLiteral("gtd.xmlmap.editgtd");
const QString s_xmlKdtModule = QStringLiteral("gtd.docs.kdt.kdt_xml_parts");

QString XmlPartName(const QString &module, const QString &function)
{
    return module + u'.' + function;
}

// A bool (or a Python int) answer; anything else is the function's error.
bool XmlPartBool(const TPyObject &answer, const QString &name)
{
    const QVariant v = answer.isNull() ? QVariant() : answer.toVariant();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong() != 0;
    throw EGtdAnswerError(name, answer.isNull() ? QStringLiteral("нет ответа") : answer.typeName(),
                          QStringLiteral("bool"));
}

QString XmlPartText(const TPyObject &answer, const QString &name)
{
    if (!answer.isNull() && answer.isNone())
        return QString();
    const QVariant v = answer.isNull() ? QVariant() : answer.toVariant();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    throw EGtdAnswerError(name, answer.isNull() ? QStringLiteral("нет ответа") : answer.typeName(),
                          QStringLiteral("str"));
}

bool XmlEditCallBool(const QString &function, const QVariantList &args)
{
    return XmlPartBool(GtdCall(s_xmlEditModule, function, args), XmlPartName(s_xmlEditModule, function));
}

QString XmlEditCallText(const QString &function, const QVariantList &args)
{
    return XmlPartText(GtdCall(s_xmlEditModule, function, args), XmlPartName(s_xmlEditModule, function));
}

bool XmlKdtCall(const QString &nd, int npp, const QString &method, const QVariantList &args = {})
{
    const QString name = XmlPartName(s_xmlKdtModule, QStringLiteral("kdt_xml_parts"));
    const TPyObject parts = GtdCall(s_xmlKdtModule, QStringLiteral("kdt_xml_parts"), {nd, npp});
    return XmlPartBool(GtdCallMethod(parts, name, method, args), name + u'.' + method);
}

bool XmlPartAdjustmentKind(int kind)
{
    return kind == 11 || kind == 16 || kind == 17 || kind == 19;
}

void XmlPartPost(TDataSet *table)
{
    if (table && table->Active())
        PostIfEditing(table);
}

void XmlPartSave(TcdsTable *table)
{
    if (table && table->Active())
        table->SavePosition();
}

void XmlPartRefresh(TcdsTable *table, bool restore)
{
    if (!table || !table->Active())
        return;
    table->Refresh();
    if (restore)
        table->RestorePosition();
}

} // namespace

// --- the print texts -------------------------------------------------------------------------------

QString TXMLPrintText::GetBoxText(int)
{
    return QString();
}

int TXMLPrintText::GetXmlBoxNumber() const
{
    return 0;
}

int TXMLPrintText::GetXmlPartNumber() const
{
    return 0;
}

bool TXMLPrintText::GetStoredXmlText(int g32, QString &text)
{
    if (GetXmlBoxNumber() == 0 || !dm || !dm->OUTSIDE)
        return false;
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery(dm->OUTSIDE);
    OpenG31Query(
        q.get(), QStringLiteral("OUTSIDE"),
        {QStringLiteral("SELECT {TEXT} FROM [T] WHERE {ND} = :ND AND {NPP} = :NPP AND {NGR} = :NGR AND "
                        "{TYP_NGR} = :TYP_NGR AND {G32} = :G32")},
        {{QStringLiteral("ND"), ND},
         {QStringLiteral("NPP"), NPP},
         {QStringLiteral("NGR"), GetXmlBoxNumber()},
         {QStringLiteral("TYP_NGR"), QString::number(GetXmlPartNumber())},
         {QStringLiteral("G32"), g32}});
    if (!q->Active() || q->IsEmpty())
        return false;
    text = q->Fields(0)->AsString();
    return true;
}

QString TXMLPrintText::GetSupplementText(int g32)
{
    QString text;
    if (!GetStoredXmlText(g32, text))
        text = GetOutsideXmlPart(ND, g32, GetPointCode(), NPP);
    return text.isEmpty() ? text : Cased(GetHeader(g32)) + text;
}

QString TG31_06PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.6");
}
QString TG31_06PrintText::GetCaption() const
{
    return QStringLiteral("Продукты переработки");
}
int TG31_06PrintText::GetPointCode() const
{
    return NPP != 0 ? 11 : 1;
}
int TG31_06PrintText::GetXmlBoxNumber() const
{
    return 31;
}
int TG31_06PrintText::GetXmlPartNumber() const
{
    return 6;
}

QString TG31_11PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.11");
}
QString TG31_11PrintText::GetCaption() const
{
    return QStringLiteral("Сведения о товарах, помещенных под процедуру СТЗ");
}
int TG31_11PrintText::GetPointCode() const
{
    return NPP != 0 ? 17 : 7;
}
int TG31_11PrintText::GetXmlBoxNumber() const
{
    return 31;
}
int TG31_11PrintText::GetXmlPartNumber() const
{
    return 11;
}

QString TG31_12PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.12");
}
QString TG31_12PrintText::GetCaption() const
{
    return QStringLiteral("Компоненты");
}
int TG31_12PrintText::GetPointCode() const
{
    return NPP != 0 ? 19 : 9;
}
int TG31_12PrintText::GetXmlBoxNumber() const
{
    return 31;
}
int TG31_12PrintText::GetXmlPartNumber() const
{
    return 12;
}

QString TG48PrintText::GetTitle() const
{
    return QStringLiteral("Графа 48");
}
QString TG48PrintText::GetCaption() const
{
    return QStringLiteral("Отсрочка платежей");
}
int TG48PrintText::GetPointCode() const
{
    return NPP != 0 ? 16 : 6;
}
int TG48PrintText::GetXmlBoxNumber() const
{
    return 48;
}

QString TG52PrintTextBack::GetTitle() const
{
    return QStringLiteral("Графа 52");
}
QString TG52PrintTextBack::GetCaption() const
{
    return QStringLiteral("Гарантия");
}
int TG52PrintTextBack::GetPointCode() const
{
    return 8;
}
int TG52PrintTextBack::GetXmlBoxNumber() const
{
    return 52;
}

// --- the script calls ------------------------------------------------------------------------------

int GetXmlMapVersion()
{
    const QString module = QStringLiteral("gtd.xmlmap.vers");
    const TPyObject answer = GtdCall(module, QStringLiteral("getversion"));
    const QVariant v = answer.toVariant();
    if (v.typeId() != QMetaType::LongLong)
        throw EGtdAnswerError(XmlPartName(module, QStringLiteral("getversion")), answer.typeName(),
                              QStringLiteral("int"));
    return int(v.toLongLong());
}

bool ScriptCheckEEC(const QString &nd)
{
    return XmlEditCallBool(QStringLiteral("check_eec"), {nd});
}

void ConvertToEEC(const QString &nd)
{
    GtdCall(s_xmlEditModule, QStringLiteral("ESADout_CU2EEC"), {nd});
}

int GetXmlPartGoodsItem(int g32, int kind)
{
    switch (kind) {
    case 1:
    case 7:
    case 9:
    case 11:
    case 17:
    case 19:
        return g32;
    default:
        return 0;
    }
}

QString GetXmlPartFieldName(int kind)
{
    if (kind == 11)
        return QStringLiteral("G31_6");
    if (kind == 16)
        return QStringLiteral("G48");
    return QString();
}

QString GetXmlPartHash(const QString &nd, int npp, int g32)
{
    TcdsTable *parts = dd ? dd->xml_parts : nullptr;
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery(parts);
    OpenG31Query(q.get(), QStringLiteral("xml_parts"),
                 {QStringLiteral("SELECT {XML} FROM [T] WHERE {ND} = :ND AND {NPP} = :NPP AND {G32} = :G32")},
                 {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}, {QStringLiteral("G32"), g32}});
    if (!q->Active() || q->IsEmpty())
        return QString();
    QString digest;
    ComputeTextHash(q->Fields(0)->AsString(), digest);
    return digest;
}

bool EditXmlPart(const QString &nd, int g32, int kind, bool flag, int a, int npp)
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    int item = GetXmlPartGoodsItem(g32, kind);
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                        static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->kdt),
                        static_cast<TDataSet *>(dm->kdt_dob)})
        XmlPartPost(t);
    for (TcdsTable *t : {dm->Doblist, dm->kdt, dm->kdt_dob})
        XmlPartSave(t);
    const bool adjustment = XmlPartAdjustmentKind(kind);
    const QString before = adjustment ? GetXmlPartHash(nd, npp, item) : QString();
    const QString name = XmlPartName(s_xmlEditModule, QStringLiteral("edit_xml_part"));
    const TPyObject answer =
        GtdCall(s_xmlEditModule, QStringLiteral("edit_xml_part"), {nd, item, kind, flag, a, npp});
    bool done = false;
    // the goods item passed by reference comes back beside the answer
    if (!answer.isNull() && answer.typeName() == u"tuple") {
        if (answer.size() != 2)
            throw EGtdAnswerError(name, QStringLiteral("tuple из %1").arg(answer.size()),
                                  QStringLiteral("bool или (bool, int)"));
        done = XmlPartBool(answer.item(0), name);
        const QVariant returned = answer.item(1).toVariant();
        if (returned.typeId() != QMetaType::LongLong)
            throw EGtdAnswerError(name, answer.item(1).typeName(), QStringLiteral("int"));
        item = int(returned.toLongLong());
    } else {
        done = XmlPartBool(answer, name);
    }
    if (!done)
        return false;
    XmlPartRefresh(dd ? dd->xml_parts : nullptr, false);
    XmlPartRefresh(dm->decl_reg, false);
    XmlPartRefresh(dm->Decl, false);
    XmlPartRefresh(dm->Doblist, true);
    XmlPartRefresh(dm->kdt, true);
    XmlPartRefresh(dm->kdt_reg, false);
    XmlPartRefresh(dm->kdt_dob, true);
    if (adjustment) {
        const QString after = GetXmlPartHash(nd, npp, item);
        RegisterValueCorrection(nd, npp, item, GetXmlPartFieldName(kind), before, after, QStringLiteral("3"));
        quintptr handle = 0;
        if (GetCurrentWindowHandle(handle))
            if (QWidget *window = WidgetFromHandle(handle))
                QCoreApplication::postEvent(
                    window, new QEvent(static_cast<QEvent::Type>(QEvent::User + XmlPartRefreshMessage)));
    }
    return true;
}

QString GetOutsideXmlPart(const QString &nd, int g32, int kind, int npp)
{
    return XmlEditCallText(QStringLiteral("outside_xml_part"), {nd, g32, kind, npp});
}

QString GetXmlPartText(const QString &nd, int g32, int kind, int npp)
{
    return XmlEditCallText(QStringLiteral("text_xml_part"), {nd, g32, kind, npp});
}

bool GenerateXmlText(const QString &nd, int g32, int kind, int npp)
{
    return XmlEditCallBool(QStringLiteral("generate_xml_text"), {nd, g32, kind, npp});
}

void RegenerateXmlPartTexts()
{
    if (!dm)
        return;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    const auto refresh = qScopeGuard([] {
        dm->Decl->Refresh();
        dm->decl_reg->Refresh();
    });
    if (!IsDeclTypeCond7())
        return;
    const QList<int> kinds = dm->IsDeclFrom20250401() ? QList<int>{60} : QList<int>{50, 51, 59};
    for (int kind : kinds)
        GenerateXmlText(nd, 0, kind, 0);
    GenerateXmlText(nd, 0, 8, 0);
}

bool FillGoodsSTZ(const QString &nd, const QString &folder)
{
    return XmlEditCallBool(QStringLiteral("fill_goods_stz"), {nd, folder});
}

bool AppendKdtXmlParts(const QString &nd, int npp)
{
    return XmlKdtCall(nd, npp, QStringLiteral("append_kdt"));
}

bool RestoreKdtXmlParts(const QString &nd, int npp, int a)
{
    return XmlKdtCall(nd, npp, QStringLiteral("restore_kdt"), {a});
}

bool KdtXmlPartsToDt(const QString &nd, int npp)
{
    return XmlKdtCall(nd, npp, QStringLiteral("kdt2dt"));
}
