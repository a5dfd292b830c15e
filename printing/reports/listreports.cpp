// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/listreports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "printing/texts/fieldtexts.h"
#include "printing/texts/transittexts.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/fieldutils.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace {

// Supplies tables and script functions to the reports that print a declaration's goods.
// Constructors register data sets and function declarations; while a report runs, CallFunction
// receives a function name with its arguments and returns the text to print, upper-cased when the
// report asks for it. Fields are read from the current rows of the tables in the shared data
// module, while sums and document lists are queried by ND. The release application also depends on
// BeforePrepare, which fills its own document table and goods subset before any text is requested.
const QString s_listCrLf = QStringLiteral("\r\n");

// The argument list may be shorter than the declared signature; a missing argument reads as empty
// text instead of indexing past the end. The index must not be negative.
QString listArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

QString listText(TDataSet *table, const char *field)
{
    return GetFieldTextByName(table, QString::fromUtf8(field), QString());
}

// A classifier of the reference-data module looked up by its key; empty when not found.
QString listClassifier(const char *table, const char *result, const char *keys, const TVarRecArray &values)
{
    // Without the reference module the caller gets empty text. A closed table is opened on first
    // use and is not closed here. With a compound key the values must follow the order of the
    // names, as in TYPE;CODE with 1 and the G37_1 text.
    TcdsTable *t = dm_nsi ? dm_nsi->Table(QString::fromUtf8(table)) : nullptr;
    if (!t)
        return QString();
    if (!t->Active())
        t->Open();
    return t->LookupValue(QString::fromUtf8(result), QString::fromUtf8(keys), values, QVariant());
}

