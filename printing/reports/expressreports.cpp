// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/expressreports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/tnvedregister.h"

#include <algorithm>

namespace {

// Fills the ship stores sheets and the express cargo registers of the current declaration. Each
// report registers its tables under the names its template uses, and the template calls back by
// function name into CallFunction, which answers with text. The ship stores sheets print from the
// data module's goods table and sum columns with a query, while a register makes its own goods
// subset in BeforePrepare. That step has to come before the template's calls, because CurrentItem
// reads the item number from the subset. Box 44 and box 47 rows are loaded by the first call that
// needs them and dropped in AfterPrepare.
QString expressArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// Applied once, at the end of CallFunction, so the helpers can return and compare texts exactly as
// they are stored.
QString expressCased(TZRNCustomReport &report, const QString &text)
{
    return report.IsUpperCase() ? text.toUpper() : text;
}

// An empty code is answered without a lookup. The result of the lookup call is not checked: value
// starts as a null variant, so if nothing is written to it the answer is an empty text.
QString expressServerText(const char *table, const char *result, const char *key, const QString &code)
{
    if (code.isEmpty())
        return QString();
    QVariant value;
    ServerLookup(QLatin1String(table), QLatin1String(result), QLatin1String(key), value, QString(),
                 {TVarRec(code)});
    return value.isNull() ? QString() : value.toString();
}

// A field of the reference-data module's classifier for the key; empty when
// the module, the table or the row is missing.
QString expressNsiText(const char *table, const char *keys, const QVariant &values, const char *result)
{
    TcdsTable *t = dm_nsi ? dm_nsi->Table(QLatin1String(table)) : nullptr;
    if (!t)
        return QString();
    // Opened on first use and left open, so the lookups for the following goods items find it
    // ready.
    if (!t->Active())
        t->Open();
    // Several key fields are separated by semicolons, and values must then be a list in the same
    // order, as TAMREGNAME does with "TYPE;CODE".
    const QVariant value = t->Lookup(QLatin1String(keys), values, QLatin1String(result));
    return value.isNull() ? QString() : value.toString();
}

} // namespace

// ---- ship stores ----

TEK92CustomReport::TEK92CustomReport(const QString &name, const QString &blankField,
                                     TfrxReport *templateReport, const GUID &type)
    : TZRNCustomReport(name, QStringLiteral("ГТД_ПРИПАСЫ_ЗАЯВ"), blankField, templateReport), m_type(type)
{
    AddDataSet(AccompanyTable(ReportsDm().Decl, "Decl"), QStringLiteral("DECL"));
    AddDataSet(AccompanyTable(ReportsDm().decl_reg, "decl_reg"), QStringLiteral("DECL_REG"));
    AddDataSet(AccompanyTable(ReportsDm().Doblist, "Doblist"), QStringLiteral("DOBLIST"));
    // The names declared to the template here have to match the branches of CallFunction; a name
    // without a branch prints as nothing.
    Functions << QStringLiteral("function CUSTOMS_NAME(P1: String): String")
              << QStringLiteral("function FIELD_SUM(FLDNAME: String): String")
              << QStringLiteral("function GETG071(P1: String): String;")
              << QStringLiteral("function G23_KOL(P1: String): String")
              << QStringLiteral("function CUSTOMS_VALUE: String");
}

HRESULT TEK92CustomReport::BeforePrepare()
{
    // FIELD_SUM reads the goods through a query of its own, which cannot see values still being
    // typed into a row, so edits are posted before anything is printed.
    for (const char *name : {"DECL", "DOBLIST", "DECL_REG"})
        PostIfEditing(FindDataSet(QLatin1String(name)));
    TDataSet *goods = FindDataSet(QStringLiteral("DOBLIST"));
    if (goods->Active())
        goods->First();
    return TZRNCustomReport::BeforePrepare();
}

