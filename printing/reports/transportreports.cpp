// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/transportreports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/reportsdata.h"

#include <QtCore/QRegularExpression>

namespace {

// Prints transport papers, the customs inspection act and the deposit calculation as packages of
// sheets. A package's Build walks a table and makes a sheet per row, passing on only the row's
// number, and its QueryInterfaceMore answers the package's type. Since the sheets share tables,
// BeforePrepare must move the data to the sheet's own row before the base class prepares it.
// Script calls from the templates arrive in CallFunction, which matches the name without regard to
// case and formats a text or mark.
const QString s_transportCrLf = QStringLiteral("\r\n");

QString transportArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// A missing or non-numeric argument gives the default, so callers choose one that has a sensible
// effect: 1 for the goods item in GET_G44_DOC, -1 for an index that must then fall outside the
// text.
int transportArgInt(const QVariantList &args, int index, int defaultValue)
{
    if (index >= args.size())
        return defaultValue;
    bool ok = false;
    const int value = args.at(index).toInt(&ok);
    return ok ? value : defaultValue;
}

QString transportCased(TZRNCustomReport &report, const QString &text)
{
    return report.IsUpperCase() ? text.toUpper() : text;
}

// The NPP of the table's current row.
int transportRowNpp(TDataSet *table)
{
    return table->FieldByName(QStringLiteral("NPP"))->AsInteger();
}

// The box 47 rows of a goods item that carry a letter and are not of the
// "УН" kind, ordered as the sheet lists them. Names quoted, values bound.
std::unique_ptr<TcdsQuery> transportG47Query(TcdsTable *table, const QStringList &keys, const QString &order,
                                             const QVariantList &values)
{
    const TSchemaSqlNames names(table);
    QStringList where;
    // A key serves as both column and parameter name, so the keys ND and G32 give two conditions
    // ending in ":ND" and ":G32" joined by AND. The values are matched to the keys by position, so
    // there must be at least as many of them.
    for (const QString &key : keys)
        where << QStringLiteral("%1 = :%2").arg(names.Column(key), key);
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
    query->ConvertQuotes = false;
    QStringList ordered;
    // The order is one comma-separated text; the names are trimmed so that spaces after the commas
    // do not reach the schema lookup.
    for (const QString &column : order.split(u','))
        ordered << names.Column(column.trimmed());
    // The IS NULL test is needed because in SQL a null compared with <> is not true, so rows with
    // no G475 would otherwise drop out.
    query->SetSQL({QStringLiteral("SELECT * FROM %1").arg(names.Table()),
                   QStringLiteral("WHERE %1").arg(where.join(QStringLiteral(" AND "))),
                   names.Text(QStringLiteral("AND (%1 IS NULL OR %1 <> :UN) AND %2 <> :NOLETTER"),
                              {QStringLiteral("G475"), QStringLiteral("Letter")}),
                   QStringLiteral("ORDER BY %1").arg(ordered.join(QStringLiteral(", ")))});
    for (int i = 0; i < keys.size(); ++i)
        query->ParamByName(keys.at(i))->SetValue(values.at(i));
    query->ParamByName(QStringLiteral("UN"))->SetValue(QStringLiteral("УН"));
    query->ParamByName(QStringLiteral("NOLETTER"))->SetValue(QString());
    query->Open();
    return query;
}

} // namespace

// ---- CMR ----

TCMRReport::TCMRReport(int npp, const QString &blankType, TfrxReport *templateReport)
    : TZRNCustomReport(QStringLiteral("Лист CMR № %1").arg(npp), blankType, QStringLiteral("FileName1"),
                       templateReport)
{
    NPP = npp;
    Functions << QStringLiteral("function CR(P1, P2: String; P3: String = '): String")
              << QStringLiteral("function GET_G44_DOC(G441: String; G32: Integer = 1): String");
    // Only the declaration is attached here. The "CMR" data set comes from the package's Build, so
    // a sheet can be prepared only after a package has supplied it.
    AddDataSet(ReportsDm().Decl, QStringLiteral("DECL"));
}

QString TCMRReport::GetCaption()
{
    return QStringLiteral("Лист CMR № %1").arg(NPP);
}

HRESULT TCMRReport::BeforePrepare()
{
    // The package's sheets share one data set, so each must move it to its own row. NPP alone is
    // enough because Build limited the set to one declaration.
    FindDataSet(QStringLiteral("CMR"))->Locate(QStringLiteral("NPP"), NPP);
    return TZRNCustomReport::BeforePrepare();
}