// A date field as "dd.mm.yyyy"; empty for a null one.
QString listDate(const TField *field)
{
    // Some callers pass the result of FindField, so an absent field is treated like a null value.
    if (!field || field->IsNull())
        return QString();
    return DateTimeToQDate(field->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

QString GoodsRangeText(QList<int> numbers, int goodsCount)
{
    // Sorting has to come first: unique drops only repeats that stand next to each other, and the
    // run search below expects ascending numbers. The list was passed by value, so the caller's
    // own copy keeps its order.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList pieces;
    for (int i = 0; i < numbers.size();) {
        // i marks the start of a run and j moves on while the next number is exactly one higher.
        // For 1, 2, 3, 5 the first pass stops with j at index 2 and yields "1-3"; i then moves to
        // index 3, where the run has one member and yields "5".
        int j = i;
        while (j + 1 < numbers.size() && numbers.at(j + 1) == numbers.at(j) + 1)
            ++j;
        pieces << (i == j ? QString::number(numbers.at(i))
                          : QStringLiteral("%1-%2").arg(numbers.at(i)).arg(numbers.at(j)));
        i = j + 1;
    }
    const QString text = pieces.join(QStringLiteral(", "));
    // Comparing the finished text recognises a single unbroken run from 1 to the count. With a
    // count of 4, goods 1 to 4 give "1-4" and match. With a count of 1 the text is "1", not "1-1",
    // so the number itself is printed.
    return text == QStringLiteral("1-%1").arg(goodsCount) ? QStringLiteral("Все товары") : text;
}

// ---- TDCLRegistry ----

TDCLRegistry::TDCLRegistry(const QString &name, const QString &blankType, const QString &blankField,
                           TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, blankField, templateReport)
{
    // The tables are borrowed from the shared module and registered under the names by which the
    // report refers to them. Their current rows are common to all users of that module.
    Tdm &m = ReportsDm();
    AddDataSet(m.Decl, QStringLiteral("DECL"));
    AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
    AddDataSet(m.Doblist, QStringLiteral("DOBLIST"));
}

TDCLRegistry::~TDCLRegistry() = default;

HRESULT TDCLRegistry::QueryInterfaceMore(REFIID iid, void **object)
{
    // The class has two bases, so the pointer must be converted to the interface asked for; a
    // plain this could point at the wrong part of the object. AddRef follows the COM rule that the
    // caller receives a counted reference.
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TDCLCustomListReport ----

TDCLCustomListReport::TDCLCustomListReport(const QString &name, const QString &blankType,
                                           TfrxReport *templateReport)
    : TDCLRegistry(name, blankType, QStringLiteral("FileName1"), templateReport)
{
    Functions << QStringLiteral("function G221_SHORTNAME(Code: String): String")
              << QStringLiteral("function GET_GTDLIST_TEXT: String");
}

QVariant TDCLCustomListReport::CallFunction(const QString &name, const QVariant &params)
{
    const QString upper = name.toUpper();
    QString text;
    if (upper == u"GET_GTDLIST_TEXT") {
        TDataSet *goods = ReportsDm().Doblist;
        // The reference to the supplement is cut from G312 wherever it occurs, in any letter case,
        // because the G312OUTSIDE text is printed right after it. The escaped dot matches
        // literally, and the static pattern is built once. The line break between the parts stays
        // even when one of them is empty.
        static const QRegularExpression seeSupplement(QStringLiteral("СМ\\. ДОПОЛНЕНИЕ"),
                                                      QRegularExpression::CaseInsensitiveOption);
        text = listText(goods, "G312").remove(seeSupplement) + s_listCrLf + listText(goods, "G312OUTSIDE");
    } else if (upper == u"G221_SHORTNAME") {
        const QString code = listArg(params.toList(), 0);
        // Code 840 has a fixed short name and skips the lookup; other codes are looked up in
        // VALNAME by KOD.
        if (code == u"840") {
            text = QStringLiteral("Долл. США");
        } else {
            QVariant value;
            ServerLookup(QStringLiteral("VALNAME"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), value,
                         QVariant(QString()), {TVarRec(code)});
            text = value.toString();
        }
    } else {
        return QString();
    }
    return IsUpperCase() ? text.toUpper() : text;
}

// ---- TDCLListReport ----

TDCLListReport::TDCLListReport()
    : TDCLCustomListReport(QStringLiteral("Список товаров по ДТ"), QStringLiteral("ГТД_СПИСОК"),
                           ReportTemplate(QStringLiteral("frxGTDList")))
{}

HRESULT TDCLListReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDCLListReport, AsDocument(), object))
        return S_OK;
    return TDCLCustomListReport::QueryInterfaceMore(iid, object);
}

// ---- TDCLEnumReport ----

TDCLEnumReport::TDCLEnumReport()
    : TDCLCustomListReport(QStringLiteral("Перечень товаров по ДТ"), QStringLiteral("ГТД_ПЕРЕЧЕНЬ"), nullptr)
{
    // These are appended to the two functions the base constructor has already declared. A new
    // entry needs a matching upper-case branch in CallFunction, otherwise it ends in the base
    // method as empty text.
    for (const char *line :
         {"function Prefix(P, S: String): String", "function G071: String", "function CUSTOMS_NAME: String",
          "function TAMREG_NAME: String", "function SENDER: String", "function SENDER_DOC: String",
          "function CONSIGNEE: String", "function CONSIGNEE_DOC: String", "function DECLARANT: String",
          "function DECL_DOC: String", "function G44_DOCS: String", "function G47_INFO: String",
          "function G54_1: String", "function G54_2: String"})
        Functions << QString::fromUtf8(line);
}

// Describes a party's identity document from five fields of the register record. The number
// decides whether anything is printed, since without it the fixed words would surround nothing.
// Other blank parts are not checked, so their separating spaces remain. Passing all five texts to
// one arg call keeps a percent sign inside a value from being taken for a placeholder.
QString TDCLEnumReport::partyDoc(const char *kind, const char *series, const char *number, const char *issued,
                                 const char *date)
{
    TDataSet *reg = ReportsDm().decl_reg;
    if (listText(reg, number).isEmpty())
        return QString();
    return QStringLiteral("%1 %2 N %3 выдан %4 %5")
        .arg(listText(reg, kind), listText(reg, series), listText(reg, number), listText(reg, issued),
             listText(reg, date));
}