QString TEK92CustomReport::GoodsColumnSum(const QString &column)
{
    TcdsTable *goods = AccompanyTable(ReportsDm().Doblist, "Doblist");
    // only a column of the goods goes into the text; the name is then quoted as the schema spells it
    QString field;
    // The match ignores case, so "g45" finds G45, and field then holds the table's own spelling.
    for (int i = 0; i < goods->FieldCount(); ++i)
        if (goods->Fields(i)->FieldName().compare(column, Qt::CaseInsensitive) == 0)
            field = goods->Fields(i)->FieldName();
    // A data set may carry a field that the schema does not have as a column. The query could not
    // sum it, so it is refused with the same error as an unknown name.
    const TSchemaSqlNames names(goods);
    if (field.isEmpty() || !names.HasColumn(field))
        throw EZRNError(QStringLiteral("FIELD_SUM: поле \"%1\" не найдено в таблице товаров.").arg(column));
    // Only the field and key names are put into the text; the declaration's ND travels as a
    // parameter, which also limits the sum to this declaration's goods.
    const std::unique_ptr<TcdsQuery> query = ReportsQuery(
        goods,
        {names.Text(QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :ND"), {field, QStringLiteral("ND")})},
        {{QStringLiteral("ND"), ND}});
    // SUM over no rows gives one row holding NULL, so a null result counts as zero just like an
    // empty one, and a declaration without goods prints "0.00".
    const double sum = query->IsEmpty() || query->Fields(0)->IsNull() ? 0.0 : query->Fields(0)->AsFloat();
    return FormatFloat(QStringLiteral("0.00"), sum);
}

QVariant TEK92CustomReport::CallFunction(const QString &name, const QVariant &params)
{
    // A variant that is not a list turns into an empty list, and expressArg then answers with an
    // empty text, so a call without arguments needs no special case.
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"CUSTOMS_NAME") {
        text = expressServerText("KTAM", "NAMT", "CODE", expressArg(args, 0));
    } else if (upper == u"FIELD_SUM") {
        text = GoodsColumnSum(expressArg(args, 0));
    } else if (upper == u"GETG071") {
        text = DocNumberCustomsCode(expressArg(args, 0));
    } else if (upper == u"G23_KOL") {
        const QString code = expressArg(args, 0);
        // The code is looked up under KOD first and under BUK when that gives no text, so either
        // kind of code works. A KOD row whose KOL is empty also leads to the second lookup.
        text = expressServerText("VALNAME", "KOL", "KOD", code);
        if (text.isEmpty())
            text = expressServerText("VALNAME", "KOL", "BUK", code);
    } else if (upper == u"CUSTOMS_VALUE") {
        TDataSet *decl = FindDataSet(QStringLiteral("DECL"));
        const TField *date = decl->FindField(QStringLiteral("G542"));
        const double rate = CalcCrossRateSafe(QStringLiteral("643"), QStringLiteral("643"),
                                              date && !date->IsNull() ? date->AsFloat() : 0.0);
        // GoodsColumnSum hands back text with two decimals, so the sum is rounded before the rate
        // is applied and the product is rounded once more.
        text = FormatFloat(QStringLiteral("0.00"), GoodsColumnSum(QStringLiteral("G45")).toDouble() * rate);
    } else {
        return QString();
    }
    return expressCased(*this, text);
}

HRESULT TEK92CustomReport::QueryInterfaceMore(REFIID iid, void **object)
{
    // The type id passed to the constructor is what lets the two sheets share this class and still
    // be asked for separately.
    if (AnswerReportType(iid, m_type, AsDocument(), object))
        return S_OK;
    // The paged document is a second base class with its own address inside the object, so the
    // pointer must be cast to it before it is stored. The caller receives a reference of its own,
    // hence AddRef.
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

TEK921Report::TEK921Report()
    : TEK92CustomReport(QStringLiteral("Поручение на погрузку"), QStringLiteral("FileName1"),
                        ReportTemplate(QStringLiteral("frxEK92_1")), IID_TEK921Report)
{}

// Has the same blank type as the loading order; the blank itself is taken from FileName2 instead
// of FileName1.
TEK922Report::TEK922Report()
    : TEK92CustomReport(QStringLiteral("Заявление на припасы"), QStringLiteral("FileName2"),
                        ReportTemplate(QStringLiteral("frxEK92_2")), IID_TEK922Report)
{}

TEK92Report::TEK92Report() : TZRNCustomPackage(QStringLiteral("Погрузка судовых припасов")) {}

void TEK92Report::Build()
{
    // Both sheets must be in the package before the base class builds it, and they are added in
    // the order in which they are to print.
    MakeCom<TEK921Report>()->AddToPackage(this);
    MakeCom<TEK922Report>()->AddToPackage(this);
    TZRNCustomPackage::Build();
}

HRESULT TEK92Report::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TEK92Report, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}

// ---- the goods registers ----

TDTRegistry::TDTRegistry(const QString &name, const QString &blankType, TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, QStringLiteral("FileName1"), templateReport)
{
    AddDataSet(AccompanyTable(ReportsDm().Decl, "Decl"), QStringLiteral("DECL"));
}

TDTRegistry::~TDTRegistry() = default;

HRESULT TDTRegistry::SetParams(IZRNArgs *args)
{
    AddDataSet(AccompanyTable(ReportsDm().Decl, "Decl"), QStringLiteral("DECL"));
    return TZRNCustomReport::SetParams(args);
}

HRESULT TDTRegistry::BeforePrepare()
{
    // Assigning the new subset frees the one from the previous preparation while the data set list
    // still names it, so AddDataSet has to follow at once. Printing from a subset also leaves the
    // row position of the data module's goods table alone.
    GoodsSet =
        ReportsSubset(AccompanyTable(ReportsDm().Doblist, "Doblist"), QStringLiteral("ND"), {TVarRec(ND)});
    AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TDTRegistry::AfterPrepare()
{
    // closed, not freed: the data set list still names it until the next preparation
    const HRESULT result = TZRNCustomReport::AfterPrepare();
    // Still null when no preparation got as far as making the subset.
    if (GoodsSet)
        GoodsSet->Close();
    return result;
}

HRESULT TDTRegistry::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

TExpressCargoRegistry::TExpressCargoRegistry(const QString &name, const QString &blankType, const GUID &type)
    : TDTRegistry(name, blankType, ReportTemplate(QStringLiteral("frxExpressCargo"))), m_type(type)
{
    Functions << QStringLiteral("function GETG071(P1 : String) : String")
              << QStringLiteral("function CUSTOM_NAME(P1 : String): String")
              << QStringLiteral("function TAMREGNAME(P1 : Integer; P2 : String): String")
              << QStringLiteral("function EDIZMNAME(P1 : String): String")
              << QStringLiteral("function G44_NUMS(const G441: String): String")
              << QStringLiteral("function G44_DOCS(const GR_DOC: String): String")
              << QStringLiteral("function G47_TEXT: String");
}

TExpressCargoRegistry::~TExpressCargoRegistry() = default;

HRESULT TExpressCargoRegistry::SetParams(IZRNArgs *args)
{
    // New parameters may bring another declaration, and rows kept from the former one would then
    // print under its goods.
    m_loaded = false;
    return TDTRegistry::SetParams(args);
}

HRESULT TExpressCargoRegistry::BeforePrepare()
{
    // The same declaration may have been edited since the last print, so each preparation makes
    // the rows be read afresh.
    m_loaded = false;
    return TDTRegistry::BeforePrepare();
}

HRESULT TExpressCargoRegistry::AfterPrepare()
{
    m_loaded = false;
    m_g44.clear();
    m_g47.clear();
    return TDTRegistry::AfterPrepare();
}

// Called at the start of each text function over boxes 44 and 47. It groups the rows by goods item
// number, so printing an item costs one hash lookup and no further query.
void TExpressCargoRegistry::LoadRows()
{
    if (m_loaded)
        return;
    // A load that failed halfway leaves rows behind with m_loaded still false; without clearing,
    // the next attempt would append them a second time.
    m_g44.clear();
    m_g47.clear();
    // one read of each table for the whole register, in the order of their indexes
    const std::unique_ptr<TcdsTable> g44 =
        ReportsSubset(AccompanyTable(ReportsDm().Decl_G44, "Decl_G44"), QStringLiteral("ND"), {TVarRec(ND)});
    for (g44->First(); !g44->Eof(); g44->Next()) {
        TG44Row row;
        row.group = ReportRowText(g44.get(), "GR_DOC");
        row.code = ReportRowText(g44.get(), "G441");
        row.number = ReportRowText(g44.get(), "G442");
        const QVariant date = g44->FieldByName(QStringLiteral("G443"))->AsVariant();
        // The date may arrive as text or as a date value. Of a text only the first ten characters
        // count: "2024-03-05T00:00:00" becomes "05.03.2024". A null or unreadable date leaves the
        // text empty.
        if (!date.isNull())
            row.date = (date.typeId() == QMetaType::QString
                            ? QDate::fromString(date.toString().left(10), Qt::ISODate)
                            : date.toDate())
                           .toString(QStringLiteral("dd.MM.yyyy"));
        row.uniq = qint64(ReportRowNumber(g44.get(), "UNIQ"));
        m_g44[int(ReportRowNumber(g44.get(), "G32"))].append(row);
    }
    for (QList<TG44Row> &rows : m_g44)
        std::stable_sort(rows.begin(), rows.end(), [](const TG44Row &a, const TG44Row &b) {
            // Codes are compared as text, so "10" comes before "9"; documents with the same code
            // follow their UNIQ number.
            return a.code != b.code ? a.code < b.code : a.uniq < b.uniq;
        });
    const std::unique_ptr<TcdsTable> g47 =
        ReportsSubset(AccompanyTable(ReportsDm().decl_G47, "decl_G47"), QStringLiteral("ND"), {TVarRec(ND)});
    for (g47->First(); !g47->Eof(); g47->Next()) {
        TG47Row row;
        row.letter = ReportRowText(g47.get(), "Letter");
        row.code = ReportRowText(g47.get(), "G471");
        row.amount = ReportRowText(g47.get(), "G474");
        row.npp = int(ReportRowNumber(g47.get(), "NPP"));
        m_g47[int(ReportRowNumber(g47.get(), "G32"))].append(row);
    }
    for (QList<TG47Row> &rows : m_g47)
        std::stable_sort(rows.begin(), rows.end(), [](const TG47Row &a, const TG47Row &b) {
            // Letter decides first, then code, then NPP: (B, 10, 1), (A, 20, 2), (A, 20, 1) become
            // (A, 20, 1), (A, 20, 2), (B, 10, 1). Letter and NPP serve only this order and are not
            // printed.
            if (a.letter != b.letter)
                return a.letter < b.letter;
            return a.code != b.code ? a.code < b.code : a.npp < b.npp;
        });
    // Set last, so an exception in either read makes the next call start over instead of printing
    // half the rows.
    m_loaded = true;
}

// The item is the row DOBLIST stands on at the moment of the call, so the answer changes as the
// template moves through the goods. A missing or null number gives 0.
int TExpressCargoRegistry::CurrentItem()
{
    const TField *g32 = FindDataSet(QStringLiteral("DOBLIST"))->FindField(QStringLiteral("G32"));
    return g32 && !g32->IsNull() ? g32->AsInteger() : 0;
}

QString TExpressCargoRegistry::G44Numbers(int g32, const QString &g441)
{
    LoadRows();
    QStringList numbers;
    // An item without documents yields an empty list and thus an empty text. Two rows of the asked
    // code numbered 15 and 16 give "15, 16".
    for (const TG44Row &row : m_g44.value(g32))
        if (row.code == g441)
            numbers << row.number;
    return numbers.join(QStringLiteral(", "));
}

QString TExpressCargoRegistry::G44Documents(int g32, const QString &group)
{
    LoadRows();
    QStringList documents;
    // All three texts go into a single arg call, so a percent sign inside a document number is not
    // mistaken for a place marker.
    for (const TG44Row &row : m_g44.value(g32))
        if (row.group == group)
            documents << QStringLiteral("%1 №%2 от %3").arg(row.code, row.number, row.date);
    return documents.join(QStringLiteral(", "));
}

QString TExpressCargoRegistry::G47Text(int g32)
{
    LoadRows();
    QString text;
    // Each payment ends with a carriage return, the last one too: "10 - 500\r20 - 1200\r".
    for (const TG47Row &row : m_g47.value(g32))
        text += QStringLiteral("%1 - %2\r").arg(row.code, row.amount);
    return text;
}

QVariant TExpressCargoRegistry::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"GETG071")
        text = DocNumberCustomsCode(expressArg(args, 0));
    else if (upper == u"CUSTOM_NAME")
        text = expressNsiText("Ktam", "CODE", expressArg(args, 0), "NAMT");
    else if (upper == u"TAMREGNAME")
        text = expressNsiText("Tamreg", "TYPE;CODE", QVariantList{args.value(0).toInt(), expressArg(args, 1)},
                              "NAME");
    else if (upper == u"EDIZMNAME")
        text = GetEdIzmShortName(expressArg(args, 0), QString());
    else if (upper == u"G44_NUMS")
        text = G44Numbers(CurrentItem(), expressArg(args, 0));
    else if (upper == u"G44_DOCS")
        text = G44Documents(CurrentItem(), expressArg(args, 0));
    else if (upper == u"G47_TEXT")
        text = G47Text(CurrentItem());
    else
        return QString();
    return expressCased(*this, text);
}

HRESULT TExpressCargoRegistry::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, m_type, AsDocument(), object))
        return S_OK;
    return TDTRegistry::QueryInterfaceMore(iid, object);
}

// Shares template and functions with the re-export register; title, blank type and type id tell
// the two apart.
TExpressCargoReport::TExpressCargoReport()
    : TExpressCargoRegistry(QStringLiteral("Реестр экспресс-грузов"), QStringLiteral("ДТ_РЕЕСТР_ЭКСПРЕСС"),
                            IID_TExpressCargoReport)
{}

TRExpressCargoReport::TRExpressCargoReport()
    : TExpressCargoRegistry(QStringLiteral("Реестр реэксп./реимп. экспресс-грузов"),
                            QStringLiteral("ДТ_РЕЕСТР_РЭКСПРЕСС"), IID_TRExpressCargoReport)
{}