QVariant TCMRReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    QString text;
    // Empty parts leave no blank line: "a", "" and "c" give two lines.
    if (upper == u"CR")
        text = JoinNonEmptyArray(s_transportCrLf,
                                 {transportArg(args, 0), transportArg(args, 1), transportArg(args, 2)});
    else if (upper == u"GET_G44_DOC")
        text = GetG44Document(transportArg(args, 0), transportArgInt(args, 1, 1));
    else
        return QString();
    return transportCased(*this, text);
}

// Finds the document with code g441 for goods item g32 of this declaration and returns its number
// and date as one text, or an empty text when there is none.
QString TCMRReport::GetG44Document(const QString &g441, int g32)
{
    const std::unique_ptr<TcdsTable> documents = ReportsDm().Decl_G44->CreateSubset(
        QStringLiteral("ND;G32;G441"), {TVarRec(ND), TVarRec(g32), TVarRec(g441)}, true, false, -1, false,
        true);
    if (!documents || documents->IsEmpty())
        return QString();
    // When several documents match, only the first is printed.
    documents->First();
    const QString number = documents->FieldByName(QStringLiteral("G442"))->Text();
    // A date without a number is not printed; a number without a date is printed alone, with no
    // joining word.
    if (number.isEmpty())
        return QString();
    return JoinNonEmptyArray(QStringLiteral(" от "),
                             {number, documents->FieldByName(QStringLiteral("G443"))->Text()});
}

TCMRPackage::TCMRPackage() : TZRNCustomPackage(QStringLiteral("CMR")) {}

TCMRPackage::~TCMRPackage() = default;

void TCMRPackage::Build()
{
    // Two key fields but one value: the rows are matched on ND alone, and NPP stays free to run
    // over the sheets.
    CmrSet =
        ReportsDd().CMR->CreateSubset(QStringLiteral("ND;NPP"), {TVarRec(ND)}, true, false, -1, false, true);
    if (!CmrSet || CmrSet->IsEmpty())
        throw EEmptyDocument(
            QStringLiteral("%1: %2").arg(GetCaption(), QStringLiteral("отсутствуют данные для печати")));
    for (CmrSet->First(); !CmrSet->Eof(); CmrSet->Next()) {
        const ComPtr<TCMRReport> sheet = MakeSheet(transportRowNpp(CmrSet.get()));
        // The sheet gets a plain pointer to a set the package owns, so CmrSet has to live as long
        // as its sheets are printed.
        sheet->AddDataSet(CmrSet.get(), QStringLiteral("CMR"));
        sheet->AddToPackage(this);
    }
}

HRESULT TCMRPackage::Clear()
{
    // The sheets made by Build lose their data here, so Build must run again before anything is
    // printed.
    CmrSet.reset();
    return TZRNCustomPackage::Clear();
}

// The hook Build calls for each row. The two CMR packages differ only in the blank type and
// template they choose here and in their identifiers.
ComPtr<TCMRReport> TCMR1Package::MakeSheet(int npp)
{
    return MakeCom<TCMRReport>(npp, QStringLiteral("CMR"), ReportTemplate(QStringLiteral("frxCMR")));
}

HRESULT TCMR1Package::QueryInterfaceMore(REFIID iid, void **object)
{
    // The package's own identifier is tried first; others pass on to the base class, which keeps
    // the inherited interfaces reachable.
    if (AnswerReportType(iid, IID_TCMR1Package, AsDocument(), object))
        return S_OK;
    return TCMRPackage::QueryInterfaceMore(iid, object);
}

ComPtr<TCMRReport> TCMR2Package::MakeSheet(int npp)
{
    return MakeCom<TCMRReport>(npp, QStringLiteral("CMR-2"), ReportTemplate(QStringLiteral("frxCMR2")));
}

HRESULT TCMR2Package::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TCMR2Package, AsDocument(), object))
        return S_OK;
    return TCMRPackage::QueryInterfaceMore(iid, object);
}

// ---- rail waybills ----

