// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/invoicereports.h"

#include "data/client/cdstable.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/reportsdata.h"

namespace {

Tdm &invoiceDm()
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан."));
    return *dm;
}

QString invoiceArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

double invoiceNumber(TDataSet *row, const char *name)
{
    const TField *field = row->FindField(QLatin1String(name));
    return field ? field->AsFloat() : 0.0;
}

QString invoiceText(TDataSet *row, const char *name)
{
    const TField *field = row->FindField(QLatin1String(name));
    return field ? field->Text() : QString();
}

bool invoiceAnswerType(REFIID iid, const GUID &type, IZRNDocument *document, void **object)
{
    if (iid != type)
        return false;
    *object = document;
    document->AddRef();
    return true;
}

const QString s_invoiceListIndex = QStringLiteral("MainID;G33;G34;G334");

} // namespace

// ---- TInvoiceCustomReport ----

TInvoiceCustomReport::TInvoiceCustomReport(const QString &name, const QString &blankType,
                                           TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, QStringLiteral("FileName1"), templateReport)
{}

HRESULT TInvoiceCustomReport::SetParams(IZRNArgs *args)
{
    Tdm &m = invoiceDm();
    AddDataSet(AccompanyTable(m.ODoc, "ODoc"), QStringLiteral("ODOC"));
    AddDataSet(AccompanyTable(m.ODoc_d, "ODoc_d"), QStringLiteral("ODOC_D"));
    return TZRNCustomReport::SetParams(args);
}

HRESULT TInvoiceCustomReport::BeforePrepare()
{
    PostIfEditing(FindDataSet(QStringLiteral("ODOC")));
    PostIfEditing(FindDataSet(QStringLiteral("ODOC_D")));
    return TZRNCustomReport::BeforePrepare();
}

int TInvoiceCustomReport::HasData()
{
    TDataSet *header = FindDataSet(QStringLiteral("ODOC"));
    return header->Active() && !header->IsEmpty() ? 1 : 0;
}

QString TInvoiceCustomReport::GetFieldSum(const QString &fieldName)
{
    return FormatFloat(QStringLiteral("0.##"),
                       FieldSumKeepPosition(FindDataSet(QStringLiteral("ODOC_D")), fieldName));
}

QString TInvoiceCustomReport::GetCurrencyLetters(const QString &code)
{
    if (code.isEmpty())
        return QString();
    QVariant value;
    ServerLookup(QStringLiteral("VALNAME"), QStringLiteral("BUK"), QStringLiteral("KOD"), value, QString(),
                 {TVarRec(code)});
    return value.toString();
}

double TInvoiceCustomReport::quantity(int *unit)
{
    TDataSet *header = FindDataSet(QStringLiteral("ODOC"));
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    bool ok = false;
    *unit = invoiceText(header, "SmallInt1").trimmed().toInt(&ok);
    if (!ok)
        *unit = 0;
    switch (*unit) {
    case 0:
    case 1:
        return invoiceNumber(goods, "G315A") > 0 ? invoiceNumber(goods, "G315A")
                                                 : invoiceNumber(goods, "G38");
    case 2:
        return invoiceNumber(goods, "G38");
    case 3:
        return invoiceNumber(goods, "G38") / 1000;
    default:
        return 0;
    }
}

QString TInvoiceCustomReport::GetPriceText()
{
    int unit = 0;
    const double qty = quantity(&unit);
    if (qty <= 0)
        return QString();
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    return FormatFloat(QStringLiteral("0.00"), invoiceNumber(goods, "G42") / qty) +
           GetCurrencyLetters(invoiceText(goods, "KodVal"));
}

QString TInvoiceCustomReport::GetQuantityText()
{
    int unit = 0;
    const double qty = quantity(&unit);
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    switch (unit) {
    case 0:
    case 1:
        if (invoiceNumber(goods, "G315A") > 0) {
            QVariant name;
            const QString code = invoiceText(goods, "G41A");
            if (!code.isEmpty())
                ServerLookup(QStringLiteral("EDIZM"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), name,
                             QString(), {TVarRec(code)});
            return invoiceText(goods, "G315A") + u' ' + name.toString();
        }
        return invoiceText(goods, "G38") + QStringLiteral(" кг");
    case 2:
        return invoiceText(goods, "G38") + QStringLiteral(" кг");
    case 3:
        return FloatToStr(qty) + QStringLiteral(" т");
    default:
        return QString();
    }
}