QVariant TDCLEnumReport::CallFunction(const QString &name, const QVariant &params)
{
    const QString upper = name.toUpper();
    const QVariantList args = params.toList();
    Tdm &m = ReportsDm();
    TDataSet *decl = m.Decl;
    TDataSet *reg = m.decl_reg;
    const auto inn = [&](const char *party, const char *code) {
        return JoinNonEmptyArray(
            QStringLiteral(", "),
            {listText(decl, party), PrefixIfNotEmpty(QStringLiteral("ИНН: "), listText(decl, code))});
    };
    QString text;
    if (upper == u"PREFIX") {
        text = PrefixIfNotEmpty(listArg(args, 0), listArg(args, 1));
    } else if (upper == u"G071") {
        text.clear(); // declared by the blank, nothing to print
    } else if (upper == u"CUSTOMS_NAME") {
        // The customs code is extracted from the declaration number and doubles as the key into
        // Ktam. If the classifier does not know it, the bare code is still printed.
        const QString code = DocNumberCustomsCode(listText(decl, "G07"));
        text = JoinNonEmptyArray(QStringLiteral(" "),
                                 {code, listClassifier("Ktam", "NAMT", "CODE", {TVarRec(code)})});
    } else if (upper == u"TAMREG_NAME") {
        text = QStringLiteral("%1 - %2").arg(
            listText(decl, "Abbr"), listClassifier("Tamreg", "NAME", "TYPE;CODE",
                                                   {TVarRec(1), TVarRec(listText(m.Doblist, "G37_1"))}));
    } else if (upper == u"SENDER") {
        text = IsDeclTypeCond2() ? inn("G022", "G024C") : listText(decl, "G022");
    } else if (upper == u"SENDER_DOC") {
        text = partyDoc("G0281A", "G02821", "G02822", "G02823", "G0283");
    } else if (upper == u"CONSIGNEE") {
        text = IsDeclTypeCond1() ? inn("G082", "G084C") : listText(decl, "G082");
    } else if (upper == u"CONSIGNEE_DOC") {
        text = partyDoc("G0881A", "G08821", "G08822", "G08823", "G0883");
    } else if (upper == u"DECLARANT") {
        text = inn("G142", "G144C");
    } else if (upper == u"DECL_DOC") {
        text = partyDoc("G1481A", "G14821", "G14822", "G14823", "G1483");
    } else if (upper == u"G44_DOCS") {
        text = GetG44Docs();
    } else if (upper == u"G47_INFO") {
        text = GetG47Info();
    } else if (upper == u"G54_1") {
        text = TG541PrintText(ND, 0, ptfG54Lines).GetBoxText(0);
    } else if (upper == u"G54_2") {
        const QString v =
            JoinNonEmptyArray(QStringLiteral(" "), {listText(decl, "G5451NAME"), listText(reg, "G54521"),
                                                    listText(decl, "G5452")});
        if (!v.isEmpty())
            text = JoinNonEmptyArray(QStringLiteral(" "),
                                     {v, PrefixIfNotEmpty(QStringLiteral("выдан "), listText(reg, "G54523")),
                                      listText(decl, "G5453")});
    } else {
        // Returned at once because the base method applies the upper-case setting to its own
        // result.
        return TDCLCustomListReport::CallFunction(name, params);
    }
    return IsUpperCase() ? text.toUpper() : text;
}