TRWBillReport::TRWBillReport(int npp)
    : TZRNCustomReport(QStringLiteral("Ж/д накладная"), QStringLiteral("ЖД_НАКЛАДНАЯ"),
                       QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxRWBill")))
{
    NPP = npp;
    Functions << QStringLiteral("function RWNAKL_G22(P1: Integer): String");
    AddDataSet(ReportsDd().RWNakl, QStringLiteral("RWNAKL"));
}

QString TRWBillReport::GetCaption()
{
    return QStringLiteral("Лист накладной № %1").arg(NPP);
}

HRESULT TRWBillReport::BeforePrepare()
{
    // The bill table is used directly, not through a subset of one declaration, so the row is
    // found by declaration and number together.
    FindDataSet(QStringLiteral("RWNAKL"))->Locate(QStringLiteral("ND;NPP"), QVariantList{ND, NPP});
    return TZRNCustomReport::BeforePrepare();
}

QVariant TRWBillReport::CallFunction(const QString &name, const QVariant &params)
{
    if (name.toUpper() != u"RWNAKL_G22")
        return QString();
    // A missing argument becomes part 0, for which G22Mark has no mark.
    return G22Mark(transportArgInt(params.toList(), 0, 0));
}

// Turns two yes/no fields into crosses for separate boxes. Parts 1 and 2 are a pair over G22: true
// marks the first, false the second, and null leaves both empty, so an unanswered question is not
// shown as a no.
QVariant TRWBillReport::G22Mark(int part)
{
    TDataSet *bill = FindDataSet(QStringLiteral("RWNAKL"));
    const auto field = [bill](const char *name) { return bill->FieldByName(QLatin1String(name)); };
    const auto mark = [](bool on) { return on ? QStringLiteral("X") : QString(); };
    switch (part) {
    case 1:
        return mark(!field("G22")->IsNull() && field("G22")->AsBoolean());
    case 2:
        return mark(!field("G22")->IsNull() && !field("G22")->AsBoolean());
    case 3:
        return mark(!field("G23")->IsNull() && field("G23")->AsBoolean());
    case 4:
        // part 4 is printed when box 24 is filled and G23 is false
        return mark(!field("G24")->IsNull() && !field("G23")->AsBoolean());
    default:
        return QVariant();
    }
}

HRESULT TRWBillReport::QueryInterfaceMore(REFIID iid, void **object)
{
    // The cast comes before the conversion to void pointer so that the caller gets the address of
    // this interface's own part of the object, which may differ from the object's address.
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

TRWBillPackage::TRWBillPackage() : TZRNCustomPackage(QStringLiteral("Ж/д накладная")) {}

void TRWBillPackage::Build()
{
    TcdsTable *bills = ReportsDd().RWNakl;
    // A table that is not open leaves the package without sheets and raises nothing, unlike
    // TCMRPackage::Build.
    if (!bills->Active())
        return;
    for (; !bills->Eof(); bills->Next())
        MakeCom<TRWBillReport>(transportRowNpp(bills))->AddToPackage(this);
}

HRESULT TRWBillPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TRWBillPackage, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}

// ---- slow-speed rail waybills ----

TSMGSPrimary::TSMGSPrimary(int npp)
    : TZRNCustomReport(QString(), QStringLiteral("ЖД_НАКЛАДНАЯ_МАЛСКОР"), QStringLiteral("FileName1"),
                       ReportTemplate(QStringLiteral("frxSMGS")))
{
    NPP = npp;
    AddDataSet(ReportsDd().SMGS, QStringLiteral("SMGS"));
}

// The base constructor gets an empty name, so the sheet's title comes from here.
QString TSMGSPrimary::GetCaption()
{
    return QStringLiteral("Ж/д накладная № %1").arg(NPP);
}

HRESULT TSMGSPrimary::BeforePrepare()
{
    // Moves the same table that the constructor attached as "SMGS", so the template then reads
    // this sheet's row.
    ReportsDd().SMGS->Locate(QStringLiteral("ND;NPP"), QVariantList{ND, NPP});
    return TZRNCustomReport::BeforePrepare();
}

TSMGSPackage::TSMGSPackage() : TZRNCustomPackage(QStringLiteral("Ж/д накладная малой скорости")) {}

void TSMGSPackage::Build()
{
    TcdsTable *bills = ReportsDd().SMGS;
    if (!bills->Active())
        return;
    // The walk leaves the table at its end, which is why each sheet locates its row again in
    // BeforePrepare.
    for (bills->First(); !bills->Eof(); bills->Next())
        MakeCom<TSMGSPrimary>(transportRowNpp(bills))->AddToPackage(this);
}

HRESULT TSMGSPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TSMGSPackage, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}

// ---- the customs inspection act ----