HRESULT TInvoiceCustomReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TInvoiceImReport ----

TInvoiceImReport::TInvoiceImReport()
    : TInvoiceCustomReport(QStringLiteral("Инвойс"), QStringLiteral("ИНВОЙС"),
                           ReportTemplate(QStringLiteral("frxInvoice")))
{
    Functions << QStringLiteral("function FIELD_SUM(FieldName: String): String")
              << QStringLiteral("function VALNAME(CODE: String): String")
              << QStringLiteral("function ODOC_PRICE: String") << QStringLiteral("function ODOC_QTY: String")
              << QStringLiteral("function MONEYSTR(S1: String): String");
}

QVariant TInvoiceImReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"FIELD_SUM")
        text = GetFieldSum(invoiceArg(args, 0));
    else if (upper == u"VALNAME")
        text = GetCurrencyLetters(invoiceArg(args, 0));
    else if (upper == u"ODOC_PRICE")
        text = GetPriceText();
    else if (upper == u"ODOC_QTY")
        text = GetQuantityText();
    else if (upper == u"MONEYSTR")
        text = MoneyWordsText(invoiceArg(args, 0), 0);
    else
        return QString();
    return IsUpperCase() ? text.toUpper() : text;
}

HRESULT TInvoiceImReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (invoiceAnswerType(iid, IID_TInvoiceImReport, AsDocument(), object))
        return S_OK;
    return TInvoiceCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TInvoiceExReport ----

TInvoiceExReport::TInvoiceExReport()
    : TInvoiceCustomReport(QStringLiteral("Экспортный инвойс"), QStringLiteral("ИНВОЙС_ЭК"),
                           ReportTemplate(QStringLiteral("frxInvoiceEx")))
{
    Functions << QStringLiteral("function FIELD_SUM(FieldName: String): String")
              << QStringLiteral("function VALNAME(P1 : String): String");
}

QVariant TInvoiceExReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"FIELD_SUM")
        text = GetFieldSum(invoiceArg(args, 0));
    else if (upper == u"VALNAME")
        text = GetCurrencyLetters(invoiceArg(args, 0));
    else
        return QString();
    return IsUpperCase() ? text.toUpper() : text;
}

HRESULT TInvoiceExReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (invoiceAnswerType(iid, IID_TInvoiceExReport, AsDocument(), object))
        return S_OK;
    return TInvoiceCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TInvoiceListReport ----

TInvoiceListReport::TInvoiceListReport()
    : TInvoiceCustomReport(QStringLiteral("Список товаров по инвойсу"), QStringLiteral("ИНВОЙС_СПИСОК"),
                           ReportTemplate(QStringLiteral("frxInvoiceList")))
{}

HRESULT TInvoiceListReport::BeforePrepare()
{
    TcdsTable *goods = invoiceDm().ODoc_d;
    // a preparation that failed before has not put the order back yet
    if (!m_switched)
        SavedIndexFields = goods->JoinIndexFieldNames();
    goods->SetTableIndexFields(s_invoiceListIndex);
    m_switched = true;
    return TInvoiceCustomReport::BeforePrepare();
}

HRESULT TInvoiceListReport::AfterPrepare()
{
    if (m_switched) {
        invoiceDm().ODoc_d->SetTableIndexFields(SavedIndexFields);
        m_switched = false;
    }
    return TInvoiceCustomReport::AfterPrepare();
}

HRESULT TInvoiceListReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (invoiceAnswerType(iid, IID_TInvoiceListReport, AsDocument(), object))
        return S_OK;
    return TInvoiceCustomReport::QueryInterfaceMore(iid, object);
}