QString TDCLEnumReport::GetG44Docs()
{
    TcdsTable *docs = ReportsDm().Decl_G44;
    // Fills %0 with the table and the later placeholders with the listed columns in order, so the
    // SQL text has to keep step with that list. Values do not go into the text; they travel as
    // named parameters.
    const TSchemaSqlNames n(docs);
    // the document groups are bound like the number
    const std::unique_ptr<TcdsQuery> q = ReportsQuery(
        docs,
        {n.Text(QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND (%5 = :GR1 OR %5 = :GR2)"),
                {QStringLiteral("G441"), QStringLiteral("G442"), QStringLiteral("G443"), QStringLiteral("ND"),
                 QStringLiteral("GR_DOC")}),
         n.Text(QStringLiteral("ORDER BY %1, %2"), {QStringLiteral("G32"), QStringLiteral("GR_DOC")})},
        {{QStringLiteral("ND"), ND},
         {QStringLiteral("GR1"), QStringLiteral("01")},
         {QStringLiteral("GR2"), QStringLiteral("10")}});
    QString t;
    for (q->First(); !q->Eof(); q->Next()) {
        const QString doc =
            JoinNonEmptyArray(QStringLiteral("/"), {listText(q.get(), "G441"), listText(q.get(), "G442")});
        // The text so far is joined with the next document on every pass, so no separator appears
        // before the first one. G441 = A and G442 = B dated 5 March 2024 add "A/B от 05.03.2024".
        t = JoinNonEmptyArray(
            QStringLiteral(", "),
            {t, JoinNonEmptyArray(QStringLiteral(" "),
                                  {doc, PrefixIfNotEmpty(QStringLiteral("от "),
                                                         listDate(q->FindField(QStringLiteral("G443"))))})});
    }
    return t;
}

QString TDCLEnumReport::GetG47Info()
{
    TcdsTable *payments = ReportsDm().decl_G47;
    const TSchemaSqlNames n(payments);
    const std::unique_ptr<TcdsQuery> q =
        ReportsQuery(payments,
                     {n.Text(QStringLiteral("SELECT %1, %2, %3, %4, %5, %6 FROM %0"),
                             {QStringLiteral("G471"), QStringLiteral("G472"), QStringLiteral("G4733"),
                              QStringLiteral("G473"), QStringLiteral("G474"), QStringLiteral("G475")}),
                      n.Text(QStringLiteral("WHERE %1 = :ND AND %2 = :Letter ORDER BY %1, %3, %2"),
                             {QStringLiteral("ND"), QStringLiteral("Letter"), QStringLiteral("G32")})},
                     {{QStringLiteral("ND"), ND}, {QStringLiteral("Letter"), QString()}});
    if (q->IsEmpty())
        return QString();
    q->First();
    // Only the first row in goods order is printed, however many the query returns. The G474 value
    // has two decimals and a dot whatever the locale: 1234.5 prints as 1234.50.
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(listText(q.get(), "G471"),
             FormatAmountField(q->FieldByName(QStringLiteral("G472")), q->FindField(QStringLiteral("G4733"))),
             listText(q.get(), "G473"),
             QString::number(q->FieldByName(QStringLiteral("G474"))->AsFloat(), 'f', 2),
             listText(q.get(), "G475"));
}

HRESULT TDCLEnumReport::BeforePrepare()
{
    ReportsDm().Doblist->DisableControls();
    // Records that an EnableControls call is owed to the shared goods table. It is set before the
    // base step runs, so AfterPrepare can settle it even if that step fails.
    m_disabled = true;
    return TDCLCustomListReport::BeforePrepare();
}

HRESULT TDCLEnumReport::AfterPrepare()
{
    // The exchange reads and clears the flag together, so a second AfterPrepare does not enable
    // the controls again, and one without a preceding BeforePrepare leaves them alone.
    if (std::exchange(m_disabled, false))
        ReportsDm().Doblist->EnableControls();
    return TDCLCustomListReport::AfterPrepare();
}

HRESULT TDCLEnumReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDCLEnumReport, AsDocument(), object))
        return S_OK;
    return TDCLCustomListReport::QueryInterfaceMore(iid, object);
}

// ---- TZVReport ----