TATDReport::TATDReport(const QString &name, const QString &blankField)
    : TZRNCustomReport(name, QStringLiteral("ДОСМ_АКТ"), blankField)
{
    // The functions and both tables are set up once here for the main, back and extra sheets. No
    // template is passed to the base class, only the blank's type and field.
    Functions << QStringLiteral("function RECORDCOUNT(P1: String): Integer")
              << QStringLiteral("function XCHECK(P1: String): String")
              << QStringLiteral("function XNCHECK(P1: String): String")
              << QStringLiteral("function STRING_BY_INDEX(S: String; I: Integer): String");
    AddDataSet(ReportsDd().atd_h, QStringLiteral("ATD_H"));
    AddDataSet(ReportsDd().atd_avto, QStringLiteral("ATD_AVTO"));
}

int TATDReport::HasData()
{
    TDataSet *act = FindDataSet(QStringLiteral("ATD_H"));
    return act->Active() && !act->IsEmpty() ? 1 : 0;
}

QVariant TATDReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    // The answer is the row count plus 2, so 3 rows give 5. TATDPackage::Build also puts two fixed
    // sheets before those made per vehicle.
    if (upper == u"RECORDCOUNT")
        return FindDataSet(transportArg(args, 0))->RecordCount() + 2;
    QString text;
    if (upper == u"XCHECK") {
        text = XCheckText(transportArg(args, 0));
    } else if (upper == u"XNCHECK") {
        text = XNCheckText(transportArg(args, 0));
    } else if (upper == u"STRING_BY_INDEX") {
        // The pair is the first alternative so that it counts as one break; matched singly, its
        // two characters would put an empty line between the real ones.
        const QStringList lines =
            transportArg(args, 0).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        const int index = transportArgInt(args, 1, -1);
        // a text ended by a line break has no empty line after it
        const int count = lines.size() - (lines.size() > 1 && lines.last().isEmpty() ? 1 : 0);
        // The index counts from zero. "a\r\nb\r\n" splits into "a", "b" and an empty last part, so
        // count is 2: index 1 gives "b", while 2 or a missing index gives empty text.
        text = index >= 0 && index < count ? lines.at(index) : QString();
    } else {
        return QVariant();
    }
    return transportCased(*this, text);
}

TATDPrimary::TATDPrimary() : TATDReport(QStringLiteral("Основной лист"), QStringLiteral("FileName1")) {}

TATDBack::TATDBack() : TATDReport(QStringLiteral("Оборот"), QStringLiteral("FileName2")) {}

// The three sheets share one blank type and are told apart by the blank field: FileName1 for the
// main sheet, FileName2 for the back, FileName3 for an extra sheet.
TATDExtra::TATDExtra(int npp) : TATDReport(QStringLiteral("Добавочный лист"), QStringLiteral("FileName3"))
{
    NPP = npp;
}

QString TATDExtra::GetCaption()
{
    return QStringLiteral("Добавочный лист № %1").arg(NPP);
}

HRESULT TATDExtra::BeforePrepare()
{
    // Extra sheets share the vehicle table, so each moves it to its own vehicle before the base
    // class prepares the page.
    FindDataSet(QStringLiteral("ATD_AVTO"))->Locate(QStringLiteral("NPP"), NPP);
    return TATDReport::BeforePrepare();
}

TATDPackage::TATDPackage() : TZRNCustomPackage(QStringLiteral("Акт томоженного досмотра")) {}

// The main sheet and the back are added whether or not there are vehicles, so a closed vehicle
// table still gives a two-sheet act.
void TATDPackage::Build()
{
    MakeCom<TATDPrimary>()->AddToPackage(this);
    MakeCom<TATDBack>()->AddToPackage(this);
    TcdsTable *vehicles = ReportsDd().atd_avto;
    if (!vehicles->Active())
        return;
    for (; !vehicles->Eof(); vehicles->Next())
        MakeCom<TATDExtra>(transportRowNpp(vehicles))->AddToPackage(this);
}

HRESULT TATDPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TATDPackage, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}

// ---- the deposit calculation ----

