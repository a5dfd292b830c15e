// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/invoicereports.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/reportsdata.h"

namespace {

// Prints invoices from the ODOC header and its ODOC_D goods rows, working out price and quantity
// for the goods row the table stands on. SetParams registers both tables and has to run first,
// BeforePrepare posts pending edits, and the template then calls CallInvoiceFunction by name. The
// goods list prints from the data module's own table in a different order, so it switches that
// table's index fields before printing and puts them back afterwards.
const QString s_invoiceListIndex = QStringLiteral("MainID;G33;G34;G334");

} // namespace

// ---- TInvoiceCustomReport ----

TInvoiceCustomReport::TInvoiceCustomReport(const QString &name, const QString &blankType,
                                           TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, QStringLiteral("FileName1"), templateReport)
{}

// The constructor registers no tables, so BeforePrepare, HasData and the text functions depend on
// this call. The tables are taken from the data module again each time.
HRESULT TInvoiceCustomReport::SetParams(IZRNArgs *args)
{
    Tdm &m = ReportsDm();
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
    // Only the header decides: an invoice without goods rows still counts as having data.
    return header->Active() && !header->IsEmpty() ? 1 : 0;
}

// The template may ask for a sum while it stands on a goods row, and that row must still be
// current afterwards. Trailing zeros are dropped: 12.50 prints as "12.5" and 12 as "12".
QString TInvoiceCustomReport::GetFieldSum(const QString &fieldName)
{
    return FormatFloat(QStringLiteral("0.##"),
                       FieldSumKeepPosition(FindDataSet(QStringLiteral("ODOC_D")), fieldName));
}

QString TInvoiceCustomReport::GetCurrencyLetters(const QString &code)
{
    return CurrencyLetters(code);
}

// Gives the quantity that the price is divided by and reports the unit chosen in the header. Units
// 0 and 1 take G315A when it is positive and G38 otherwise, unit 2 takes G38, and unit 3 takes G38
// in tonnes, so 1500 becomes 1.5. Another unit gives 0.
double TInvoiceCustomReport::quantity(int *unit)
{
    TDataSet *header = FindDataSet(QStringLiteral("ODOC"));
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    // An empty or non-numeric unit is treated as 0, which behaves like unit 1.
    bool ok = false;
    *unit = ReportRowText(header, "SmallInt1").trimmed().toInt(&ok);
    if (!ok)
        *unit = 0;
    switch (*unit) {
    case 0:
    case 1:
        return ReportRowNumber(goods, "G315A") > 0 ? ReportRowNumber(goods, "G315A")
                                                   : ReportRowNumber(goods, "G38");
    case 2:
        return ReportRowNumber(goods, "G38");
    case 3:
        return ReportRowNumber(goods, "G38") / 1000;
    default:
        return 0;
    }
}

QString TInvoiceCustomReport::GetPriceText()
{
    int unit = 0;
    const double qty = quantity(&unit);
    // Keeps the division below from meeting a zero; an unknown unit ends here as well, since its
    // quantity is 0.
    if (qty <= 0)
        return QString();
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    // With unit 3, G38 of 1500 and G42 of 3000, the price is 3000 / 1.5, printed as "2000.00" with
    // the currency letters directly after it.
    return FormatFloat(QStringLiteral("0.00"), ReportRowNumber(goods, "G42") / qty) +
           GetCurrencyLetters(ReportRowText(goods, "KodVal"));
}

QString TInvoiceCustomReport::GetQuantityText()
{
    int unit = 0;
    const double qty = quantity(&unit);
    TDataSet *goods = FindDataSet(QStringLiteral("ODOC_D"));
    switch (unit) {
    case 0:
    case 1:
        // Must make the same choice as quantity(), or the printed quantity would not belong to the
        // printed price. G315A of 12 prints as 12 with the unit from G41A; with G315A at 0 and G38
        // at 350 the text is "350 кг".
        if (ReportRowNumber(goods, "G315A") > 0)
            return ReportRowText(goods, "G315A") + u' ' + UnitShortName(ReportRowText(goods, "G41A"));
        return ReportRowText(goods, "G38") + QStringLiteral(" кг");
    case 2:
        return ReportRowText(goods, "G38") + QStringLiteral(" кг");
    case 3:
        return FloatToStr(qty) + QStringLiteral(" т");
    default:
        return QString();
    }
}

// With all false, price, quantity and the sum in words fall through to the empty text even if a
// template calls them.
QVariant TInvoiceCustomReport::CallInvoiceFunction(const QString &name, const QVariant &params, bool all)
{
    const QVariantList args = params.toList();
    const QString arg = args.isEmpty() ? QString() : args.at(0).toString();
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"FIELD_SUM")
        text = GetFieldSum(arg);
    else if (upper == u"VALNAME")
        text = GetCurrencyLetters(arg);
    else if (all && upper == u"ODOC_PRICE")
        text = GetPriceText();
    else if (all && upper == u"ODOC_QTY")
        text = GetQuantityText();
    else if (all && upper == u"MONEYSTR")
        text = MoneyWordsText(arg, 0);
    else
        return QString();
    return IsUpperCase() ? text.toUpper() : text;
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
    // These five names are the ones CallInvoiceFunction answers when all is true; a new function
    // needs both a line here and a branch there.
    Functions << QStringLiteral("function FIELD_SUM(FieldName: String): String")
              << QStringLiteral("function VALNAME(CODE: String): String")
              << QStringLiteral("function ODOC_PRICE: String") << QStringLiteral("function ODOC_QTY: String")
              << QStringLiteral("function MONEYSTR(S1: String): String");
}

QVariant TInvoiceImReport::CallFunction(const QString &name, const QVariant &params)
{
    return CallInvoiceFunction(name, params, true);
}

HRESULT TInvoiceImReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TInvoiceImReport, AsDocument(), object))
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
    // Passing false limits the answers to the two functions declared in the constructor.
    return CallInvoiceFunction(name, params, false);
}

HRESULT TInvoiceExReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TInvoiceExReport, AsDocument(), object))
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
    TcdsTable *goods = ReportsDm().ODoc_d;
    // a preparation that failed before has not put the order back yet
    if (!m_switched)
        SavedIndexFields = goods->JoinIndexFieldNames();
    // The order is set on the data module's table itself, so whatever else uses that table sees
    // the list's order until AfterPrepare runs.
    goods->SetTableIndexFields(s_invoiceListIndex);
    // Set only once the switch has succeeded, and before the base class can throw, so AfterPrepare
    // restores the order exactly when it was changed.
    m_switched = true;
    try {
        return TInvoiceCustomReport::BeforePrepare();
    } catch (...) {
        // a pending edit that cannot be posted: nothing prints, the order goes back
        AfterPrepare();
        // The caller still has to learn that the preparation failed, so the exception goes on
        // after the order is restored.
        throw;
    }
}

// May run twice for one preparation, first from the failure path of BeforePrepare; the flag makes
// the second run leave the index fields as they are.
HRESULT TInvoiceListReport::AfterPrepare()
{
    if (m_switched) {
        ReportsDm().ODoc_d->SetTableIndexFields(SavedIndexFields);
        m_switched = false;
    }
    return TInvoiceCustomReport::AfterPrepare();
}

HRESULT TInvoiceListReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TInvoiceListReport, AsDocument(), object))
        return S_OK;
    return TInvoiceCustomReport::QueryInterfaceMore(iid, object);
}