namespace {

// One list drives three places: the structure of m_docs, the columns selected and grouped in
// BeforePrepare, and the conditions built in GoodsOfDocument. A name added here changes all of
// them. The goods number G32 must stay out, because rows that differ only in it are meant to merge
// into one document.
const QStringList &zvDocFields()
{
    static const QStringList fields{QStringLiteral("DOCID"),     QStringLiteral("DOCIDTYPE"),
                                    QStringLiteral("G441"),      QStringLiteral("G442"),
                                    QStringLiteral("G443"),      QStringLiteral("G444"),
                                    QStringLiteral("G44INDMARK")};
    return fields;
}

} // namespace

TZVReport::TZVReport()
    : TZRNCustomReport(QStringLiteral("Заявление о выпуске"), QStringLiteral("ЗАЯВЛЕНИЕ"),
                       QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxZVReport"))),
      m_docs(std::make_unique<TClientDataSet>())
{
    Tdm &m = ReportsDm();
    // the columns as the box-44 table declares them (its fields exist before it opens)
    TcdsTable *g44 = m.Decl_G44;
    // Types and sizes follow the source table so that values can be copied across and
    // GoodsOfDocument can tell text columns from others. A column the source lacks becomes a
    // 250-character string.
    for (const QString &name : zvDocFields()) {
        const TField *f = g44->FindField(name);
        m_docs->FieldDefs().Add(name, f ? f->DataType() : ftString, f ? f->Size() : 250);
    }
    m_docs->FieldDefs().Add(QStringLiteral("G32LIST"), ftString, 255);
    // Creates the table from the definitions collected so far, so it has to follow the last Add.
    m_docs->CreateDataSet();
    AddDataSet(m_docs.get(), QStringLiteral("DECL_G44"));
    AddDataSet(m.Decl, QStringLiteral("DECL"));
    AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
    for (const char *line :
         {"function TBL_FIELD(const DataSetName, FieldName: String): String;",
          "function TBL_PRINT(const DataSetName, FieldName: String; const Control: String = '): "
          "String;",
          "function GET_NO: String", "function GET_BRUTTO: String", "function GET_G33: String",
          "function GET_G54_1 : String", "function GET_G54_2 : String", "function GET_G02 : String",
          "function GET_G02A: String", "function GET_G02B: String", "function GET_G08 : String",
          "function GET_G14 : String", "function GET_G16 : String", "function GET_G11 : String",
          "function GET_TRADEMARK : String", "function ROUND_WEIGHT(Weight : Extended) : String"})
        Functions << QString::fromUtf8(line);
}

TZVReport::~TZVReport() = default;

QString TZVReport::GetNumber()
{
    TcdsTable *g40 = ReportsDm().Decl_g40;
    const TSchemaSqlNames n(g40);
    const std::unique_ptr<TcdsQuery> q = ReportsQuery(
        g40,
        {n.Text(QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND AND %6 = :G40_DOCTYP"),
                {QStringLiteral("G40_1"), QStringLiteral("G40_2"), QStringLiteral("G40_21"),
                 QStringLiteral("G40_3"), QStringLiteral("ND"), QStringLiteral("G40_DOCTYP")})},
        {{QStringLiteral("ND"), ND}, {QStringLiteral("G40_DOCTYP"), QStringLiteral("09037")}});
    // Without a G40 row of type 09037 for this declaration, the declaration's own number is
    // printed.
    if (q->IsEmpty())
        return listText(ReportsDm().Decl, "G07");
    q->First();
    const TField *date = q->FieldByName(QStringLiteral("G40_2"));
    const QString day =
        date->IsNull() ? QString() : DateTimeToQDate(date->AsDateTime()).toString(QStringLiteral("ddMMyy"));
    // With G40_1 = A, a date of 5 March 2024, G40_21 = B and G40_3 = 17 the result is
    // "A/050324/B17". A null date leaves its place empty but keeps both slashes.
    return QStringLiteral("%1/%2/%3%4")
        .arg(listText(q.get(), "G40_1"), day, listText(q.get(), "G40_21"), listText(q.get(), "G40_3"));
}

QString TZVReport::GetG02B()
{
    const TField *due = ReportsDm().Decl->FindField(QStringLiteral("G5421"));
    // A stored zero counts as no date, like null or an absent field; otherwise it would be printed
    // as a real day. The line of underscores then takes the date's place.
    if (!due || due->IsNull() || due->AsFloat() == 0)
        return QStringLiteral("Обязуется до __________ подать ДТ");
    return QStringLiteral("Обязуется до %1 подать ДТ").arg(listDate(due));
}

QString TZVReport::GetG08()
{
    TDataSet *reg = ReportsDm().decl_reg;
    // A pointer to box 14 of the declaration would mislead on this form, so it is replaced by one
    // to the application's own box 2. The match is exact; any other wording leads to the composed
    // box text below.
    if (listText(reg, "G08") == u"См. графу 14 ДТ")
        return QStringLiteral("См. графу 2 заявления");
    return listText(reg, "G08bottom") + TG08PrintText(ND, 0, 0).GetBoxText(0);
}

QVariant TZVReport::CallFunction(const QString &name, const QVariant &params)
{
    // Several declarations in the constructor have a blank before the colon, as in "GET_G14 :
    // String", so the name is trimmed before it is compared.
    const QString upper = name.toUpper().trimmed();
    const QVariantList args = params.toList();
    Tdm &m = ReportsDm();
    TDataSet *decl = m.Decl;
    TDataSet *reg = m.decl_reg;
    const auto shown = [](const char *control) {
        return ::IsFieldPrinted(GetDeclType(), QString::fromUtf8(control));
    };
    QString text;
    if (upper == u"TBL_FIELD") {
        text = GetFieldText(listArg(args, 0), listArg(args, 1));
    } else if (upper == u"TBL_PRINT") {
        text = GetFieldTextIfPrinted(listArg(args, 0), listArg(args, 1), listArg(args, 2));
    } else if (upper == u"GET_G33") {
        // m_goods is null before the first BeforePrepare and again after AfterPrepare, hence the
        // test. During a run the values come from its current row.
        text = m_goods ? JoinNonEmptyArray(QStringLiteral("/"),
                                           {listText(m_goods.get(), "G33"), listText(m_goods.get(), "G336")})
                       : QString();
    } else if (upper == u"GET_NO") {
        text = GetNumber();
    } else if (upper == u"GET_BRUTTO") {
        TcdsTable *goods = m.Doblist;
        const TSchemaSqlNames n(goods);
        const std::unique_ptr<TcdsQuery> q =
            ReportsQuery(goods,
                         {n.Text(QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :ND"),
                                 {QStringLiteral("G35"), QStringLiteral("ND")})},
                         {{QStringLiteral("ND"), ND}});
        // A SUM without GROUP BY returns one row even when no goods match, and its value is then
        // null, so testing for an empty result alone is not enough.
        if (!q->IsEmpty() && !q->Fields(0)->IsNull())
            text = FormatQuantity(q->Fields(0)->Text().toDouble());
    } else if (upper == u"GET_G54_1") {
        // A code is printed only when its control is shown and its field is filled. The G5411D
        // text belongs to the 11002 part and cannot appear without it, though it has a display
        // switch of its own.
        if (shown("ctG541") && !listText(decl, "G541").isEmpty())
            text += QStringLiteral("09034") + s_listCrLf + listText(decl, "G541") + s_listCrLf;
        if (shown("ctG5411") && !listText(reg, "G5411").isEmpty()) {
            text += QStringLiteral("11002") + s_listCrLf + listText(reg, "G5411") + s_listCrLf;
            if (shown("ctG5411D"))
                text += listText(reg, "G5411D") + s_listCrLf;
        }
    } else if (upper == u"GET_G54_2") {
        text = TG542PrintText(ND, 0, ptfG54Lines).GetBoxText(0);
        text = JoinNonEmptyArray(s_listCrLf, {text, TG543PrintText(ND, 0, ptfG54Lines).GetBoxText(0)});
        if (shown("ctG542"))
            text = JoinNonEmptyArray(s_listCrLf, {text, listText(decl, "G542")});
    } else if (upper == u"GET_G02") {
        text = listText(reg, "G02Bottom") + TG02PrintText(ND, 0, 0).GetBoxText(0);
    } else if (upper == u"GET_G02A") {
        if (!listText(reg, "G14AEODocID").isEmpty())
            text = PrefixIfNotEmpty(
                QStringLiteral("свид-во: "),
                JoinNonEmptyArray(QStringLiteral(", "),
                                  {listText(reg, "G14AEOCountryCode"), listText(reg, "G14AEODocID"),
                                   listText(reg, "G14AEOKindCode"), listText(reg, "G14AEOOwnerCode")}));
    } else if (upper == u"GET_G02B") {
        text = GetG02B();
    } else if (upper == u"GET_G08") {
        text = GetG08();
    } else if (upper == u"GET_G14") {
        text = listText(reg, "G14bottom") + TG14PrintText(ND, 0, 0).GetBoxText(0);
    } else if (upper == u"GET_G16") {
        text = TG16PrintText(ND, 0, 0).GetBoxText(0);
    } else if (upper == u"GET_G11") {
        TcdsTable *docs = m.Decl_G44;
        const TSchemaSqlNames n(docs);
        // Grouping by both selected columns prints a document once even when it is entered for
        // several goods items.
        const std::unique_ptr<TcdsQuery> q = ReportsQuery(
            docs,
            {n.Text(QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND (%1 = :K1 OR %1 = :K2)"),
                    {QStringLiteral("G441"), QStringLiteral("G442"), QStringLiteral("ND")}),
             n.Text(QStringLiteral("GROUP BY %1, %2"), {QStringLiteral("G441"), QStringLiteral("G442")})},
            {{QStringLiteral("ND"), ND},
             {QStringLiteral("K1"), QStringLiteral("09013")},
             {QStringLiteral("K2"), QStringLiteral("02024")}});
        QStringList lines;
        for (q->First(); !q->Eof(); q->Next())
            lines << QStringLiteral("%1-%2").arg(listText(q.get(), "G441"), listText(q.get(), "G442"));
        text = lines.join(s_listCrLf);
    } else if (upper == u"GET_TRADEMARK") {
        // The trade mark depends on the goods row the report is currently on: its G32 selects the
        // TOVG row, and G32G = 1 narrows it further. No goods row or an empty value leaves the
        // text empty.
        if (m_goods && !m_goods->IsEmpty()) {
            TcdsTable *tovg = m.TOVG;
            const TSchemaSqlNames n(tovg);
            const std::unique_ptr<TcdsQuery> q = ReportsQuery(
                tovg,
                {n.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = 1"),
                        {QStringLiteral("G31_12"), QStringLiteral("ND"), QStringLiteral("G32"),
                         QStringLiteral("G32G")})},
                {{QStringLiteral("ND"), ND},
                 {QStringLiteral("G32"), GetFieldIntByName(m_goods.get(), QStringLiteral("G32"), 0)}});
            if (!q->IsEmpty() && !listText(q.get(), "G31_12").isEmpty())
                text = QStringLiteral("Тов. знак: %1").arg(listText(q.get(), "G31_12"));
        }
    } else if (upper == u"ROUND_WEIGHT") {
        text = FormatQuantity(args.value(0).toDouble());
    } else {
        return QString();
    }
    return IsUpperCase() ? text.toUpper() : text;
}