TDepositReport::TDepositReport(int sheetNo, int itemG32)
    : TZRNCustomReport(QStringLiteral("Лист расчета"), QStringLiteral("ПРОЧ_ОБЕСПЕЧЕНИЕ"),
                       QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxDeposit"))),
      ItemG32(itemG32)
{
    // SheetNo only numbers the caption, while ItemG32 is the key that finds the document row. They
    // can differ: rows with G32 of 3 and 7 become sheets 1 and 2.
    SheetNo = sheetNo;
    Functions << QStringLiteral("function GETCOLUMN(P1 : Integer; P2 : String): String");
    AddDataSet(ReportsDm().ODoc, QStringLiteral("ODOC"));
    AddDataSet(ReportsDm().ODoc_d, QStringLiteral("ODOC_D"));
}

TDepositReport::~TDepositReport() = default;

QString TDepositReport::GetCaption()
{
    return QStringLiteral("Лист расчета %1").arg(SheetNo);
}

// Opens the two queries GetColumn reads, one on the declaration's payments and one on the kdt_g47
// table, both for the goods item that the document row names.
HRESULT TDepositReport::BeforePrepare()
{
    Tdm &m = ReportsDm();
    // Dropped before the search, so if the row is not found GetColumn returns empty text and not
    // the rows of an earlier preparation.
    m_g47.reset();
    m_kdtG47.reset();
    if (m.ODoc_d->Locate(QStringLiteral("G32"), ItemG32)) {
        // the document row's G311 names the declaration's goods item
        bool ok = false;
        const int g32 = m.ODoc_d->FieldByName(QStringLiteral("G311"))->AsString().trimmed().toInt(&ok);
        // Text that is no number becomes an empty variant, not 0, so the queries do not look for
        // an item numbered 0.
        const QVariant item = ok ? QVariant(g32) : QVariant();
        m_g47 = transportG47Query(m.decl_G47, {QStringLiteral("ND"), QStringLiteral("G32")},
                                  QStringLiteral("ND, G32, Letter, G471, NPP"), {ND, item});
        // This table has NPP as a further key, so the sheet's NPP narrows the rows; its own row
        // number is NPP_REC, which comes last in the order.
        m_kdtG47 =
            transportG47Query(m.kdt_g47, {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")},
                              QStringLiteral("ND, NPP, G32, Letter, G471, NPP_REC"), {ND, NPP, item});
    }
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TDepositReport::AfterPrepare()
{
    // GetColumn has rows only between BeforePrepare and this point; later calls find no query and
    // return empty text.
    m_g47.reset();
    m_kdtG47.reset();
    return TZRNCustomReport::AfterPrepare();
}

QVariant TDepositReport::CallFunction(const QString &name, const QVariant &params)
{
    if (name.toUpper() != u"GETCOLUMN")
        return QString();
    const QVariantList args = params.toList();
    return transportCased(*this, GetColumn(transportArgInt(args, 0, 0), transportArg(args, 1)));
}

// Returns a whole column as one text, a line per row. Kind 1 reads the declaration's query; other
// values, including the 0 used for a missing argument, read the kdt_g47 one.
QString TDepositReport::GetColumn(int kind, const QString &fieldName)
{
    TcdsQuery *query = kind == 1 ? m_g47.get() : m_kdtG47.get();
    if (!query)
        return QString();
    // Fetched once before the loop, as the field gives the value of whichever row is current.
    TField *field = query->FindField(fieldName);
    if (!field)
        return QString();
    // G474 is printed with two decimals whatever the field's own display format, so 10 and 2.5
    // become amounts of equal precision.
    const bool amount = fieldName.compare(u"G474", Qt::CaseInsensitive) == 0;
    QString lines;
    // A row with an empty value still adds its line break, so columns fetched by separate calls
    // keep the same number of lines and stay level side by side.
    for (query->First(); !query->Eof(); query->Next())
        lines += (amount ? FormatFloat(QStringLiteral("0.00"), field->AsFloat()) : field->Text()) +
                 s_transportCrLf;
    return lines;
}

TDepositPackage::TDepositPackage() : TZRNCustomPackage(QStringLiteral("Расчет размера обеспечения")) {}

void TDepositPackage::Build()
{
    Tdm &m = ReportsDm();
    // Unsaved edits are posted first so that the emptiness check and the sheets see what the user
    // has just entered.
    PostIfEditing(m.ODoc);
    PostIfEditing(m.ODoc_d);
    // Both the document and its goods rows are required; if either is closed or empty, the package
    // raises before a sheet is made.
    if (!m.ODoc->Active() || m.ODoc->IsEmpty() || !m.ODoc_d->Active() || m.ODoc_d->IsEmpty())
        throw EEmptyDocument(QStringLiteral("Отсутствуют данные для печати."));
    int sheetNo = 0;
    // The sheet number grows by one per row, independent of the row's G32, which is passed
    // separately for the later search.
    for (TcdsTable *goods = m.ODoc_d; !goods->Eof(); goods->Next())
        MakeCom<TDepositReport>(++sheetNo, goods->FieldByName(QStringLiteral("G32"))->AsInteger())
            ->AddToPackage(this);
}

HRESULT TDepositPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TDepositPackage, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}