// Rebuilds the match between the current m_docs row and the box 44 rows it was merged from: each
// document column adds one condition, and the goods numbers of the matching rows are collected.
QString TZVReport::GoodsOfDocument()
{
    TcdsTable *docs = ReportsDm().Decl_G44;
    const TSchemaSqlNames n(docs);
    QStringList lines{n.Text(QStringLiteral("SELECT DISTINCT(%1) FROM %0"), {QStringLiteral("G32")}),
                      n.Text(QStringLiteral("WHERE %1 = :ND"), {QStringLiteral("ND")})};
    QVariantMap values{{QStringLiteral("ND"), ND}};
    for (const QString &name : zvDocFields()) {
        // The mark is not compared, so rows that differ only in it receive the same goods list.
        if (name == u"G44INDMARK")
            continue;
        const TField *f = m_docs->FieldByName(name);
        const QString column = n.Column(name);
        if (!f->IsNull() && !f->Text().isEmpty()) {
            // The column name comes from the schema while the parameter keeps the field's own
            // name, under which the value is stored in the map. Both must change together.
            lines << QStringLiteral("AND %1 = :%2").arg(column, name);
            values.insert(name, f->Value());
        } else if (f->DataType() == ftString || f->DataType() == ftWideString || f->DataType() == ftMemo ||
                   f->DataType() == ftWideMemo) {
            // In text columns an empty string and null both mean no value, so either has to match;
            // a comparison with = never finds null rows. Other types are tested for null only.
            lines << QStringLiteral("AND (%1 = '' OR %1 IS NULL)").arg(column);
        } else {
            lines << QStringLiteral("AND %1 IS NULL").arg(column);
        }
    }
    lines << n.Text(QStringLiteral("ORDER BY %1"), {QStringLiteral("G32")});
    const std::unique_ptr<TcdsQuery> q = ReportsQuery(docs, lines, values);
    QList<int> numbers;
    for (q->First(); !q->Eof(); q->Next())
        numbers << q->Fields(0)->AsInteger();
    // The declaration's G05 serves as the goods count: with 5 there, a document found on goods 1
    // to 5 prints as "Все товары".
    return GoodsRangeText(numbers, GetFieldIntByName(ReportsDm().Decl, QStringLiteral("G05"), 0));
}

HRESULT TZVReport::BeforePrepare()
{
    Tdm &m = ReportsDm();
    // The subset is owned by this report and must exist before it is registered as DOBLIST.
    m_goods = ReportsSubset(m.Doblist, QStringLiteral("ND"), {TVarRec(ND)});
    AddDataSet(m_goods.get(), QStringLiteral("DOBLIST"));
    // m_docs lives as long as the report, so rows left by an earlier preparation are removed
    // first.
    m_docs->EmptyDataSet();

    TcdsTable *docs = m.Decl_G44;
    const TSchemaSqlNames n(docs);
    QStringList columns;
    for (const QString &name : zvDocFields())
        columns << n.Column(name);
    // Grouping by all document columns folds the rows of one document together: a document entered
    // alike for goods 1, 2 and 3 arrives once, and GoodsOfDocument then finds its numbers as
    // "1-3".
    const std::unique_ptr<TcdsQuery> q =
        ReportsQuery(docs,
                     {QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), n.Table()),
                      n.Text(QStringLiteral("WHERE %1 = :ND"), {QStringLiteral("ND")}),
                      QStringLiteral("GROUP BY %1").arg(columns.join(QStringLiteral(", "))),
                      n.Text(QStringLiteral("ORDER BY %1"), {QStringLiteral("G441")})},
                     {{QStringLiteral("ND"), ND}});
    for (q->First(); !q->Eof(); q->Next()) {
        m_docs->Append();
        for (const QString &name : zvDocFields()) {
            const TField *source = q->FieldByName(name);
            if (!source->IsNull())
                m_docs->FieldByName(name)->SetValue(source->Value());
        }
        // Has to follow the copying loop, because GoodsOfDocument reads the columns of this row
        // while it is still being appended, and has to precede Post, which completes the row.
        m_docs->FieldByName(QStringLiteral("G32LIST"))->SetAsString(GoodsOfDocument());
        m_docs->Post();
    }
    m_docs->First();
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TZVReport::AfterPrepare()
{
    m_goods.reset();
    return TZRNCustomReport::AfterPrepare();
}

HRESULT TZVReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TZVReport, AsDocument(), object))
        return S_OK;
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}
